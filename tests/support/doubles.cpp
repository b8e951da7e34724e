#include "doubles.h"

namespace vrx {

Doubles& doubles()
{
    static Doubles d;
    return d;
}

void reset_doubles() { doubles() = Doubles{}; }

int note(const std::string& call)
{
    doubles().calls.push_back(call);
    return 0;
}

}  // namespace vrx
