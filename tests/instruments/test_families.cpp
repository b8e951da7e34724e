// The instrument families: every id of every family's table reaches its
// driver, its stub or its not-yet-built answer (stubs never on the bus);
// hand-operated instruments; the generic Driver; init_instr and Gp_reset on
// the simulated station.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "inst_fixture.h"
#include "instruments/families.h"
#include "instruments/inst_lang.h"
#include "sim/devices/generic488.h"

namespace vrx::test {
namespace {

// A device that only counts the interface clears it sees.
class IfcCounter final : public sim::Device {
public:
    int clears = 0;
    void listen_byte(std::uint8_t, bool) override {}
    bool talk_byte(std::uint8_t*, bool*) override { return false; }
    std::uint8_t serial_poll_byte() override { return 0; }
    bool requests_service() const override { return false; }
    void interface_clear() override { ++clears; }
};

// A family's entry point by name, for tables of cases.
int call_family(const std::string& family, const char* command, int unit, double* result)
{
    if (family == "Dm")
        return Dm(command, result, unit);
    if (family == "Dc")
        return Dc(command, result, unit);
    if (family == "Sc")
        return Sc(command, result, unit);
    if (family == "Sg")
        return Sg(command, unit);
    if (family == "Fg")
        return Fg(command, unit);
    if (family == "Ps")
        return Ps(command, unit);
    if (family == "Atten")
        return Atten(command, unit);
    if (family == "Rt")
        return Rt(command, unit);
    if (family == "Cg")
        return Cg(command, unit);
    char data[INST_READ_MAX + 1] = "";
    return Driver(command, data, unit);
}

std::string stub(const std::string& id) { return "Unexpected call to stubbed out function " + id + "()"; }

class Families : public InstrumentStation {
protected:
    IfcCounter* ifc_ = nullptr;

    void attach(const std::string& devices = "")
    {
        attach_station("device 0 5 generic\ndevice 0 6 scripted\ndevice 0 7 rx71 unit=1\nwiring wiring\n" + devices,
                       [this](sim::Station& st) {
                           auto counter = std::make_unique<IfcCounter>();
                           ifc_ = counter.get();
                           ASSERT_EQ(st.add_device(0, 29, -1, std::move(counter)), 0);
                       });
    }
    void load(const std::string& records)
    {
        write_g_config(records);
        ASSERT_EQ(ensure_g_config(1), 0) << current_error_text();
    }
};

TEST_F(Families, EveryIdReachesItsDriverItsStubOrItsMissingDriver)
{
    struct Case {
        std::string family, id, message;
    };
    std::vector<Case> cases = {
        {"Dm", "rm71", stub("rm71")},
        {"Dm", "hp3457a", stub("hp3457a")},
        {"Dm", "rm74", stub("rm74")},
        {"Dm", "hp3456a", stub("hp3456a")},
        {"Dm", "rm73", stub("rm73")},
        {"Dc", "rf72", stub("rf72")},
        {"Sc", "scalcf1", stub("scalcf1")},
        {"Atten", "ra72", stub("ra72")},
        {"Fg", "hp3325a", stub("hp3325a")},
        {"Fg", "hp8116a", stub("hp8116a")},
        {"Ps", "dw4800", stub("dw4800")},
        {"Ps", "rp72", stub("rp72")},          {"Ps", "rp71", stub("rp71")},
        {"Ps", "fl5100b", stub("fl5100b")},
        {"Sg", "hp8656a", stub("hp8656a")},    {"Sg", "hp8642a", stub("hp8642a")},
        {"Sg", "rs31", stub("rs31")},          {"Sg", "rs41", stub("rs41")},
        {"Sg", "fl5200a", stub("fl5200a")},    {"Sg", "rs71", stub("rs71")},
        {"Rt", "rd1200", stub("rd1200")},      {"Rt", "tsi8150", stub("tsi8150")},
        {"Rt", "rd1264", stub("rd1264")},      {"Rt", "rx72", stub("writeVXI")},
        // ids no table knows, and one that is only nearly a prefix
        {"Dm", "hp34401a", "DRIVER ERROR-> <hp34401a> NOT SUPPORTED"},
        {"Sg", "fl60", "DRIVER ERROR-> <fl60> NOT SUPPORTED"},
        // the Fluke 6060 driver takes every "fl606..." id and knows four
        {"Sg", "fl6063", "DRIVER ERROR-> fl6063 NOT SUPPORTED"},
        {"Rt", "RX71", "DRIVER ERROR-> <RX71> NOT SUPPORTED"},
    };
    for (const char* id : {"wt6722a20", "wt6747a20", "wt6759b10", "wt6769b2u", "wt6645b40"})
        cases.push_back({"Sg", id, stub(id)});
    std::string records;
    for (std::size_t i = 0; i < cases.size(); ++i)
        records += instrument(cases[i].family, cases[i].id, static_cast<int>(i) + 1, 20);
    attach();
    load(records);
    inst_state().instruments_initialised = 1;  // no resets first: one call each
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.family + " " + c.id);
        bus().clear_trace();
        clear_error();
        double result = 7.0;
        EXPECT_EQ(call_family(c.family, "RESET", static_cast<int>(i) + 1, &result), -1);
        EXPECT_EQ(current_error_text(), c.message);
        EXPECT_TRUE(bus().trace().empty()) << traced();  // nothing reached the bus
        if (c.family == "Dm" || c.family == "Dc" || c.family == "Sc") {
            EXPECT_EQ(result, 0.0);  // zeroed first
        }
    }
    // The sources keep the id and unit they opened.
    EXPECT_EQ(inst_state().sg_source.id, "wt6645b40");
    EXPECT_EQ(inst_state().rt_source.id, "RX71");
    const auto last_ps = std::find_if(cases.rbegin(), cases.rend(), [](const Case& c) { return c.family == "Ps"; });
    EXPECT_EQ(inst_state().ps_source.id, last_ps->id);
    EXPECT_EQ(inst_state().ps_source.unit, static_cast<int>(cases.rend() - last_ps));  // units count from 1
}

TEST_F(Families, HandOperatedInstruments)
{
    const struct {
        const char* name;
        const char* id;
        std::string message;
    } cases[] = {
        {"*Dm", "hp3478a", "DRIVER ERROR-> NO MANUAL DRIVER FOR hp3478a"},
        {"*Dc", "rf71", "DRIVER ERROR-> NO MANUAL DRIVER FOR rf71"},
        {"*Sc", "scalcf1", "DRIVER ERROR-> NO MANUAL DRIVER FOR scalcf1"},
        {"*Atten", "ra71", "DRIVER ERROR-> NO MANUAL DRIVER FOR ra71"},
        {"*Fg", "rn71", "DRIVER ERROR-> NO MANUAL DRIVER FOR rn71"},
        {"*Cg", "rk61", "DRIVER ERROR-> NO MANUAL DRIVER FOR rk61"},
        {"*Ps", "anything", stub("ps_man")},
        {"*Sg", "rs31", stub("rs31")},
        {"*Sg", "rs41", stub("rs41")},
        {"*Sg", "rs72", "DRIVER ERROR-> <rs72> NOT SUPPORTED"},
        // Rt goes through its own table; a bus driver has no address to use.
        {"*Rt", "rd1200", stub("rd1200")},
        {"*Rt", "rx71", "DRIVER ERROR-> NO MANUAL DRIVER FOR rx71"},
        {"*Driver", "ro81", "DRIVER ERROR-> NO MANUAL DRIVER FOR ro81"},
    };
    std::string records = instrument("Driver", "ro81", 9, 6);  // the current instrument before each
    int unit = 10;
    for (const auto& c : cases)
        records += instrument(c.name, c.id, unit++, 0);
    attach();
    load(records);
    inst_state().instruments_initialised = 1;
    unit = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char data[8] = "x";
        ASSERT_EQ(Driver("WRITE", data, 9), 0);
        bus().clear_trace();
        double result = 0.0;
        EXPECT_EQ(call_family(std::string(c.name + 1), "CLOSE 101", unit++, &result), -1);
        EXPECT_EQ(current_error_text(), c.message);
        EXPECT_TRUE(bus().trace().empty()) << traced();
        EXPECT_EQ(inst_state().current_address, 6);  // a hand-operated one is never current
    }
}

TEST_F(Families, TheGenericDriver)
{
    attach("device 0 8 scripted\nreply *IDN? VOREVUD,SCRIPT,1\n");
    load(instrument("Driver", "ro81", 1, 6) + instrument("Driver", "rh91", 2, 5) +
         instrument("Driver", "xx99", 3, 8) + instrument("Driver", "rh92", 4, 12));
    inst_state().instruments_initialised = 1;
    char data[INST_READ_MAX + 1] = "*IDN?";
    ASSERT_EQ(Driver("write", data, 3), 0);  // the command word in any case
    ASSERT_EQ(Driver("READ", data, 3), 0);
    EXPECT_STREQ(data, "VOREVUD,SCRIPT,1\n");
    scripted(8)->set_stb(0x41);
    EXPECT_EQ(Driver("POLL", data, 3), 0x41);
    std::strcpy(data, "2");
    EXPECT_EQ(Driver("WAIT", data, 3), 0x01);  // polled once, its request is answered
    scripted(8)->set_stb(0);
    const Micros start = station_clock().now_us();
    EXPECT_EQ(Driver("WAIT", data, 3), 0);
    EXPECT_GE(station_clock().now_us() - start, 2000000);

    // RESET by id: "INIT", "*CLS" then "*RST", or nothing at all.
    bus().clear_trace();
    EXPECT_EQ(Driver("RESET", data, 3), 0);
    EXPECT_TRUE(bus().trace().empty());
    EXPECT_EQ(Driver("RESET", data, 1), 0);
    EXPECT_EQ(scripted(6)->messages().back(), "INIT");
    EXPECT_EQ(Driver("RESET", data, 2), 0);
    const auto* generic = dynamic_cast<sim::Generic488*>(bus().device_at(5));
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->last_message(), "*RST");
    // The second write is not sent after the first failed (nothing at 12).
    bus().clear_trace();
    EXPECT_EQ(Driver("RESET", data, 4), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> Driver WON'T COMMUNICATE");
    EXPECT_EQ(traced().find("*RST"), std::string::npos);

    const struct {
        const char* command;
        char* data;
        const char* message;
    } refused[] = {
        {"CLOSE", data, "DRIVER ERROR-> CLOSE COMMAND NOT SUPPORTED IN GENERIC DRIVER"},
        {"WRITE", nullptr, "DRIVER ERROR-> NO ARGUMENT GIVEN FOR DRIVER WRITE COMMAND."},
        {"READ", nullptr, "DRIVER ERROR-> NO BUFFER GIVEN FOR DRIVER READ COMMAND."},
    };
    for (const auto& r : refused) {
        bus().clear_trace();
        EXPECT_EQ(Driver(r.command, r.data, 3), -1) << r.command;
        EXPECT_STREQ(current_error_text(), r.message);
        EXPECT_TRUE(bus().trace().empty());
    }
    EXPECT_EQ(Driver("WRITE", data, 7), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DEVICE: Driver NOT FOUND IN g_config");
}

TEST_F(Families, InitInstrResetsEveryInstrumentOnceOneIsOpened)
{
    attach();
    load(instrument("Rt", "rx71", 1, 7) + instrument("Driver", "rh91", 1, 5) + instrument("Driver", "ro81", 2, 6) +
         instrument("Dut", "vrx20", 1, 1) + instrument("Xyz", "odd", 1, 4) + instrument("*Dm", "hp3478a", 3, 0));
    // Nothing is opened yet: nothing is reset.
    EXPECT_EQ(init_instr(), 0);
    EXPECT_TRUE(bus().trace().empty());
    EXPECT_EQ(ifc_->clears, 0);
    world().set_relay(1, 101, true);

    // The first open resets them all: the DUT's record asks for an
    // interface clear first; "Dut", "Xyz" and the hand-operated DMM are
    // left alone, so nothing fails.
    clear_error();
    ASSERT_EQ(Rt("CLOSE 102", 1), 0) << current_error_text();
    EXPECT_EQ(ifc_->clears, 1);
    EXPECT_FALSE(world().relay_closed(1, 101));  // INIT opened it
    EXPECT_TRUE(world().relay_closed(1, 102));
    EXPECT_EQ(scripted(6)->messages(), (std::deque<std::string>{"INIT"}));
    EXPECT_FALSE(error_pending()) << current_error_text();
    // Opened while resetting, they are not marked used; the Rt opened after is.
    int used = 0;
    for (const InstRecord& r : inst_list())
        used += r.used;
    EXPECT_EQ(used, 1);

    // Further opens do not reset; init_instr does, each time it is called.
    ASSERT_EQ(Rt("CLOSE 103", 1), 0);
    EXPECT_EQ(scripted(6)->messages().size(), 1u);
    ASSERT_EQ(init_instr(), 0);
    EXPECT_EQ(ifc_->clears, 2);
    EXPECT_EQ(scripted(6)->messages().size(), 2u);
    EXPECT_FALSE(world().relay_closed(1, 103));

    // Without a DUT record, no interface clear.
    load(instrument("Rt", "rx71", 1, 7));
    ASSERT_EQ(init_instr(), 0);
    EXPECT_EQ(ifc_->clears, 2);
}

TEST_F(Families, GpResetShowsEachFailureAndGoesOn)
{
    attach();
    // List order is the reverse of the file: the failing ones come first.
    load(instrument("Driver", "ro81", 2, 6) + instrument("Osc", "tek", 1, 3) + instrument("*Ps", "ps_man", 2, 0) +
         instrument("Dm", "hp3478a", 1, 23) + instrument("Rt", "rx71", 2, 8));
    inst_state().instruments_initialised = 1;  // as when init_instr calls it
    const Micros start = station_clock().now_us();
    clear_error();
    EXPECT_EQ(Gp_reset(), -1);
    // The last failure is the last recorded; the scripted ro81 was still reset.
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> CANNOT RESET Osc");
    EXPECT_EQ(scripted(6)->messages(), (std::deque<std::string>{"INIT"}));
    EXPECT_EQ(inst_state().resetting_flag, 0);
    // The scanner at 8 is not on the bus: its poll fails within the reset's
    // short time limit, not the 30 s of a normal operation.
    EXPECT_LT(station_clock().now_us() - start, 10'000'000);
    EXPECT_EQ(gpib_timeout_ms, 30000);

    const struct {
        std::string records;
        const char* message;
    } cases[] = {
        {instrument("Dm", "hp3478a", 1, 23), "DRIVER ERROR-> CANNOT RESET Dm"},
        {instrument("*Ps", "ps_man", 2, 0), "DRIVER ERROR-> CANNOT RESET *Ps"},
        {instrument("Rt", "rx71", 2, 8), "DRIVER ERROR-> CANNOT RESET Rt"},
        {instrument("Pm", "hp437b", 1, 9), "DRIVER ERROR-> CANNOT RESET Pm"},
        {instrument("Calib", "x", 1, 9), "DRIVER ERROR-> CANNOT RESET Calib"},
    };
    for (const auto& c : cases) {
        load(c.records);
        clear_error();
        EXPECT_EQ(Gp_reset(), -1) << c.message;
        EXPECT_STREQ(current_error_text(), c.message);
    }
}

// Every instrument the shipped configuration declares sits on the shipped
// simulated station and takes its reset.
TEST_F(Families, TheShippedStationTakesEveryReset)
{
    auto st = std::make_unique<sim::Station>();
    ASSERT_EQ(st->load_file(std::string(VRX_SOURCE_DIR) + "/station/sim/station.sim"), 0) << current_error_text();
    station_ = st.get();
    ASSERT_EQ(sim::attach_station(std::move(st)), 0) << current_error_text();
    write_text(drive_ / "vorevud" / "g_config", read_text(std::string(VRX_SOURCE_DIR) + "/station/g_config"));
    ASSERT_EQ(ensure_g_config(1), 0) << current_error_text();
    inst_state().instruments_initialised = 1;
    clear_error();
    EXPECT_EQ(Gp_reset(), 0) << current_error_text();
    EXPECT_FALSE(error_pending()) << current_error_text();
    for (const InstRecord& r : inst_list()) {
        // The DUT, and what is set by hand (no bus address, no reset).
        if (r.name && (*r.name == "Dut" || r.name->front() == '*'))
            continue;
        SCOPED_TRACE(*r.name);
        const auto* dev = dynamic_cast<const sim::MessageDevice*>(bus().device_at(r.address % 100));
        ASSERT_NE(dev, nullptr);
        EXPECT_GE(dev->messages_received(), 1);
    }
}

TEST_F(Families, AStationWhoseConfigurationFailsEndsWhenInstrumentsAreFirstNeeded)
{
    attach();
    write_g_config("CEDAT ( ISYSTEMNO \"1\" INAME \"Rt\" IDDRIVER \"rx71\" IUNIT \"1\" IIDNO \"P1\""
                   " IDUEDATE \"01/01/90\" IADDRESS \"7\" )\n");
    EXPECT_THROW(
        {
            try {
                (void)init_instr();
            } catch (const TerminateRequest& t) {
                EXPECT_EQ(t.end_code, END_ERROR);
                throw;
            }
        },
        TerminateRequest);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> AT LEAST ONE INSTRUMENT IS PAST DUE FOR CALIBRATION");
}

}  // namespace
}  // namespace vrx::test
