// The DUT's clock of the measurement library, for tests of the executive
// that have no DUT (with the DUT link's stand-ins of doubles_dut.cpp).
#include "doubles.h"
#include "dut/rdutlib.h"

namespace vrx {

int setDutDateTime()
{
    note("setDutDateTime");
    return doubles().set_dut_clock ? doubles().set_dut_clock() : 0;
}

}  // namespace vrx
