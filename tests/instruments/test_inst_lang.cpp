// The instrument command language: statements split, upper-cased and run
// through a command table until one fails; the argument vector; the shared
// NATIVE command; the bus operations on the current instrument (on the
// simulated station, checked on its bus) and g_wait; the utilities.
#include <cmath>
#include <string>
#include <vector>

#include "inst_fixture.h"
#include "instruments/inst_lang.h"
#include "instruments/inst_util.h"

namespace vrx::test {
namespace {

// What the test driver's handlers were given, one text a statement.
std::vector<std::string> calls;

std::string joined(const Args& a)
{
    std::string s;
    for (std::size_t i = 0; i < a.count; ++i)
        s += (i ? "|" : "") + a[i];
    return s;
}

int note_call(const Args& a, const DriverCall&)
{
    calls.push_back(joined(a));
    return 0;
}

int freq(const Args& a, const DriverCall& c)
{
    calls.push_back(joined(a));
    if (a.missing(1))
        return record_error("DRIVER ERROR-> NO ARGUMENT GIVEN FOR %s COMMAND.", "TEST FREQ");
    (void)c;
    return send_in_range(std::strtod(a[1].c_str(), nullptr), "TEST", "FREQ %lf", "HZ", 1.0, 1e9);
}

int reading(const Args& a, const DriverCall& c)
{
    calls.push_back(joined(a));
    *c.result = 1.25;
    return 0;
}

int accuracy(const Args& a, const DriverCall& c)
{
    calls.push_back(joined(a));
    const int units = accuracy_units(a[1]);
    if (units == -1)
        return -1;
    if (units != ACC_VOLT && units != ACC_HZ)
        return record_error("DRIVER ERROR-> %s INAPPROPRIATE ACCURACY UNITS %s SPECIFIED", "TEST", a[1].c_str());
    *c.result = units == ACC_VOLT ? 0.001 : 0.5;
    return 0;
}

int reset(const Args& a, const DriverCall&)
{
    calls.push_back(joined(a));
    return inst_write("*RST");
}

constexpr CommandRow TABLE[] = {
    {"OUT", note_call}, {"VPP", note_call}, {"FREQ", freq},     {"READ?", reading},
    {"ACCURACY", accuracy}, {"RESET", reset}, {"NATIVE", native_command}, {"", nullptr},
};
static_assert(ends_with_empty_row(TABLE));

class Language : public InstrumentStation {
protected:
    void SetUp() override
    {
        InstrumentStation::SetUp();
        calls.clear();
        attach_station("device 0 9 scripted\nreply LONG? " + std::string(300, 'L') + "\nreply ID? TEST,1\n");
        record_.name = "Tst";
        inst_state().current_instrument = &record_;
        inst_state().current_address = 9;
        bus().clear_trace();
    }
    int run(const char* text, std::string_view display = "TEST")
    {
        clear_error();
        return drv_command(display, text, TABLE, DriverCall{"tst", 1, &result_});
    }
    std::vector<std::string> messages() const
    {
        const auto& m = const_cast<Language*>(this)->scripted(9)->messages();
        return {m.begin(), m.end()};
    }

    InstRecord record_;
    double result_ = 0.0;
};

TEST_F(Language, StatementsAsTheInterpreterRunsThem)
{
    std::string twenty_six;
    for (int i = 1; i <= 26; ++i)
        twenty_six += "VPP " + std::to_string(i) + ";";
    std::vector<std::string> twenty_five;
    for (int i = 1; i <= 25; ++i)
        twenty_five.push_back("VPP|" + std::to_string(i));
    std::string sixteen_words = "OUT";
    std::string fifteen = "OUT";
    for (int i = 1; i <= 15; ++i) {
        sixteen_words += " W" + std::to_string(i);
        if (i < 15)
            fifteen += "|W" + std::to_string(i);
    }

    struct Case {
        std::string text;
        std::vector<std::string> calls;
        int rc;
        const char* message;  // "" when none is recorded
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"OUT ON", {"OUT|ON"}, 0, "", {}},
        {"OUT ON;", {"OUT|ON"}, 0, "", {}},
        {"OUT ON; ", {"OUT|ON"}, 0, "", {}},
        {";;OUT ON;;VPP 1;;", {"OUT|ON", "VPP|1"}, 0, "", {}},
        {"\tout\ton\r\n", {"OUT|ON"}, 0, "", {}},                              // lower case, any blanks
        {"Freq 1e6; vpp 2", {"FREQ|1E6", "VPP|2"}, 0, "", {"FREQ 1000000.000000"}},
        {twenty_six, twenty_five, 0, "", {}},                                 // the 26th is not run
        {sixteen_words, {fifteen}, 0, "", {}},                                // 15 elements at most
        {"FREQ; OUT ON", {"FREQ"}, -1, "DRIVER ERROR-> NO ARGUMENT GIVEN FOR TEST FREQ COMMAND.", {}},
        {"FREQ 5E9; OUT ON", {"FREQ|5E9"}, -1, "DRIVER ERROR-> 5e+09 HZ WOULD EXCEED TEST RANGE", {}},
        {"OUT ON; BOGUS 1; VPP 1", {"OUT|ON"}, -1, "DRIVER ERROR-> TEST COMMAND <BOGUS> NOT SUPPORTED", {}},
        {"NATIVE s1  f2", {}, 0, "", {"S1 F2 "}},                            // upper case, single-spaced
        {"NATIVE; OUT ON", {}, -1, "DRIVER ERROR-> NO ARGUMENT GIVEN FOR NATIVE COMMAND.", {}},
        {"RESET", {"RESET"}, 0, "", {"*RST"}},
        {"ACCURACY VOLTS", {"ACCURACY|VOLTS"}, 0, "", {}},
        {"ACCURACY OHMS", {"ACCURACY|OHMS"}, -1, "DRIVER ERROR-> TEST INAPPROPRIATE ACCURACY UNITS OHMS SPECIFIED", {}},
        {"ACCURACY FURLONG", {"ACCURACY|FURLONG"}, -1, "DRIVER ERROR-> CAN NOT IDENTIFY <FURLONG> ARGUMENT", {}},
        {"", {}, 0, "", {}},
        {" ; ", {}, 0, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        calls.clear();
        scripted(9)->set_stb(0);
        const std::size_t before = scripted(9)->messages().size();
        EXPECT_EQ(run(c.text.c_str()), c.rc);
        EXPECT_EQ(calls, c.calls);
        if (*c.message) {
            EXPECT_STREQ(current_error_text(), c.message);
        } else {
            EXPECT_FALSE(error_pending()) << current_error_text();
        }
        const std::vector<std::string> all = messages();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.sent);
    }
}

TEST_F(Language, ResultVariablesAndTheRouterSplit)
{
    result_ = 0.0;
    EXPECT_EQ(run("READ?"), 0);
    EXPECT_EQ(result_, 1.25);
    EXPECT_EQ(run("ACCURACY HZ"), 0);
    EXPECT_EQ(result_, 0.5);

    // The router's arguments are split at commas, blanks kept.
    calls.clear();
    EXPECT_EQ(run("out SG_OUT:CH1,PS_OUT: T_1 ,, X:Y", "ROUTER"), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"OUT|SG_OUT:CH1|PS_OUT: T_1 | X:Y"}));
    // Only the display name "ROUTER" does that.
    calls.clear();
    EXPECT_EQ(run("OUT A,B C", "ROUTER2"), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"OUT|A,B|C"}));

    // One statement as it is: no splitting, no upper-casing.
    calls.clear();
    EXPECT_EQ(drv_statement("RX", "OUT a,b;c", TABLE, DriverCall{"rx", 1, &result_}, ","), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"OUT|a|b;c"}));
    EXPECT_EQ(drv_statement("RX", "out a", TABLE, DriverCall{"rx", 1, &result_}, ","), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> RX COMMAND <out> NOT SUPPORTED");
}

TEST_F(Language, BusOperationsOnTheCurrentInstrument)
{
    std::string reply;
    ASSERT_EQ(inst_write("ID?"), 0);
    ASSERT_EQ(inst_read(&reply), 0);
    EXPECT_EQ(reply, "TEST,1\n");
    // The bus is unaddressed after each: UNT and UNL end the trace.
    const auto& t = bus().trace();
    ASSERT_GE(t.size(), 2u);
    EXPECT_TRUE(t[t.size() - 2].atn && t[t.size() - 2].byte == 0x5F);
    EXPECT_TRUE(t.back().atn && t.back().byte == 0x3F);

    // A reply longer than a read: the read keeps 255 characters, and the
    // rest is read off the bus so it cannot lead the next reply.
    ASSERT_EQ(inst_write("LONG?"), 0);
    ASSERT_EQ(inst_read(&reply), 0);
    EXPECT_EQ(reply, std::string(255, 'L'));
    const std::string data = bus().traced_data();
    EXPECT_TRUE(data.ends_with("LONG?\n" + std::string(300, 'L') + "\n")) << data.size();
    bus().clear_trace();
    EXPECT_EQ(inst_read(&reply), -1);  // nothing is left to read
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> Tst WON'T COMMUNICATE");

    // Nothing to send is refused before the bus.
    bus().clear_trace();
    EXPECT_EQ(inst_write(""), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> NOTHING TO SEND TO Tst");
    EXPECT_TRUE(bus().trace().empty());

    // An over-long statement is refused whole, nothing sent.
    bus().clear_trace();
    const std::string huge = "NATIVE " + std::string(70000, 'x');
    EXPECT_EQ(drv_command("TEST", huge.c_str(), TABLE, DriverCall{"tst", 1, &result_}), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> MESSAGE TOO LONG FOR Tst");
    EXPECT_TRUE(bus().trace().empty());

    // An instrument that is not on the bus.
    inst_state().current_address = 12;
    EXPECT_EQ(inst_write("ID?"), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> Tst WON'T COMMUNICATE");
    EXPECT_EQ(inst_poll(), -1);
}

TEST_F(Language, GWaitPollsForAtLeastTheTimeAsked)
{
    Clock& clock = station_clock();
    const struct {
        int seconds;
        int stb;
        int rc;
        Micros least_us, most_us;
    } cases[] = {
        {0, 66, 66, 0, 1000000},        // one poll, its byte
        {0, 0, 0, 0, 1000000},
        {1, 0, 0, 1000000, 2000000},    // the whole second, not to the next tick of a clock
        {3, 0, 0, 3000000, 4000000},
        {2, 98, 98, 0, 1000000},        // a status ends it at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds * 1000 + c.stb);
        scripted(9)->set_stb(static_cast<std::uint8_t>(c.stb));
        const Micros start = clock.now_us();
        EXPECT_EQ(g_wait(c.seconds), c.rc);
        const Micros took = clock.now_us() - start;
        EXPECT_GE(took, c.least_us);
        EXPECT_LT(took, c.most_us);
    }
    EXPECT_EQ(g_wait(-1), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> NEGATIVE TIMEOUT GIVEN TO G_WAIT FUNCTION");
    // A poll that fails is no status byte: a bus failure.
    inst_state().current_address = 12;
    clear_error();
    EXPECT_EQ(g_wait(5), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> Tst WON'T COMMUNICATE");
}

TEST(DriverUtilities, TablesConversionsAndWaits)
{
    constexpr ThresholdRow ranges[] = {{300.0, 4}, {30.0, 3}, {3.0, 2}, {0.3, 1}, {-1.0, 0}};
    static_assert(descending(ranges));
    const struct {
        double x;
        int code;
    } below[] = {{1000.0, 4}, {300.0, 3}, {12.0, 2}, {3.0, 1}, {0.1, 0}};
    for (const auto& b : below)
        EXPECT_EQ(lookup_below(b.x, ranges), b.code) << b.x;
    EXPECT_EQ(lookup_below(-5.0, ranges), std::nullopt);

    constexpr BandRow bands[] = {{0.0, 10.0, 1.0, 2.0}, {10.0, 100.0, 3.0, 4.0}, {-1.0, 0.0, 0.0, 0.0}};
    double out = 9.0;
    EXPECT_EQ(lookup_band("TEST", "RANGE", 10.0, 1, bands, &out), 0);
    EXPECT_EQ(out, 3.0);
    EXPECT_EQ(lookup_band("TEST", "RANGE", 9.99, 2, bands, &out), 0);
    EXPECT_EQ(out, 2.0);
    EXPECT_EQ(lookup_band("TEST", "RANGE", 100.0, 1, bands, &out), -1);
    EXPECT_EQ(out, 0.0);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> NO SPEC'S VALUE FOR TEST RANGE COMMAND 100.000000");

    constexpr WordRow<std::string_view> modes[] = {{"DCV", "F1"}, {"ACV", "F2"}, {"", ""}};
    EXPECT_EQ(lookup_word("ACV", modes), "F2");
    EXPECT_EQ(lookup_word("acv", modes), std::nullopt);

    const struct {
        const char* word;
        int code;
    } units[] = {{"VOLT", 0}, {"VOLTS", 0}, {"AMPERES", 1}, {"SECS", 2}, {"HERTZ", 3}, {"OHM", 4},
                 {"RATIO", 5}, {"DC", 6}, {"AC", 7}, {"WIDTH", 8}, {"PER", 9}, {"EXTB", 10}, {"volt", -1}};
    for (const auto& u : units)
        EXPECT_EQ(accuracy_units(u.word), u.code) << u.word;

    EXPECT_NEAR(dbm_to_vpp(0.0), 0.632455532, 1e-12);
    EXPECT_NEAR(dbm_to_vpp(10.0), 2.0, 1e-8);
    EXPECT_NEAR(vpp_to_dbm(dbm_to_vpp(-7.5)), -7.5, 1e-12);

    // The waits, on a virtual clock: wait_ms counts 55 ms ticks, so it may
    // end up to a tick early; sleep_seconds holds the whole time, also over
    // midnight (the clock's time of day plays no part).
    auto clock = std::make_unique<VirtualClock>(local_time(2026, 12, 22, 23, 59, 59));
    VirtualClock* vc = clock.get();
    auto old = set_station_clock(std::move(clock));
    vc->advance_us(500000);
    Micros start = vc->now_us();
    wait_ms(550);  // ten ticks
    EXPECT_GE(vc->now_us() - start, 495000);
    EXPECT_LE(vc->now_us() - start, 550000);
    start = vc->now_us();
    sleep_seconds(2);
    EXPECT_GE(vc->now_us() - start, 2000000);
    EXPECT_LT(vc->now_us() - start, 2000100);  // each clock read moves virtual time a little
    start = vc->now_us();
    sleep_seconds(0);
    wait_seconds(-1.0);
    EXPECT_LT(vc->now_us() - start, 100);
    set_station_clock(std::move(old));
}

}  // namespace
}  // namespace vrx::test
