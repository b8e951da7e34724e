// In place of the DUT link (src/dut/dutio.cpp, dutintfc.cpp), for tests of
// the executive that need no DUT.
#include "doubles.h"
#include "dut/dutintfc.h"
#include "dut/dutio.h"

namespace vrx {

int DutWrite(const char* command)
{
    note(std::string("DutWrite ") + command);
    return doubles().dut_write ? doubles().dut_write(command) : 0;
}

int DutRead(std::string* reply)
{
    note("DutRead");
    reply->clear();
    return 0;
}

int dut_query(const char* command, std::string* reply)
{
    note(std::string("dut_query ") + command);
    if (doubles().dut_query)
        return doubles().dut_query(command, reply);
    reply->clear();
    return 0;
}

int dut_init()
{
    note("dut_init");
    return doubles().dut_init ? doubles().dut_init() : 0;
}

void dutSrqRST() { note("dutSrqRST"); }
void dut_link_reset() { note("dut_link_reset"); }
int d_close_comm() { return note("d_close_comm"); }

}  // namespace vrx
