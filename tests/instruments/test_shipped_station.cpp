// The shipped station: every instrument its g_config declares sits on the
// shipped simulated station where the record says, and takes its reset, so
// the reset before each test passes on a fresh installation.
#include "inst_fixture.h"
#include "instruments/families.h"

namespace vrx::test {
namespace {

class ShippedStation : public InstrumentStation {};

TEST_F(ShippedStation, EveryDeclaredInstrumentTakesItsReset)
{
    const std::string dir = std::string(VRX_SOURCE_DIR) + "/station";
    attach_station(read_text(dir + "/sim/station.sim"));
    write_text(drive_ / "vorevud" / "g_config", read_text(dir + "/g_config"));
    ASSERT_EQ(ensure_g_config(1), 0) << current_error_text();
    inst_state().instruments_initialised = 1;  // as after the first open
    clear_error();
    EXPECT_EQ(init_instr(), 0) << current_error_text();
    EXPECT_FALSE(error_pending()) << current_error_text();
    const std::string sent = messages_on_bus();
    for (const char* reset : {"INIT\n", "*CLS\n*RST\n", "H1\nT1\n", "INit\n"})
        EXPECT_NE(sent.find(reset), std::string::npos) << reset << " in " << sent;
}

}  // namespace
}  // namespace vrx::test
