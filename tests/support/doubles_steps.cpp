// In place of src/steps/not_built.cpp.
#include "doubles.h"
#include "steps/presult.h"
#include "steps/qconfig.h"
#include "steps/shipdoc.h"

namespace vrx {

// The call is noted before the hook runs, so the record holds it even when the hook returns an
// error; with no hook set the result is 0.
int seq_start_check()
{
    note("seq_start_check");
    return doubles().seq_start_check ? doubles().seq_start_check() : 0;
}

int seqendutil(std::int16_t end_code)
{
    note("seqendutil " + std::to_string(end_code));
    return doubles().seqendutil ? doubles().seqendutil(end_code) : 0;
}

int cert_prepare()
{
    note("cert_prepare");
    return doubles().cert_prepare ? doubles().cert_prepare() : 0;
}

// No hook here: the result is whatever note() returns.
int log_app_sf_data(std::int16_t end_code) { return note("log_app_sf_data " + std::to_string(end_code)); }
int show_final_result(std::int16_t end_code) { return note("show_final_result " + std::to_string(end_code)); }

}  // namespace vrx
