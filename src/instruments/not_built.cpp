// The instrument drivers this build does not have yet answer here: a call
// says which driver is missing and nothing reaches the bus. Building a
// driver points its row of the family's id table at its module.
#include <string>

#include "instruments/families.h"
#include "platform/error.h"

namespace vrx {

int driver_not_built(std::string_view driver, std::string_view id)
{
    const std::string d(driver), i(id.substr(0, 15));
    return record_error("VEXA ERROR-> %s DRIVER (%s) IS NOT AVAILABLE IN THIS BUILD", d.c_str(), i.c_str());
}

}  // namespace vrx
