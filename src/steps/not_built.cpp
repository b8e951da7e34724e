// The results, shipping and certificate utilities are not in this build yet.
// Building one moves its function from here into its module.
#include "platform/error.h"
#include "steps/presult.h"
#include "steps/qconfig.h"
#include "steps/shipdoc.h"

namespace vrx {
namespace {

int not_available(const char* what)
{
    return record_error("VEXA ERROR-> %s IS NOT AVAILABLE IN THIS BUILD", what);
}

}  // namespace

int seq_start_check() { return not_available("SEQUENCE START UTILITY"); }
int seqendutil(std::int16_t) { return not_available("SHIPPING CHECK"); }
int cert_prepare() { return not_available("CERTIFICATE QUESTIONS"); }
// Without the questions nothing is asked, and the footer has no answers.
int log_app_sf_data(std::int16_t) { return 0; }
// Without the utility there is no banner.
int show_final_result(std::int16_t) { return 0; }

}  // namespace vrx
