// The trigger board's PMS circuits of the simulated VRX20: the status bits
// against the frequency the trigger receives and each trigger's threshold,
// the mode words that enable them, the acquisitions a holding trigger slows,
// the knobs of a slow circuit and of a faulty status word.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sim/devices/vrx20_pms.h"
#include "vrx20_fixture.h"

namespace vrx::sim::test {
namespace {

double number(const std::string& reply) { return std::strtod(reply.c_str(), nullptr); }

class Pms : public Vrx20Bus {
protected:
    void SetUp() override
    {
        Vrx20Bus::SetUp();
        prepare();
    }
    void prepare()
    {
        station_setup();
        send(":CH1:IMPEDANCE FIFTY;:CH1:VOLTS 0.1;:TRIGGER:MAIN:MODE NORMAL;LEVEL 0.0;:HORIZONTAL:MAIN:SCALE 1e-9");
    }
    void mode_words(int main1, int main2, int delay)
    {
        for (auto [address, word] : {std::pair{"0xC00000", main1}, std::pair{"0xC00002", main2},
                                     std::pair{"0xC00004", delay}}) {
            send(std::string("ADDRESS ") + address);
            send("WORD " + std::to_string(word));
        }
    }
    // How many of ten readings of the status word have `mask`.
    int readings_set(int mask)
    {
        int set = 0;
        for (int i = 0; i < 10; ++i) {
            send("ADDRESS 0xC00010");
            const std::string w = query("WORD?");
            set += (std::atoi(w.c_str()) & mask) != 0;
            wait_ms(50);
        }
        return set;
    }
    double threshold(vrx20::PmsTrigger t) const { return dut->hidden().pms.threshold_hz[static_cast<std::size_t>(t)]; }
    // Acquisitions a second over five seconds of free running.
    double rate()
    {
        send(":ACQUIRE:STOPAFTER RUNSTOP;STATE RUN");
        wait_ms(100);
        const double c1 = number(query(":ACQUIRE:NUMACQ?"));
        wait_ms(5000);
        send(":ACQUIRE:STATE STOP");
        return (number(query(":ACQUIRE:NUMACQ?")) - c1) / 5.0;
    }
};

// Each bit is set below its trigger's threshold and clear above it, and
// only while the mode words have that trigger in PMS mode.
TEST_F(Pms, EachStatusBitFollowsTheFrequencyAgainstItsTriggersThreshold)
{
    struct Case {
        const char* what;
        int main1, main2, delay;
        vrx20::PmsTrigger trigger;
        double offset_hz;
        int main_set, delay_set;  // readings of ten with each bit
    };
    const Case cases[] = {
        {"main, 3 MHz below", 256, 256, 0, vrx20::PMS_MAIN, -3e6, 10, 0},
        {"main, 3 MHz above", 256, 256, 0, vrx20::PMS_MAIN, 3e6, 0, 0},
        {"main needs both of its words", 256, 0, 0, vrx20::PMS_MAIN, -3e6, 0, 0},
        {"delayed, 3 MHz below", 0, 0, 256, vrx20::PMS_DELAY, -3e6, 0, 10},
        {"delayed, 3 MHz above", 256, 256, 256, vrx20::PMS_DELAY, 3e6, -1, 0},
        {"no PMS bit in the words", 255, 255, 255, vrx20::PMS_MAIN, -3e6, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mode_words(c.main1, c.main2, c.delay);
        drive(1, Signal::sine(1.0, threshold(c.trigger) + c.offset_hz, 0.0, 50.0));
        if (c.main_set >= 0) {
            EXPECT_EQ(readings_set(vrx20::PMS_MAIN_BIT), c.main_set);
        }
        EXPECT_EQ(readings_set(vrx20::PMS_DELAY_BIT), c.delay_set);
    }
    // Within the band about the threshold a bit comes and goes.
    mode_words(256, 256, 0);
    drive(1, Signal::sine(1.0, threshold(vrx20::PMS_MAIN), 0.0, 50.0));
    int total = 0;
    for (int i = 0; i < 5; ++i)
        total += readings_set(vrx20::PMS_MAIN_BIT);
    EXPECT_GT(total, 5);
    EXPECT_LT(total, 45);
    // *RST takes the board out of PMS mode.
    drive(1, Signal::sine(1.0, threshold(vrx20::PMS_MAIN) - 3e6, 0.0, 50.0));
    send("*RST");
    wait_ms(1000);
    EXPECT_EQ(readings_set(vrx20::PMS_MAIN_BIT), 0);
}

// A trigger that holds off below its threshold lets acquisitions come eight
// times slower; out of PMS mode the pace is the trigger's own.
TEST_F(Pms, AHoldingTriggerSlowsTheAcquisitions)
{
    drive(1, Signal::sine(1.0, threshold(vrx20::PMS_MAIN) - 5e6, 0.0, 50.0));
    const double free_running = rate();
    EXPECT_GT(free_running, 50.0);
    mode_words(256, 256, 0);
    const double holding = rate();
    EXPECT_NEAR(holding, free_running / vrx20::PMS_HOLDOFF_FACTOR, 1.0);
    drive(1, Signal::sine(1.0, threshold(vrx20::PMS_MAIN) + 5e6, 0.0, 50.0));
    EXPECT_NEAR(rate(), free_running, 1.0);
}

TEST_F(Pms, TheStatusWordIsReadOnly)
{
    send("ADDRESS 0xC00010");
    send("WORD 3");
    EXPECT_NE(number(query("*ESR?")), 0.0);
    EXPECT_EQ(readings_set(3), 0);
}

// The knobs: a slow circuit (its thresholds low, its jitter there larger
// by the square of how slow), and a status word stuck or garbled.
TEST_F(Pms, TheKnobsOfASlowCircuitAndOfAFaultyStatusWord)
{
    const vrx20::PmsParams sound = dut->hidden().pms;
    vrx20::Config slow;
    slow.pms_low_percent = 50.0;
    make(slow);
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_NEAR(dut->hidden().pms.threshold_hz[t], sound.threshold_hz[t] * 0.5, 1.0);
        EXPECT_NEAR(dut->hidden().pms.jitter_ps[t], sound.jitter_ps[t] * 4.0, 1e-9);
    }
    struct Case {
        vrx20::PmsStatusFault fault;
        const char* reply;
    };
    for (const Case& c : {Case{vrx20::PmsStatusFault::set, "3"}, Case{vrx20::PmsStatusFault::clear, "0"},
                          Case{vrx20::PmsStatusFault::garbled, "#?3"}}) {
        vrx20::Config config;
        config.pms_status = c.fault;
        make(config);
        prepare();
        mode_words(256, 256, 256);
        // Below both thresholds: a sound word would read 3.
        drive(1, Signal::sine(1.0, 10e6, 0.0, 50.0));
        send("ADDRESS 0xC00010");
        EXPECT_EQ(query("WORD?"), c.reply);
    }
}

}  // namespace
}  // namespace vrx::sim::test
