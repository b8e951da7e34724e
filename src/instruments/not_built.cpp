// The instrument families are not in this build yet: a call says so and
// nothing reaches the bus. Building a family moves its function from here
// into its module.
#include "instruments/families.h"
#include "platform/error.h"

namespace vrx {
namespace {

int family_not_available(const char* family)
{
    return record_error("VEXA ERROR-> INSTRUMENT FAMILY %s IS NOT AVAILABLE IN THIS BUILD", family);
}

}  // namespace

int Dm(const char*, double* result, int) { *result = 0.0; return family_not_available("Dm"); }
int Dc(const char*, double* result, int) { *result = 0.0; return family_not_available("Dc"); }
int Sc(const char*, double* result, int) { *result = 0.0; return family_not_available("Sc"); }
int Sg(const char*, int) { return family_not_available("Sg"); }
int Fg(const char*, int) { return family_not_available("Fg"); }
int Ps(const char*, int) { return family_not_available("Ps"); }
int Atten(const char*, int) { return family_not_available("Atten"); }
int Rt(const char*, int) { return family_not_available("Rt"); }
int Cg(const char*, int) { return family_not_available("Cg"); }
int Driver(const char*, char*, int) { return family_not_available("Driver"); }

int init_instr()
{
    return record_error("VEXA ERROR-> INSTRUMENT INITIALISATION (init_instr) IS NOT AVAILABLE IN THIS BUILD");
}

}  // namespace vrx
