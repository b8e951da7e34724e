// The interface layer: which interface DUTPORT or the g_config record
// chooses, the RS-232 and VXI interfaces answering through the stubbed-out
// functions, and an interface number that is none.
#include "dut_fixture.h"

#include <functional>

#include "dut/dutintfc.h"

namespace vrx::test {
namespace {

class DutInterfaceTest : public DutLinkTest {};

// DUTPORT is consulted before the record: "gpib" wins over IPNAME "RS232", and with "GPIB" set the
// choice succeeds even with no record at all. The comparison ignores case, and the refusal names
// the port in capitals, so "serial" comes back as SERIAL.
TEST_F(DutInterfaceTest, DutportOrTheRecordsPortNameChoosesTheInterface)
{
    struct Case {
        const char* dutport;  // null: unset
        const char* record;   // the Dut record's items; "" no record at all
        int rc;
        // Checked on the failing rows too: a refused name must leave DUT_GPIB in the state, not
        // the interface of an earlier choice.
        std::int16_t interface;
        // Compared only when rc is -1.
        const char* error;
    } cases[] = {
        {nullptr, "IADDRESS \"1\" IPNAME \"GPIB\"", 0, DUT_GPIB, ""},
        {nullptr, "IADDRESS \"1\"", 0, DUT_GPIB, ""},  // no port name: DEFAULT
        {nullptr, "IADDRESS \"1\" IPNAME \"DEFAULT\"", 0, DUT_GPIB, ""},
        {nullptr, "IADDRESS \"1\" IPNAME \"rs232\"", 0, DUT_RS232, ""},
        {nullptr, "IADDRESS \"1\" IPNAME \"VXI0\"", 0, DUT_VXI, ""},
        {nullptr, "IADDRESS \"1\" IPNAME \"HPIB\"", -1, DUT_GPIB, "DUT I/O ERROR-> NO PORT BY THE NAME HPIB"},
        {"gpib", "IADDRESS \"1\" IPNAME \"RS232\"", 0, DUT_GPIB, ""},
        {"Rs232", "IADDRESS \"1\"", 0, DUT_RS232, ""},
        {"vxi-mxi", "IADDRESS \"1\"", 0, DUT_VXI, ""},
        {"", "IADDRESS \"1\" IPNAME \"RS232\"", 0, DUT_RS232, ""},  // empty is unset
        {"serial", "IADDRESS \"1\"", -1, DUT_GPIB, "DUT I/O ERROR-> NO PORT BY THE NAME SERIAL"},
        {nullptr, "", -1, DUT_GPIB, "DUT I/O ERROR-> NO DUT IN G_CONFIG FILE     \t\t\tFOR SYSTEM 1"},
        {"GPIB", "", 0, DUT_GPIB, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dutport ? c.dutport : "(unset)") + " / " + c.record);
        // The state and the error text outlive a choice, so both are cleared first. Otherwise a
        // row could pass on what the row before it left behind.
        reset_dut_state();
        clear_error();
        // The environment belongs to the whole process, so a null row has to remove the variable
        // actively. The empty string is set as such, to show that it counts the same as unset.
        if (c.dutport)
            ::setenv("DUTPORT", c.dutport, 1);
        else
            ::unsetenv("DUTPORT");
        write_g_config(c.record);
        EXPECT_EQ(select_dut_interface(), c.rc);
        EXPECT_EQ(dut_state().interface, c.interface);
        if (c.rc == -1) {
            EXPECT_EQ(current_error_text(), std::string(c.error));
        }
    }
    // With no record the GPIB opening has no address to look at.
    EXPECT_EQ(d_open_comm(), -1);
    // The last row leaves DUTPORT at GPIB and no record, which is the state d_open_comm() meets
    // here. Its text has a single space before FOR, unlike the padded one select_dut_interface()
    // gives, so the two must be compared separately.
    EXPECT_STREQ(current_error_text(), "DUT I/O ERROR-> NO DUT IN G_CONFIG FILE FOR SYSTEM 1");
}

TEST_F(DutInterfaceTest, Rs232AndVxiReachTheStubbedFunctions)
{
    // The lambdas in the table capture these two by reference, so they are declared ahead of it
    // and live as long as it does.
    std::string data;
    int event = 0;
    struct Case {
        // The numbers 7, 3 and -1 belong to no interface and must reach each function's own
        // refusal. DUT_VXI gets that same refusal from d_write_one(), where DUT_RS232 has a stub
        // to call.
        std::int16_t interface;
        std::function<int()> call;
        const char* message;
    } cases[] = {
        {DUT_RS232, [] { return d_open_comm(); }, "Unexpected call to stubbed out function openRS232()"},
        {DUT_RS232, [] { return d_init_comm(); }, "Unexpected call to stubbed out function initRS232()"},
        {DUT_RS232, [&] { return d_poll(&event, &data, 0); }, "Unexpected call to stubbed out function pollRS232()"},
        {DUT_RS232, [&] { return d_read(&data, DUT_REPLY); }, "Unexpected call to stubbed out function readRS232()"},
        {DUT_RS232, [] { return d_write("ID?"); }, "Unexpected call to stubbed out function writeRS232()"},
        {DUT_RS232, [] { return d_write_one("x"); }, "Unexpected call to stubbed out function write_one_RS232()"},
        {DUT_RS232, [] { return d_close_comm(); }, "Unexpected call to stubbed out function closeRS232()"},
        {DUT_RS232, [] { return dut_bus_command(BUS_DEVICE_CLEAR); },
         "DUT I/O ERROR-> BUS COMMANDS NEED THE GPIB INTERFACE"},
        {DUT_VXI, [] { return d_open_comm(); }, "Unexpected call to stubbed out function openDUTVXI()"},
        {DUT_VXI, [] { return d_init_comm(); }, "Unexpected call to stubbed out function initVXI()"},
        {DUT_VXI, [&] { return d_poll(&event, &data, 0); }, "Unexpected call to stubbed out function pollVXI()"},
        {DUT_VXI, [&] { return d_read(&data, 5); }, "Unexpected call to stubbed out function readVXI()"},
        {DUT_VXI, [] { return d_write("ID?"); }, "Unexpected call to stubbed out function writeVXI()"},
        {DUT_VXI, [] { return d_write_one("x"); }, "d_write_one: invalid DUT interface"},
        {DUT_VXI, [] { return d_close_comm(); }, "Unexpected call to stubbed out function closeVXI()"},
        {7, [] { return d_open_comm(); }, "d_open_comm: invalid DUT interface"},
        {7, [] { return d_close_comm(); }, "d_close_comm: invalid DUT interface"},
        {-1, [&] { return d_poll(&event, &data, 0); }, "d_poll: invalid DUT interface"},
        {3, [&] { return d_read(&data, DUT_REPLY); }, "d_read: invalid DUT interface"},
        {3, [] { return d_write("ID?"); }, "d_write: invalid DUT interface"},
        {3, [] { return d_write_one("x"); }, "d_write_one: invalid DUT interface"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        clear_error();
        // Written straight into the state, so neither DUTPORT nor a record takes part, and numbers
        // that no port name could choose can be tried.
        dut_state().interface = c.interface;
        EXPECT_EQ(c.call(), -1);
        EXPECT_STREQ(current_error_text(), c.message);
    }
}

TEST_F(DutInterfaceTest, ADutOnRs232IsReportedAtItsFirstUse)
{
    ::setenv("DUTPORT", "RS232", 1);
    // The write opens the link first: the error names openRS232(), not writeRS232(), so nothing is
    // written when the opening fails.
    EXPECT_EQ(DutWrite("ID?"), -1);
    EXPECT_STREQ(current_error_text(), "Unexpected call to stubbed out function openRS232()");
    // A failed opening must leave the link marked closed. That is why dut_init() tries the opening
    // again below and ends with the same message.
    EXPECT_FALSE(dut_state().link_open);
    EXPECT_EQ(dut_init(), -1);
    EXPECT_STREQ(current_error_text(), "Unexpected call to stubbed out function openRS232()");
}

}  // namespace
}  // namespace vrx::test
