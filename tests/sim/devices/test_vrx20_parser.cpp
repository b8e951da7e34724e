// The VRX20 command language: how messages split into units and where each
// unit's header resolves, then what a bad unit does to the status model.
#include "vrx20_fixture.h"

#include <random>
#include <string>
#include <vector>

#include "sim/devices/vrx20_parser.h"

namespace vrx::sim::test {
namespace {

using vrx20::MessageParser;
using vrx20::ParseError;
using vrx20::Unit;

// A unit as "PATH?|args", "*COMMON|args", or "!code" for an error.
std::vector<std::string> units_of(const std::string& message, int channels = 4)
{
    std::vector<std::string> out;
    MessageParser p(message, channels);
    while (!p.done()) {
        Unit u;
        ParseError e;
        const int r = p.next(&u, &e);
        if (r < 0)
            out.push_back("!" + std::to_string(e.code));
        else if (r > 0)
            out.push_back((u.common.empty() ? u.header.path() : u.common) + (u.query ? "?" : "") + "|" + u.args);
    }
    return out;
}

TEST(Vrx20Parser, MessagesSplitIntoUnitsWithTheirHeaders)
{
    struct Case {
        const char* message;
        std::vector<std::string> units;
    };
    const Case cases[] = {
        // Continuation under the previous header's path.
        {"DATA:START 1;STOP 500;WIDTH 1", {"DATA:START|1", "DATA:STOP|500", "DATA:WIDTH|1"}},
        {":SELECT:CH1 ON;CH2 ON", {"SELECT:CH1|ON", "SELECT:CH2|ON"}},
        {":TRIGGER:MAIN:MODE NORMAL; TYPE EDGE", {"TRIGGER:MAIN:MODE|NORMAL", "TRIGGER:MAIN:TYPE|EDGE"}},
        {":ACQUIRE:STATE STOP; STATE RUN", {"ACQUIRE:STATE|STOP", "ACQUIRE:STATE|RUN"}},
        {":ACQUIRE:MODE AVERAGE;NUMAVG 64", {"ACQUIRE:MODE|AVERAGE", "ACQUIRE:NUMAVG|64"}},
        {":ACQUIRE:MODE ENVELOPE; STOPAFTER RUNSTOP", {"ACQUIRE:MODE|ENVELOPE", "ACQUIRE:STOPAFTER|RUNSTOP"}},
        // Common commands after ';' leave the path alone.
        {"*RST;*OPC", {"*RST|", "*OPC|"}},
        {"DESE 255;*ESE 255;*SRE 32; *PSC 1", {"DESE|255", "*ESE|255", "*SRE|32", "*PSC|1"}},
        {":SELECT:CH1 ON; *WAI", {"SELECT:CH1|ON", "*WAI|"}},
        {"CH1:VOLTS 1;*WAI;OFFSET 0", {"CH1:VOLTS|1", "*WAI|", "CH1:OFFSET|0"}},
        // A root header after ';': a leading ':' or no child of the path.
        {"HEADER OFF;CH1:VOL?", {"HEADER|OFF", "CH1:VOLTS?|"}},
        {"DATA:SOURCE CH1;:DATA:START 1", {"DATA:SOURCE|CH1", "DATA:START|1"}},
        {":ACQUIRE:STOPAFTER RUNSTOP;:ACQUIRE:STATE RUN", {"ACQUIRE:STOPAFTER|RUNSTOP", "ACQUIRE:STATE|RUN"}},
        {"ACQUIRE:MODE SAMPLE;ACQUIRE:STATE RUN", {"ACQUIRE:MODE|SAMPLE", "ACQUIRE:STATE|RUN"}},
        {"HORIZONTAL:MODE MAIN;TRIGGER:POSITION?", {"HORIZONTAL:MODE|MAIN", "HORIZONTAL:TRIGGER:POSITION?|"}},
        {"HORIZONTAL:MAIN:SCALE 1;TRIGGER:MAIN:LEVEL 0",
         {"HORIZONTAL:MAIN:SCALE|1", "TRIGGER:MAIN:LEVEL|0"}},
        // Case, blanks, optional colon, short forms and prefixes.
        {"*esr?", {"*ESR?|"}},
        {" :CURSOR:VBARS:POSITION1 1.5E-6", {"CURSOR:VBARS:POSITION1|1.5E-6"}},
        {"setdac 3, 2048", {"SETDAC|3, 2048"}},
        {"horiz:main:scale 1e-9", {"HORIZONTAL:MAIN:SCALE|1e-9"}},
        {"HORIZ:MAIN?", {"HORIZONTAL:MAIN?|"}},
        {":WFMP:CH2:YMU?", {"WFMPRE:CH2:YMULT?|"}},
        {"WFMPRE:CH1:XINCR?;XIN?", {"WFMPRE:CH1:XINCR?|", "WFMPRE:CH1:XINCR?|"}},
        {":ACQUIRE:NUMAVG 8;NUMACQ?", {"ACQUIRE:NUMAVG|8", "ACQUIRE:NUMACQ?|"}},
        {"DATA:ENCDG SRIBINARY", {"DATA:ENCDG|SRIBINARY"}},
        {":MEAS:IMM:SOURCE CH2;SOURCE1 CH3", {"MEASUREMENT:IMMED:SOURCE1|CH2", "MEASUREMENT:IMMED:SOURCE1|CH3"}},
        {"TRIG:MAIN SETLEVEL", {"TRIGGER:MAIN|SETLEVEL"}},
        {":HORIZONTAL:DELAY:TIME:RUNSAFTER?", {"HORIZONTAL:DELAY:TIME:RUNSAFTER?|"}},
        {"WORDCONSTANT:ATOFFSET? 3000, 2", {"WORDCONSTANT:ATOFFSET?|3000, 2"}},
        // A ';' inside a string or a block stays in the argument.
        {":ERRLOG:ADD \"Test; Sequence\";*OPC", {"ERRLOG:ADD|\"Test; Sequence\"", "*OPC|"}},
        {"SIGCOMPSLOPE #13a;b;*CLS", {"SIGCOMPSLOPE|#13a;b", "*CLS|"}},
        // Nothing to do.
        {"", {}},
        {" ;; ", {}},
        // Errors, and the path left where it was.
        {"FOO 1", {"!113"}},
        {"DAT:START 1", {"!113"}},  // DATA or DATE
        {"CH5:VOLTS 1", {"!114"}},
        {"CH1:VOLTS? 3", {"!108"}},
        {"ID", {"!113"}},              // the query exists, the command does not
        {"CH1:VOLTS 1;BOGUS 2;OFFSET 0", {"CH1:VOLTS|1", "!113", "CH1:OFFSET|0"}},
        {"CH1::VOLTS 1", {"!102"}},
        {"1CH:VOLTS 1", {"!102"}},
        {"CH1:VOLTS?x", {"!102"}},
        {"CH1:VOLTS:", {"!102"}},
        {"*", {"!102"}},
        {"\x01\xFF\x80", {"!102"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(units_of(c.message), c.units);
    }
    // Channels the model does not have are out of range.
    EXPECT_EQ(units_of("CH3:VOLTS 1", 2), std::vector<std::string>{"!114"});
    EXPECT_EQ(units_of("SELECT:CH2 ON", 2), std::vector<std::string>{"SELECT:CH2|ON"});
}

TEST(Vrx20Parser, ArgumentsAndValues)
{
    std::vector<vrx20::Arg> a;
    ASSERT_TRUE(vrx20::split_args(" 1024 , \"a \"\"b\"\", c\" ,x", &a));
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].text, "1024");
    EXPECT_EQ(a[1].text, "a \"b\", c");
    EXPECT_TRUE(a[1].quoted);
    EXPECT_EQ(a[2].text, "x");
    EXPECT_FALSE(vrx20::split_args("\"open", &a));

    double v = 0;
    EXPECT_TRUE(vrx20::parse_number("-2.5e-3", &v));
    EXPECT_DOUBLE_EQ(v, -2.5e-3);
    EXPECT_TRUE(vrx20::parse_number("#H1F", &v));
    EXPECT_DOUBLE_EQ(v, 31);
    EXPECT_FALSE(vrx20::parse_number("1.0x", &v));
    EXPECT_FALSE(vrx20::parse_number("1e999", &v));
    EXPECT_FALSE(vrx20::parse_number("nan", &v));

    EXPECT_EQ(vrx20::match_choice("ave", "SAMPLE|AVERAGE|ENVELOPE"), 1);
    EXPECT_EQ(vrx20::match_choice("envelope", "SAMPLE|AVERAGE|ENVELOPE"), 2);
    EXPECT_EQ(vrx20::match_choice("AV", "SAMPLE|AVERAGE|ENVELOPE"), -1);  // under three letters
    EXPECT_EQ(vrx20::match_choice("MEAN", "MEAN|MEANX"), 0);              // exact wins
    EXPECT_EQ(vrx20::match_choice("MIN", "MINIMUM|MINMAX"), -1);          // ambiguous
}

// What a bad unit leaves: its ESR bit and its event, and the rest of the
// message still runs.
TEST_F(Vrx20Bus, ErrorsSetTheirEsrBitAndQueueTheirEvent)
{
    struct Case {
        const char* message;
        int esr;
        int code;
    };
    const Case cases[] = {
        {"FOO", 0x20, 113},
        {"CH1::VOLTS 1", 0x20, 102},
        {"CH1:VOLTS", 0x20, 109},
        {"CH1:VOLTS 1, 2", 0x20, 108},
        {"ID? 5", 0x20, 108},
        {"*FOO", 0x20, 113},
        {"*RST?", 0x20, 113},
        {"CH9:OFFSET 0", 0x20, 114},
        {"CH1:VOLTS 99", 0x10, 222},
        {"CH1:COUPLING SIDEWAYS", 0x10, 224},
        {"CH1:VOLTS one", 0x10, 224},
        {"WORDCONSTANT:AT 1024, 5", 0x10, 200},  // locked: no password yet
        {"PASSWORD SWORDFISH", 0x10, 200},
        {"WORDCONSTANT:AT? 9999999", 0x10, 222},  // no memory there
        {"DATE \"2026-13-01\"", 0x10, 224},
        {"CURVE?", 0x10, 221},                     // nothing acquired on a channel without signal
    };
    station_setup();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        send(std::string(c.message) + ";:CH1:POSITION 1");
        EXPECT_EQ(query("*ESR?"), std::to_string(c.esr));
        const std::string ev = query("EVMSG?");
        EXPECT_EQ(ev.substr(0, 4), std::to_string(c.code) + ",") << ev;
        EXPECT_EQ(query("EVMSG?"), "0,\"No events to report - queue empty\"");
        EXPECT_EQ(query("CH1:POSITION?"), "1.0E0");  // the unit after the bad one ran
        send("CH1:POSITION 0");
    }
}

TEST_F(Vrx20Bus, ChannelsAndChoicesFollowTheModel)
{
    vrx20::Config c;
    c.model = *vrx20::find_model("VRX21");
    make(c);
    station_setup();
    send("DATA:SOURCE CH3");
    EXPECT_EQ(query("EVENT?").substr(0, 4), "224,");
    send("CH3:VOLTS 1");
    EXPECT_EQ(query("EVENT?").substr(0, 4), "114,");
    send("DATA:SOURCE CH2;:CH2:VOLTS 1");
    EXPECT_EQ(query("EVQTY?"), "0");
    EXPECT_EQ(query("HEADER OFF;ID?"), "CORVEL/VRX 21,CF:91.1CT,FV:v1.2");
}

// Whatever bytes arrive, the DUT answers afterwards and nothing breaks.
TEST_F(Vrx20Bus, RandomBytesNeverBreakTheDut)
{
    station_setup();
    std::mt19937 rng(20260301);
    const int before = dut->messages_received();
    const std::string alphabet = "*:;?, \"'#0123456789ABCDEFHILMNOPRSTVWXYZ\t";
    for (int i = 0; i < 3000; ++i) {
        std::string m;
        const int n = static_cast<int>(rng() % 40);
        for (int k = 0; k < n; ++k)
            m += (rng() % 4 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
        // No query is allowed to hold the DUT (a *WAI or a self test could).
        if (m.find("WAI") != std::string::npos || m.find("DIAG") != std::string::npos ||
            m.find("OPC?") != std::string::npos)
            continue;
        send(m);
        (void)receive(nullptr, 20);
    }
    EXPECT_GT(dut->messages_received() - before, 2500);
    send("*CLS");
    EXPECT_EQ(query("*ESR?"), "0");
    EXPECT_EQ(query("ID?").substr(0, 13), "CORVEL/VRX 24");
}

}  // namespace
}  // namespace vrx::sim::test
