// The simulated VRX20 measures what its inputs receive: known signals read
// back through the unit's hidden errors and its NV constants, records with
// their geometry and codes, the preamble, the trigger, acquisitions that
// settle and freeze, the internal calibration and the cold start, and the
// same bytes from the same seed.
#include "vrx20_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vrx::sim::test {
namespace {

using vrx20::ChannelParams;

double number(const std::string& reply) { return std::strtod(reply.c_str(), nullptr); }

std::string ch(int c) { return "CH" + std::to_string(c); }

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// An immediate measurement as the station's readDutImmed asks for it.
double value(Vrx20Bus& t, int c, const char* type, bool histogram = false)
{
    return number(t.query(std::string(":MEASUREMENT:METHOD ") + (histogram ? "HISTOGRAM" : "MINMAX") +
                          ";:MEASUREMENT:IMMED:SOURCE1 " + ch(c) + ";TYPE " + type + ";:MEASUREMENT:IMMED:VALUE?"));
}

// One single sequence, waited out in virtual time.
void sequence(Vrx20Bus& t)
{
    t.send(":ACQUIRE:STOPAFTER SEQUENCE;:ACQUIRE:STATE RUN");
    for (int i = 0; i < 10000 && t.dut->settings().text("ACQUIRE:STATE") != "STOP"; ++i)
        t.wait_ms(50);
    ASSERT_EQ(t.dut->settings().text("ACQUIRE:STATE"), "STOP");
}

struct Path {
    double gain, offset_div, volts, offset;
    const ChannelParams* p;
};

// What channel c's path is now: its hidden errors as its NV constants correct them.
Path path(const Vrx20& d, int c)
{
    Path x;
    x.volts = d.settings().number(ch(c) + ":VOLTS");
    x.offset = d.settings().number(ch(c) + ":OFFSET");
    const int k = vrx20::vdiv_index(x.volts);
    x.p = &d.hidden().channel[static_cast<std::size_t>(c - 1)];
    const vrx20::Corrections corr = vrx20::corrections(d.nv(), c, k);
    x.gain = x.p->gain[static_cast<std::size_t>(k - 1)] * corr.gain;
    x.offset_div = x.p->offset_div[static_cast<std::size_t>(k - 1)] - corr.offset_div;
    return x;
}

// The reading an input level of v gives on channel c.
double shown(const Vrx20& d, int c, double v)
{
    const Path x = path(d, c);
    return x.gain * (v - x.offset * x.p->offset_scale) + x.offset_div * x.volts + x.offset;
}

// The codes of a ":CURVE?" block.
std::vector<int> codes(const std::string& block, int width)
{
    std::vector<int> out;
    if (block.size() < 2 || block[0] != '#')
        return out;
    const std::size_t digits = static_cast<std::size_t>(block[1] - '0');
    const std::size_t n = std::strtoul(block.substr(2, digits).c_str(), nullptr, 10);
    const std::string data = block.substr(2 + digits, n);
    for (std::size_t i = 0; i + static_cast<std::size_t>(width) <= data.size(); i += static_cast<std::size_t>(width)) {
        if (width == 1)
            out.push_back(static_cast<std::int8_t>(data[i]));
        else
            out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(data[i]) |
                                                    static_cast<std::uint8_t>(data[i + 1]) << 8));
    }
    return out;
}

TEST_F(Vrx20Bus, DcLevelsReadBackThroughTheChannelsHiddenErrors)
{
    struct Case {
        int channel;
        double volts, offset, level;
    };
    const Case cases[] = {
        {1, 0.1, 0.0, 0.25},  {2, 0.01, 0.0, -0.03}, {3, 1.0, 2.0, 4.5},
        {4, 2e-3, 0.0, 5e-3}, {1, 5.0, 0.0, -12.0},  {2, 0.5, -1.0, -2.7},
    };
    station_setup();
    send(":ACQUIRE:MODE AVERAGE;NUMAVG 16");
    for (const Case& c : cases) {
        SCOPED_TRACE(ch(c.channel) + " at " + num(c.volts) + " V/div");
        drive(c.channel, Signal::dc(c.level));
        send(":" + ch(c.channel) + ":VOLTS " + num(c.volts) + ";OFFSET " + num(c.offset));
        sequence(*this);
        const double mean = value(*this, c.channel, "MEAN");
        EXPECT_NEAR(mean, shown(*dut, c.channel, c.level), 0.005 * c.volts);
        // The error is the uncompensated channel's: visible, but within its spread.
        const double error_div = std::fabs(mean - c.level) / c.volts;
        EXPECT_GT(error_div, 0.02);
        EXPECT_LT(error_div, 0.7 + 0.02 * std::fabs(c.level - c.offset) / c.volts);
    }
    EXPECT_EQ(query("EVQTY?"), "0");  // no measurement warned
}

TEST_F(Vrx20Bus, SinesReadBackTheirAmplitudeAndFrequency)
{
    struct Case {
        double hz, vpp, volts, scale;
    };
    const Case cases[] = {
        {1e3, 0.4, 0.1, 200e-6},
        {1e6, 0.4, 0.1, 200e-9},
        {20e6, 2.0, 0.5, 10e-9},
        {250e3, 0.05, 0.01, 1e-6},
    };
    station_setup();
    send(":TRIGGER:MAIN:EDGE:SOURCE CH1;:TRIGGER:MAIN:LEVEL 0.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz");
        drive(1, Signal::sine(c.vpp, c.hz));
        send(":CH1:VOLTS " + num(c.volts) + ";:HORIZONTAL:MAIN:SCALE " + num(c.scale));
        send(":ACQUIRE:MODE SAMPLE");
        sequence(*this);
        EXPECT_NEAR(value(*this, 1, "FREQUENCY"), c.hz, 0.005 * c.hz);
        EXPECT_NEAR(value(*this, 1, "PERIOD"), 1.0 / c.hz, 0.005 / c.hz);
        const double gain = path(*dut, 1).gain;
        // One acquisition has the channel's noise on it; sixteen, a sixteenth as much.
        EXPECT_NEAR(value(*this, 1, "AMPLITUDE", true), gain * c.vpp, 0.2 * c.volts);
        send(":ACQUIRE:MODE AVERAGE;NUMAVG 16");
        sequence(*this);
        EXPECT_NEAR(value(*this, 1, "PK2PK"), gain * c.vpp, 0.1 * c.volts);
        EXPECT_NEAR(value(*this, 1, "MEAN"), shown(*dut, 1, 0.0), 0.01 * c.volts);
        const double ac = gain * c.vpp / 2 / std::sqrt(2.0), dc = shown(*dut, 1, 0.0);
        EXPECT_NEAR(value(*this, 1, "RMS"), std::sqrt(ac * ac + dc * dc), 0.02 * c.volts);
    }
    EXPECT_EQ(query("EVQTY?"), "0");
}

TEST_F(Vrx20Bus, AveragingReducesTheNoise)
{
    station_setup();
    send(":CH1:COUPLING GND;VOLTS 1e-3");
    const ChannelParams& p = dut->hidden().channel[0];
    const double sigma = std::hypot(p.noise_div, p.noise_in_volts / 1e-3) * 1e-3;
    auto noise = [&] {
        const double rms = value(*this, 1, "RMS"), mean = value(*this, 1, "MEAN");
        return std::sqrt(rms * rms - mean * mean);
    };
    sequence(*this);
    const double sample = noise();
    EXPECT_NEAR(sample, sigma, 0.1 * sigma);
    for (int n : {4, 16, 64}) {
        SCOPED_TRACE(n);
        send(":ACQUIRE:MODE AVERAGE;NUMAVG " + std::to_string(n));
        sequence(*this);
        EXPECT_NEAR(sample / noise(), std::sqrt(n), 0.25 * std::sqrt(n));
    }
    // Beyond what is worked through one by one, the noise still falls as the count.
    send(":ACQUIRE:NUMAVG 1024");
    sequence(*this);
    EXPECT_NEAR(sample / noise(), 32.0, 8.0);
}

TEST_F(Vrx20Bus, RecordsHaveTheirGeometryAndCodes)
{
    station_setup();
    drive(1, Signal::dc(0.2));  // about two divisions at 0.1 V/div
    send("DATA:ENCDG SRIBINARY;:DATA:SOURCE CH1;START 1;STOP 1000");
    sequence(*this);
    send("DATA:WIDTH 1");
    const std::string one = query(":CURVE?");
    send("DATA:WIDTH 2");
    const std::string two = query(":CURVE?");
    EXPECT_EQ(one.substr(0, 6), "#41000");
    EXPECT_EQ(two.substr(0, 6), "#42000");
    const std::vector<int> c1 = codes(one, 1), c2 = codes(two, 2);
    ASSERT_EQ(c1.size(), 1000u);
    ASSERT_EQ(c2.size(), 1000u);
    double sum = 0;
    for (std::size_t i = 0; i < c1.size(); ++i) {
        EXPECT_EQ(c2[i] % 256, 0) << i;   // one acquisition: whole 8-bit codes
        EXPECT_EQ(c2[i] >> 8, c1[i]) << i;
        sum += c1[i];
    }
    EXPECT_NEAR(sum / 1000.0 * 0.004, shown(*dut, 1, 0.2), 0.002);  // 25 codes a division
    // Points 990..994 of the same record.
    send("DATA:WIDTH 1;START 990;STOP 994");
    EXPECT_EQ(codes(query(":CURVE?"), 1), std::vector<int>(c1.begin() + 989, c1.begin() + 994));

    // An average has finer codes; its 1-byte form is the 2-byte one shifted.
    send("DATA:START 1;STOP 1000;:ACQUIRE:MODE AVERAGE;NUMAVG 16");
    sequence(*this);
    send("DATA:WIDTH 2");
    const std::vector<int> a2 = codes(query(":CURVE?"), 2);
    send("DATA:WIDTH 1");
    const std::vector<int> a1 = codes(query(":CURVE?"), 1);
    ASSERT_EQ(a2.size(), 1000u);
    int fine = 0;
    for (std::size_t i = 0; i < a2.size(); ++i) {
        fine += a2[i] % 256 != 0;
        EXPECT_EQ(a2[i] >> 8, a1[i]);
    }
    EXPECT_GT(fine, 900);

    // Off the screen: the converter's rails, and no measurement but a warning.
    struct Rail {
        double level;
        int one, two;
    };
    for (const Rail& r : {Rail{10.0, 127, 32512}, Rail{-10.0, -128, -32768}}) {
        SCOPED_TRACE(r.level);
        drive(1, Signal::dc(r.level));
        send(":ACQUIRE:MODE SAMPLE");
        sequence(*this);
        send("DATA:WIDTH 1");
        EXPECT_EQ(codes(query(":CURVE?"), 1), std::vector<int>(1000, r.one));
        send("DATA:WIDTH 2");
        EXPECT_EQ(codes(query(":CURVE?"), 2), std::vector<int>(1000, r.two));
        EXPECT_EQ(query(":MEASUREMENT:IMMED:SOURCE1 CH1;TYPE MEAN;:MEASUREMENT:IMMED:VALUE?"), "9.9E37");
        EXPECT_EQ(query("EVENT?"), "542,\"Measurement warning, no valid result; MEAN of CH1\"");
        EXPECT_EQ(query("EVQTY?"), "0");
    }

    // An envelope: min/max pairs, each pair as wide as the noise and the wave.
    drive(1, Signal::sine(0.4, 1e6));
    send(":HORIZONTAL:MAIN:SCALE 2e-7;:TRIGGER:MAIN:LEVEL 0;:ACQUIRE:MODE ENVELOPE;NUMENV 10;:DATA:WIDTH 1");
    sequence(*this);
    const std::vector<int> env = codes(query(":CURVE?"), 1);
    ASSERT_EQ(env.size(), 1000u);
    for (std::size_t i = 0; i < env.size(); i += 2)
        EXPECT_LE(env[i], env[i + 1]) << i;
    EXPECT_EQ(query("EVQTY?"), "0");
}

TEST_F(Vrx20Bus, PreambleDescribesTheRecord)
{
    station_setup();
    struct Case {
        const char* set;
        const char* ask;
        const char* answer;
    };
    const Case cases[] = {
        {":CH2:VOLTS 0.5;OFFSET 0.3;POSITION 1.5;:DATA:WIDTH 1", ":WFMP:CH2:YMU?", "2.0E-2"},
        {"", "WFMPRE:CH2:YOFF?", "3.75E1"},
        {"", "WFMPRE:CH2:YZERO?", "3.0E-1"},
        {"DATA:WIDTH 2", ":WFMP:CH2:YMU?", "7.8125E-5"},
        {"", "WFMPRE:CH2:YOFF?", "9.6E3"},
        {":HORIZONTAL:MAIN:SCALE 1e-6", "WFMPRE:CH2:XINCR?", "2.0E-8"},
        {"", "WFMPRE:CH2:XZERO?", "-9.98E-6"},
        {"", "WFMPRE:CH2:NR_PT?", "1000"},
        {"", "WFMPRE:CH2:PT_OFF?", "500"},
        {":HORIZONTAL:TRIGGER:POSITION 10", "WFMPRE:CH2:PT_OFF?", "100"},
        {":HORIZONTAL:MODE DELAYED;DELAY:SCALE 1e-7;:HORIZONTAL:DELAY:TIME:RUNSAFTER 1e-3", "WFMPRE:CH2:XINCR?", "2.0E-9"},
        {"", "WFMPRE:CH2:XZERO?", "9.99802E-4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ask);
        if (*c.set)
            send(c.set);
        EXPECT_EQ(query(c.ask), c.answer);
    }
    // A point of the record in volts by the preamble is what MEAN says.
    send(":HORIZONTAL:MODE MAIN;TRIGGER:POSITION 50;:ACQUIRE:MODE AVERAGE;NUMAVG 16");
    send("DATA:ENCDG SRIBINARY;SOURCE CH2;START 500;STOP 500");
    drive(2, Signal::dc(0.9));
    sequence(*this);
    for (int width : {1, 2}) {
        SCOPED_TRACE(width);
        send("DATA:WIDTH " + std::to_string(width));
        const std::vector<int> c = codes(query(":CURVE?"), width);
        ASSERT_EQ(c.size(), 1u);
        const double v = (c[0] - number(query("WFMPRE:CH2:YOFF?"))) * number(query("WFMPRE:CH2:YMULT?")) +
                         number(query("WFMPRE:CH2:YZERO?"));
        EXPECT_NEAR(v, value(*this, 2, "MEAN"), width == 1 ? 0.03 : 0.02);
    }
}

TEST_F(Vrx20Bus, TheTriggerFiresOnASignalItCanSee)
{
    struct Case {
        const char* what;
        Signal in;
        const char* setup;
        bool fires;
    };
    Signal narrow = Signal::square(0.4, 1e5, 0.2);
    narrow.duty = 0.1;  // high 1 us of 10 us
    const Case cases[] = {
        {"a level never crosses", Signal::dc(0.2), "", false},
        {"four divisions of sine", Signal::sine(0.4, 1e6), "", true},
        {"the falling slope", Signal::sine(0.4, 1e6), ":TRIGGER:MAIN:EDGE:SLOPE FALL", true},
        {"a fifth of a division", Signal::sine(0.02, 1e6), "", false},
        {"a level above the sine", Signal::sine(0.4, 1e6), ":TRIGGER:MAIN:LEVEL 0.3", false},
        {"a grounded channel", Signal::sine(0.4, 1e6), ":CH1:COUPLING GND", false},
        {"far above the bandwidth", Signal::sine(0.4, 2e9), "", false},
        {"a sine riding on 0.5 V, DC coupled", Signal::sine(0.4, 1e6, 0.5), "", false},
        {"the same, AC coupled trigger", Signal::sine(0.4, 1e6, 0.5), ":TRIGGER:MAIN:EDGE:COUPLING AC", true},
        {"a glitch narrower than the width", narrow,
         ":TRIGGER:MAIN:LEVEL 0.2;TYPE PULSE;PULSE:CLASS GLITCH;GLITCH:WIDTH 2e-6;POLARITY POSITIVE", true},
        {"a glitch wider than the width", narrow,
         ":TRIGGER:MAIN:LEVEL 0.2;TYPE PULSE;PULSE:CLASS GLITCH;GLITCH:WIDTH 0.5e-6;POLARITY POSITIVE", false},
        {"a level held high times out", Signal::dc(0.2),
         ":TRIGGER:MAIN:TYPE PULSE;PULSE:CLASS TIMEOUT;TIMEOUT:TIME 1e-3;POLARITY STAYSHIGH", true},
        {"the mains", Signal::dc(0.2), ":TRIGGER:MAIN:EDGE:SOURCE LINE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        station_setup();
        drive(1, c.in);
        send(":TRIGGER:MAIN:MODE NORMAL;LEVEL 0.0;:CH1:VOLTS 0.1");
        if (*c.setup)
            send(c.setup);
        send(":ACQUIRE:STATE RUN");
        wait_ms(1000);
        EXPECT_EQ(number(query(":ACQUIRE:NUMACQ?")) > 0, c.fires);
        EXPECT_EQ(query("TRIGGER:STATE?"), c.fires ? "TRIGGER" : "READY");
    }
}

TEST_F(Vrx20Bus, ATriggeredRecordCrossesTheLevelAtTheTriggerPoint)
{
    station_setup();
    drive(1, Signal::sine(0.4, 1e6));
    send(":HORIZONTAL:MAIN:SCALE 2e-7;:TRIGGER:MAIN:LEVEL 0.1;:ACQUIRE:MODE AVERAGE;NUMAVG 16");
    send("DATA:ENCDG SRIBINARY;:DATA:SOURCE CH1;START 1;STOP 1000;WIDTH 2");
    for (const char* slope : {"RISE", "FALL"}) {
        SCOPED_TRACE(slope);
        send(std::string(":TRIGGER:MAIN:EDGE:SLOPE ") + slope);
        sequence(*this);
        const std::vector<int> c = codes(query(":CURVE?"), 2);
        ASSERT_EQ(c.size(), 1000u);
        // Point 500 is the trigger: the input is at the level there. The
        // average keeps the wave, so every acquisition was in step.
        EXPECT_NEAR(c[499] / 6400.0 * 0.1, shown(*dut, 1, 0.1), 0.005);
        EXPECT_EQ(c[509] > c[489], std::string(slope) == "RISE");
        EXPECT_NEAR(value(*this, 1, "PK2PK"), path(*dut, 1).gain * 0.4, 0.005);
    }
    // Untriggered, the acquisitions are out of step and their average flattens.
    send(":TRIGGER:MAIN:LEVEL 1.0");
    sequence(*this);
    EXPECT_LT(value(*this, 1, "PK2PK"), 0.3);
}

TEST_F(Vrx20Bus, AcquisitionsSettleAfterAChangeAndFreezeWhenStopped)
{
    station_setup();
    // No trigger: AUTO acquires every 115 ms.
    send(":CH1:VOLTS 0.5;:ACQUIRE:MODE AVERAGE;NUMAVG 16;STOPAFTER RUNSTOP;STATE RUN");
    wait_ms(3000);
    const double before = shown(*dut, 1, 0.0), after = shown(*dut, 1, 1.0);
    EXPECT_NEAR(value(*this, 1, "MEAN"), before, 0.005);
    drive(1, Signal::dc(1.0));
    wait_ms(1);
    EXPECT_NEAR(value(*this, 1, "MEAN"), before, 0.005);
    wait_ms(920);  // eight of the sixteen acquisitions
    EXPECT_NEAR(value(*this, 1, "MEAN"), (before + after) / 2, 0.08);
    wait_ms(1000);
    EXPECT_NEAR(value(*this, 1, "MEAN"), after, 0.005);

    // A single sequence of sixteen ends after them, with 402, and its record stays.
    send("*CLS;:ACQUIRE:STOPAFTER SEQUENCE;STATE RUN; *OPC");
    wait_ms(1830);
    EXPECT_EQ(query("EVQTY?;:ACQUIRE:STATE?"), "0;1");
    wait_ms(20);
    EXPECT_EQ(query("EVENT?").substr(0, 4), "402,");
    EXPECT_EQ(query(":ACQUIRE:NUMACQ?;STATE?"), "16;0");
    const double frozen = value(*this, 1, "MEAN");
    drive(1, Signal::dc(-1.0));
    wait_ms(5000);
    EXPECT_EQ(value(*this, 1, "MEAN"), frozen);
    sequence(*this);
    EXPECT_NEAR(value(*this, 1, "MEAN"), shown(*dut, 1, -1.0), 0.005);
}

TEST_F(Vrx20Bus, TheNvConstantsActOnTheReadings)
{
    station_setup();
    drive(1, Signal::dc(0.3));
    send(":ACQUIRE:MODE AVERAGE;NUMAVG 16");  // 0.1 V/div: setting 7, so offset n = 7
    sequence(*this);
    const double m0 = value(*this, 1, "MEAN");
    const Path p0 = path(*dut, 1);
    send("PASSWORD HARPOON;:WORDCONSTANT:ATOFFSET 4096, 7, 655");
    EXPECT_EQ(query("WORDCONSTANT:ATOFFSET? 4096, 7"), "4096,7,655");
    sequence(*this);
    const double m1 = value(*this, 1, "MEAN");
    EXPECT_NEAR(m1, shown(*dut, 1, 0.3), 0.0005);
    const double shift = p0.offset_div * 0.1;
    EXPECT_NEAR((m1 - shift) / (m0 - shift), 1.0 + 655.0 / 65536.0, 0.002);
    send(":WORDCONSTANT:ATOFFSET 4352, 7, 100");
    sequence(*this);
    EXPECT_NEAR(value(*this, 1, "MEAN"), m1 - 0.01, 0.0005);  // a tenth of a division less offset

    // Behind the closed switch, or without the password, nothing changes.
    const double m2 = value(*this, 1, "MEAN");
    dut->set_nv_protect(true);
    send(":WORDCONSTANT:ATOFFSET 4096, 7, -3000");
    sequence(*this);
    EXPECT_NEAR(value(*this, 1, "MEAN"), m2, 0.0005);
    dut->set_nv_protect(false);
    dut->power_cycle();
    station_setup();
    send(":WORDCONSTANT:ATOFFSET 4096, 7, -3000");
    EXPECT_EQ(query("EVENT?").substr(0, 4), "200,");
    send(":ACQUIRE:MODE AVERAGE;NUMAVG 16");
    sequence(*this);
    EXPECT_NEAR(value(*this, 1, "MEAN"), m2, 0.0005);
}

// The internal calibration corrects every channel at every setting to what
// the stored reference gains say; a cold start takes it all back.
TEST_F(Vrx20Bus, InternalCalibrationBringsTheChannelsWithinTheirLimitsAndColdStartUndoesIt)
{
    auto worst = [&](double* gain_error, double* offset_div) {
        *gain_error = 0;
        *offset_div = 0;
        const vrx20::UnitParams& u = dut->hidden();
        for (int c = 1; c <= 4; ++c) {
            for (int k = 1; k <= vrx20::VDIV_SETTINGS; ++k) {
                const auto i = static_cast<std::size_t>(k - 1);
                const vrx20::Corrections corr = vrx20::corrections(dut->nv(), c, k);
                const ChannelParams& p = u.channel[static_cast<std::size_t>(c - 1)];
                *gain_error = std::max(*gain_error, std::fabs(p.gain[i] * corr.gain - 1.0));
                *offset_div = std::max(*offset_div, std::fabs(p.offset_div[i] - corr.offset_div));
            }
        }
    };
    auto least = [&](double* gain_error, double* offset_div) {
        *gain_error = 1;
        *offset_div = 1;
        for (const ChannelParams& p : dut->hidden().channel) {
            for (std::size_t i = 0; i < p.gain.size(); ++i) {
                *gain_error = std::min(*gain_error, std::fabs(p.gain[i] - 1.0));
                *offset_div = std::min(*offset_div, std::fabs(p.offset_div[i]));
            }
        }
    };
    double g = 0, o = 0;
    station_setup();
    least(&g, &o);
    EXPECT_GE(g, 0.005);  // every setting is off before the calibration
    EXPECT_GE(o, 0.1);
    send("PASSWORD HARPOON;:CALIBRATE INTERNAL; *OPC");
    EXPECT_EQ(query(":BUSY?"), "1");
    wait_ms(7990);
    EXPECT_EQ(query("EVQTY?"), "0");
    wait_ms(20);
    EXPECT_EQ(query("EVENT?").substr(0, 4), "402,");
    EXPECT_EQ(query("EVENT?").substr(0, 4), "548,");
    EXPECT_EQ(query("LONGCONSTANT:AT? 1024"), "1024,548");
    worst(&g, &o);
    // The factory's reference gains are within 0.03 % of the truth; the
    // offsets within 0.002 division and a word's rounding.
    EXPECT_LT(g, 0.0002 + 0.0003 + 1e-4);
    EXPECT_LT(o, 0.0026);

    // Through the bus: a gain from two levels, an offset at none.
    struct Case {
        int channel;
        double volts;
    };
    const Case cases[] = {{1, 0.1}, {2, 2e-3}, {3, 0.02}, {4, 1.0}};
    send(":ACQUIRE:MODE AVERAGE;NUMAVG 16");
    auto measured = [&](const Case& c, double* gain_error, double* offset_div) {
        send(":" + ch(c.channel) + ":VOLTS " + num(c.volts));
        drive(c.channel, Signal::dc(3 * c.volts));
        sequence(*this);
        const double hi = value(*this, c.channel, "MEAN");
        drive(c.channel, Signal::dc(-3 * c.volts));
        sequence(*this);
        const double lo = value(*this, c.channel, "MEAN");
        *gain_error = std::fabs((hi - lo) / (6 * c.volts) - 1.0);
        *offset_div = std::fabs((hi + lo) / 2 / c.volts);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ch(c.channel));
        measured(c, &g, &o);
        EXPECT_LT(g, 0.001);
        EXPECT_LT(o, 0.035);
    }
    send("COLDSTART");
    EXPECT_EQ(query("LONGCONSTANT:AT? 1024"), "1024,547");
    EXPECT_EQ(query("EVENT?").substr(0, 4), "547,");
    for (const Case& c : cases) {
        SCOPED_TRACE(ch(c.channel));
        measured(c, &g, &o);
        EXPECT_GT(g, 0.004);
        EXPECT_GT(o, 0.09);
    }
    worst(&g, &o);
    EXPECT_GE(g, 0.005);
    EXPECT_EQ(query("EVQTY?"), "0");
}

TEST_F(Vrx20Bus, InternalCalibrationTrustsTheStoredReferenceGains)
{
    station_setup();
    send("PASSWORD HARPOON");
    const double x1 = dut->hidden().cvr_gain[2];
    // The reference's X1 gain stored 1 % high: the channels at 100 mV/div
    // and up read 1 % high after the calibration, the others do not.
    send(":FLOATCONST:ATOFFSET 2048, 3, " + num(x1 * 1.01));
    send(":CALIBRATE INTERNAL; *OPC");
    wait_ms(8100);
    EXPECT_EQ(query("EVENT?;EVENT?").substr(0, 4), "402,");
    for (int k : {7, 10, 13}) {
        const vrx20::Corrections corr = vrx20::corrections(dut->nv(), 2, k);
        EXPECT_NEAR(dut->hidden().channel[1].gain[static_cast<std::size_t>(k - 1)] * corr.gain, 1.01, 0.0004) << k;
    }
    const vrx20::Corrections x10 = vrx20::corrections(dut->nv(), 2, 5);
    EXPECT_NEAR(dut->hidden().channel[1].gain[4] * x10.gain, 1.0, 0.0006);

    // An unusable stored gain: the calibration fails and changes nothing.
    send(":FLOATCONST:ATOFFSET 2048, 1, 0.0");
    const auto before = dut->nv().bytes();
    send(":CALIBRATE INTERNAL; *OPC");
    wait_ms(8100);
    EXPECT_EQ(query("EVENT?").substr(0, 4), "402,");
    EXPECT_EQ(query("EVENT?").substr(0, 4), "549,");
    EXPECT_EQ(query("LONGCONSTANT:AT? 1024"), "1024,549");
    auto after = dut->nv().bytes();
    after.erase(after.lower_bound(1024), after.lower_bound(1028));  // the status word only
    auto expected = before;
    expected.erase(expected.lower_bound(1024), expected.lower_bound(1028));
    EXPECT_EQ(after, expected);
}

// The reference as its faults leave it: drifted from the factory's gains,
// each range its own way, or a quarter high; and what the channel reads of
// it follows those true gains through the range REFSELECT chose.
TEST_F(Vrx20Bus, TheReferenceStandsWhereItsFaultsLeaveIt)
{
    const vrx20::UnitParams drawn = vrx20::draw_unit(1, "B010123", *vrx20::find_model("VRX24"));
    struct Case {
        vrx20::ReferenceFaults faults;
        std::array<double, 3> from_factory;  // true / factory gain, X100 X10 X1
    } cases[] = {
        {{1.0, false}, {1.01, 0.99, 1.01}},
        {{-2.0, false}, {0.98, 1.02, 0.98}},
        {{1.0, true}, {1.01 * 1.25, 0.99 * 1.25, 1.01 * 1.25}},
    };
    for (const Case& c : cases) {
        const vrx20::UnitParams u = vrx20::with_reference_faults(drawn, c.faults);
        for (std::size_t r = 0; r < 3; ++r)
            EXPECT_NEAR(u.cvr_gain[r] / drawn.cvr_factory_gain[r], c.from_factory[r], 1e-12) << r;
    }
    // No fault: the drawn reference, within 0.03 % of what the factory stored.
    const vrx20::UnitParams same = vrx20::with_reference_faults(drawn, {});
    EXPECT_EQ(same.cvr_gain, drawn.cvr_gain);

    station_setup();
    send("PASSWORD HARPOON;:CH2:VOLTS 0.1;:ACQUIRE:MODE AVERAGE;NUMAVG 16;:CH2:NOISYGAIN ON");
    drive(2, Signal::dc(0.3));
    sequence(*this);
    const double outside = value(*this, 2, "MEAN");
    // The code that stands for 0.3 V in X1: the channel reads it as it read 0.3 V.
    const double code = 2048 + dut->hidden().cvr_zero_codes + 0.3 * 2048 / (dut->hidden().cvr_gain[2] * 2.5);
    send(":CALIBRATE CVRSETUP;:CALIBRATE:REFSELECT 3;setdac 0, " + std::to_string(std::lround(code)));
    sequence(*this);
    const double inside = value(*this, 2, "MEAN");
    EXPECT_NEAR(inside, outside * vrx20::cvr_volts(dut->hidden(), vrx20::Range::x1, static_cast<int>(std::lround(code))) / 0.3,
                0.0005);
    // The coupling ends it: the input again.
    send(":CH2:COUPLING DC");
    sequence(*this);
    EXPECT_NEAR(value(*this, 2, "MEAN"), outside, 0.0005);
}

// The cursors are on the DUT's screen for the operator to read.
TEST_F(Vrx20Bus, TheCursorsSpanIsOnTheScreen)
{
    station_setup();
    send(":CURSOR:FUNCTION HBARS;:CURSOR:HBARS:POSITION1 3.0e-1;:CURSOR:HBARS:POSITION2 -3.0e-1");
    EXPECT_EQ(world.readout(dut_cursor_span()), std::optional<double>(0.6));
    send(":CURSOR:FUNCTION OFF");
    EXPECT_EQ(world.readout(dut_cursor_span()), std::nullopt);
}

TEST_F(Vrx20Bus, InputsLoadTheWorldAndTheFiftyOhmProtectionTrips)
{
    station_setup();
    const Terminal in1 = Terminal::of("DUT", 1, "CH1");
    drive(1, Signal::dc(1.0, 50.0));  // 1 V behind 50 ohms
    EXPECT_NEAR(world.resolve(in1).offset, 1.0, 1e-4);
    send("CH1:IMPEDANCE FIFTY;VOLTS 0.2");
    const double r = dut->hidden().channel[0].fifty_ohms;
    EXPECT_NEAR(world.resolve(in1).offset, r / (r + 50.0), 1e-9);
    send(":ACQUIRE:MODE AVERAGE;NUMAVG 16");
    sequence(*this);
    EXPECT_NEAR(value(*this, 1, "MEAN"), shown(*dut, 1, r / (r + 50.0)), 0.002);

    // 6 V at the input: the protection opens the 50 ohms after its trip time.
    send(":CH1:VOLTS 2;:ACQUIRE:MODE SAMPLE");
    drive(1, Signal::dc(12.0, 50.0));
    const auto trip = static_cast<Micros>(dut->hidden().channel[0].trip_s * 1000);
    wait_ms(trip - 5);
    EXPECT_EQ(query("CH1:IMPEDANCE?"), "FIFTY");
    EXPECT_EQ(world.event_count(EventKind::overload), 1u);
    wait_ms(10);
    EXPECT_EQ(query("CH1:IMPEDANCE?"), "MEG");
    EXPECT_NEAR(world.resolve(in1).offset, 12.0, 0.01);
    send("CH1:IMPEDANCE FIFTY");
    EXPECT_EQ(query("CH1:IMPEDANCE?"), "FIFTY");
}

TEST_F(Vrx20Bus, TheProbeCompensationOutputIsAThousandHertzSquare)
{
    station_setup();
    ASSERT_TRUE(world.plug(30, 9, 21));
    const vrx20::UnitParams& u = dut->hidden();
    send(":CH1:VOLTS 0.1;OFFSET 0.25;:HORIZONTAL:MAIN:SCALE 2e-4;:TRIGGER:MAIN:LEVEL 0.25");
    send(":ACQUIRE:MODE AVERAGE;NUMAVG 16");
    sequence(*this);
    EXPECT_NEAR(value(*this, 1, "FREQUENCY"), 1000.0, 1.0);
    EXPECT_NEAR(value(*this, 1, "AMPLITUDE", true), path(*dut, 1).gain * u.probe_comp_vpp, 0.002);
    // The top at 10 mV/div, the base far off the screen: the top still measures.
    const double top = u.probe_comp_base + u.probe_comp_vpp;
    send(":CH1:VOLTS 0.01;OFFSET " + num(top));
    sequence(*this);
    EXPECT_NEAR(value(*this, 1, "MAXIMUM"), shown(*dut, 1, top), 0.003);
    EXPECT_EQ(query(":MEASUREMENT:IMMED:TYPE MINIMUM;:MEASUREMENT:IMMED:VALUE?"), "9.9E37");
}

TEST_F(Vrx20Bus, SetLevelGoesToTheMiddleOfTheSignal)
{
    station_setup();
    drive(1, Signal::sine(0.4, 1e6, 0.1));
    send(":HORIZONTAL:MAIN:SCALE 2e-7");
    wait_ms(100);
    send(":TRIGGER:MAIN SETLEVEL");
    EXPECT_EQ(query(":BUSY?"), "1");
    wait_ms(310);
    EXPECT_EQ(query(":BUSY?"), "0");
    EXPECT_NEAR(number(query(":TRIGGER:MAIN:LEVEL?")), shown(*dut, 1, 0.1), 0.02);
    wait_ms(500);
    EXPECT_EQ(query("TRIGGER:STATE?"), "TRIGGER");
}

// The whole chain from seed to bytes, twice: the same seed gives the same
// replies byte for byte, another seed other ones.
TEST(Vrx20Determinism, SameSeedSameBytes)
{
    struct Session : Vrx20Bus {
        void TestBody() override {}
    };
    auto run = [](std::uint32_t seed) {
        Session t;
        t.SetUp();
        vrx20::Config c;
        c.seed = seed;
        t.make(c);
        t.station_setup();
        t.drive(1, Signal::sine(0.4, 1e6));
        t.drive(2, Signal::dc(0.05));
        std::string all;
        for (const char* m : {":HORIZONTAL:MAIN:SCALE 2e-7;:DATA:SOURCE CH1;ENCDG SRIBINARY;WIDTH 2;START 1;STOP 1000",
                              ":CURVE?", ":ACQUIRE:MODE AVERAGE;NUMAVG 16", ":ACQUIRE:NUMACQ?", ":CURVE?",
                              ":MEASUREMENT:IMMED:SOURCE1 CH2;TYPE MEAN;:MEASUREMENT:IMMED:VALUE?",
                              "PASSWORD HARPOON;:CALIBRATE INTERNAL", ":DATA:SOURCE CH2;:CURVE?",
                              ":MEASUREMENT:IMMED:SOURCE1 CH1;TYPE FREQUENCY;:MEASUREMENT:IMMED:VALUE?",
                              "WORDCONSTANT:ATOFFSET? 4096, 23"}) {
            t.send(m);
            all += t.receive() + "|";
            t.wait_ms(4000);
        }
        return all;
    };
    const std::string a = run(1), b = run(1), c = run(2);
    EXPECT_GT(a.size(), 6000u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

}  // namespace
}  // namespace vrx::sim::test
