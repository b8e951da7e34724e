// The test functions whose modules are not in this build yet. Building one
// moves its line from here into its own module, and its row out of
// NOT_BUILT (procedures/seqcheck.cpp).
#include "platform/error.h"
#include "procedures/procedures.h"

namespace vrx {
namespace {

int not_built(const char* name)
{
    return record_error("VEXA ERROR-> TEST FUNCTION %s() IS NOT IN THIS BUILD", name);
}

}  // namespace

int pmsCheck() { return not_built("pmsCheck"); }

}  // namespace vrx
