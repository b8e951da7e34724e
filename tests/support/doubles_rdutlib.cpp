// In place of src/dut/not_built.cpp: the DUT measurement library.
#include "doubles.h"
#include "dut/rdutlib.h"

namespace vrx {

int setDutDateTime()
{
    note("setDutDateTime");
    return doubles().set_dut_clock ? doubles().set_dut_clock() : 0;
}

}  // namespace vrx
