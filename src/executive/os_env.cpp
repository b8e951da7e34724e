#include "executive/os_env.h"

namespace vrx {

ControlVariables& ctl()
{
    static ControlVariables vars;
    return vars;
}

}  // namespace vrx
