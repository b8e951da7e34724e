// The simulated VRX20's frequency response: the shape of H(f) per model and
// the words that govern it, and through the DUT's own readings, the setdac
// override that holds until the V/div changes, the NV words and the faults.
#include "vrx20_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/devices/vrx20_response.h"

namespace vrx::sim::test {
namespace {

using namespace vrx20;

double db(double x) { return 20.0 * std::log10(x); }

double relative_db(const ResponseParams& p, const ResponseState& st, double hz)
{
    return db(response_gain(p, st, hz) / response_gain(p, st, REFERENCE_HZ));
}

TEST(Vrx20Response, TheRightWordsGiveTheDesignResponseAndAHigherWordLowersIt)
{
    for (const char* name : {"VRX21", "VRX24", "VRX28", "VRX29"}) {
        const ModelInfo model = *find_model(name);
        const DesignPoint dp = design_point(model);
        for (std::uint32_t seed : {1u, 7u, 99u}) {
            SCOPED_TRACE(std::string(name) + " seed " + std::to_string(seed));
            const UnitParams u = draw_unit(seed, "B010123", model);
            for (int c = 0; c < model.channels; ++c) {
                const ResponseParams& p = u.channel[static_cast<std::size_t>(c)].response;
                for (int k = 1; k <= VDIV_SETTINGS; ++k) {
                    const int right = p.hf_word_true[static_cast<std::size_t>(k - 1)];
                    ASSERT_GE(right, 600);
                    ASSERT_LE(right, 3000);
                    ResponseState st{k, right, p.trans_word_true, 0.0, false};
                    EXPECT_NEAR(relative_db(p, st, dp.hz), dp.db, 1e-9);
                    // Left at the initial word the calibration writes, it is
                    // below the design, and at the bandwidth by more than 1 dB.
                    const double at_bw = relative_db(p, st, model.bandwidth_hz);
                    st.hf_word = 4095;
                    EXPECT_LT(relative_db(p, st, dp.hz), dp.db - 0.3);
                    EXPECT_LT(relative_db(p, st, model.bandwidth_hz), at_bw - 1.0);
                    double last = 1e9;
                    for (int d = 0; d <= 4095; d += 273) {
                        st.hf_word = d;
                        const double r = response_gain(p, st, dp.hz);
                        EXPECT_LT(r, last) << d;
                        last = r;
                    }
                }
                // The shared networks.
                EXPECT_EQ(p.hf_word_true[0], p.hf_word_true[2]);
                EXPECT_EQ(p.hf_word_true[12], p.hf_word_true[9]);
                // The transition: flat at its word, off by its DAC elsewhere;
                // DC and the reference untouched either way.
                for (int d : {0, p.trans_word_true, 4095}) {
                    const ResponseState st{7, p.hf_word_true[6], d, 0.0, false};
                    EXPECT_NEAR(response_gain(p, st, 1.0), 1.0, 1e-9);
                    const double r = relative_db(p, st, 1.5e6);
                    if (d == p.trans_word_true)
                        EXPECT_NEAR(r, 0.0, 0.005);
                    else
                        EXPECT_TRUE(d == 0 ? r > 0.05 : r < -0.05) << d << ": " << r;
                }
            }
        }
    }
}

TEST(Vrx20Response, TheBandwidthLimitAndAcCouplingHaveTheirDocumentedShape)
{
    EXPECT_NEAR(db(limit_filter(1.0)), -3.01, 0.01);
    EXPECT_NEAR(limit_filter(0.0), 1.0, 1e-12);
    const UnitParams u = draw_unit(1, "B010123", *find_model("VRX24"));
    const ResponseParams& p = u.channel[0].response;
    const ResponseState flat{7, p.hf_word_true[6], p.trans_word_true, 0.0, false};
    ResponseState limited = flat;
    limited.limit_hz = bandwidth_limit_hz("TWENTY");
    const double corner = 20e6 * p.limit_scale[6];
    EXPECT_NEAR(db(response_gain(p, limited, corner) / response_gain(p, flat, corner)), -3.01, 0.01);
    ResponseState ac = flat;
    ac.ac = true;
    EXPECT_NEAR(response_gain(p, ac, p.ac_corner_hz) / response_gain(p, flat, p.ac_corner_hz), std::sqrt(0.5), 1e-9);
    EXPECT_EQ(bandwidth_limit_hz("FULL"), 0.0);
    EXPECT_EQ(bandwidth_limit_hz("1.5E8"), 150e6);
    EXPECT_EQ(bandwidth_limit_hz("WIDE"), 0.0);
}

// A square through the AC coupling: each edge jumps by the whole swing, the
// level droops by exp(-T/2 / tau) over each half period and keeps a mean of
// 0; the droop of its peak-to-peak gives the corner back.
TEST(Vrx20Response, AnAcCoupledSquareDroopsTowardItsMeanThroughTheCorner)
{
    for (double corner : {5.0, 10.0, 20.0}) {
        SCOPED_TRACE(corner);
        const Signal in = Signal::square(0.5, 25.0);
        const double half = 0.02, tau = 1.0 / (2.0 * M_PI * corner);
        const double top = ac_coupled_square(in, corner, 0.0), end = ac_coupled_square(in, corner, half - 1e-9);
        const double bottom = ac_coupled_square(in, corner, half), after = ac_coupled_square(in, corner, 2 * half - 1e-9);
        EXPECT_NEAR(end / top, std::exp(-half / tau), 1e-6);
        EXPECT_NEAR(end - bottom, 0.5, 1e-6);
        EXPECT_NEAR(after - ac_coupled_square(in, corner, 2 * half), -0.5, 1e-6);
        EXPECT_NEAR(top, -bottom, 1e-9);
        double sum = 0.0;
        for (int i = 0; i < 1000; ++i)
            sum += ac_coupled_square(in, corner, (i + 0.5) * 4e-5);
        EXPECT_NEAR(sum / 1000.0, 0.0, 1e-3);
        // The AC-coupling verification's arithmetic on the two peak-to-peaks.
        const double p_ac = top - bottom, l = std::log((0.5 - p_ac / 2.0) / (p_ac / 2.0));
        EXPECT_NEAR(-l / (2.0 * M_PI * half), corner, 1e-6);
    }
}

// The slower parts of a square's step: the transition band dips the top by
// about half its gamma some 0.2 / f_t after the rising edge and is gone a
// few microseconds later, nothing at the right word; a miscompensated
// stage's share dies away in its time constant; the falling edge mirrors
// the rising one, and a DC level or a sine has none of it.
TEST(Vrx20Response, TheTransitionWordAndAMiscompensationShapeTheFlatTop)
{
    const UnitParams u = draw_unit(1, "B010123", *find_model("VRX24"));
    const ResponseParams& p = u.channel[0].response;
    Signal square = Signal::square(2.0, 100.0, 1.0);
    square.shape = Shape::edge;
    const double peak = 1.2 / (2.0 * M_PI * p.transition_hz);
    struct Case {
        const char* what;
        int trans_word;
        double lf_share;
        double at, expected, tolerance;  // volts on the 2 V square at `at` after its rising edge
    } cases[] = {
        {"right word", p.trans_word_true, 0.0, peak, 0.0, 1e-12},
        {"word 800 up: its dip", p.trans_word_true + 800, 0.0, peak,
         -2.0 * 0.546 * p.gamma1 * 800.0 / 4095.0, 2e-3},
        {"word 800 up: gone", p.trans_word_true + 800, 0.0, 5e-6, 0.0, 1e-6},
        {"miscompensated: at the edge", p.trans_word_true, 0.04, 1e-9, 2.0 * 0.04, 1e-4},
        {"miscompensated: one tau on", p.trans_word_true, 0.04, 20e-6, 2.0 * 0.04 / M_E, 1e-4},
        {"miscompensated: after the falling edge", p.trans_word_true, 0.04, 5e-3 + 1e-9, -2.0 * 0.04, 1e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResponseParams q = p;
        q.lf_share = c.lf_share;
        const StepShape sh = step_shape(q, ResponseState{7, p.hf_word_true[6], c.trans_word, 0.0, false});
        EXPECT_NEAR(step_tail(square, sh, c.at), c.expected, c.tolerance);
    }
    ResponseParams q = p;
    q.lf_share = 0.04;
    const StepShape sh = step_shape(q, ResponseState{7, p.hf_word_true[6], p.trans_word_true + 800, 0.0, false});
    EXPECT_EQ(step_tail(Signal::dc(1.0), sh, 1e-6), 0.0);
    EXPECT_EQ(step_tail(Signal::sine(2.0, 100.0), sh, 1e-6), 0.0);
}

// The AC RMS of channel 1 (its RMS without its mean), the sine on it at
// hz (0: what it has), in an average of 16.
double rms(Vrx20Bus& t, double hz)
{
    if (hz > 0.0)
        t.drive(1, Signal::sine(0.6, hz));
    t.send(":ACQUIRE:STOPAFTER SEQUENCE;:ACQUIRE:STATE RUN");
    for (int i = 0; i < 10000 && t.dut->settings().text("ACQUIRE:STATE") != "STOP"; ++i)
        t.wait_ms(50);
    auto value = [&](const char* type) {
        return std::strtod(t.query(std::string(":MEASUREMENT:METHOD MINMAX;:MEASUREMENT:IMMED:SOURCE1 CH1;TYPE ") +
                                   type + ";:MEASUREMENT:IMMED:VALUE?")
                               .c_str(),
                           nullptr);
    };
    const double r = value("RMS"), m = value("MEAN");
    return std::sqrt(std::fabs(r * r - m * m));
}

class Vrx20ResponseBus : public Vrx20Bus {
protected:
    void setup()
    {
        station_setup();
        send(":PASSWORD HARPOON");
        send(":CH1:VOLTS 0.1;:HORIZONTAL:MAIN:SCALE 2.0e-8;:ACQUIRE:MODE AVERAGE;NUMAVG 16");
        send(":TRIGGER:MAIN:EDGE:SOURCE CH1;:TRIGGER:MAIN:LEVEL 0.0");
    }
    double hidden_db(double hz, int word)
    {
        const ResponseParams& p = dut->hidden().channel[0].response;
        const ResponseState st{7, word, stored_trans_word(dut->nv(), 1), 0.0, false};
        return relative_db(p, st, hz);
    }
};

TEST_F(Vrx20ResponseBus, ReadingsFollowTheOverrideUntilTheVdivChangesThenTheNvWord)
{
    setup();
    const int stored = stored_hf_word(dut->nv(), 1, 7);
    EXPECT_EQ(stored, dut->hidden().channel[0].response.hf_word_true[6]);  // a new unit's
    const double ref = rms(*this, REFERENCE_HZ);
    EXPECT_NEAR(db(rms(*this, 200e6) / ref), hidden_db(200e6, stored), 0.03);
    send("setdac 41, 4095");
    const double low = rms(*this, 200e6);
    EXPECT_NEAR(db(low / ref), hidden_db(200e6, 4095), 0.03);
    EXPECT_LT(db(low / ref), -3.0);
    // Another setting and back: the NV word governs again.
    send(":CH1:VOLTS 0.2");
    send(":CH1:VOLTS 0.1");
    EXPECT_FALSE(dut->dac_override(HF_DAC_BASE + 1).has_value());
    EXPECT_NEAR(db(rms(*this, 200e6) / ref), hidden_db(200e6, stored), 0.03);
    // A word written to NV is the one in force.
    send(":PASSWORD HARPOON;WORDCONSTANT:ATOFFSET 12288, 7, 0");
    EXPECT_NEAR(db(rms(*this, 200e6) / ref), hidden_db(200e6, 0), 0.03);
}

TEST_F(Vrx20ResponseBus, AnEdgeRisesInTheChannelsTimeAndOvershootsAsTheWordSays)
{
    setup();
    Signal edge = Signal::square(0.6, 1e6);
    edge.shape = Shape::edge;
    edge.rise = 50e-12;
    drive(1, edge);
    const int right = dut->hidden().channel[0].response.hf_word_true[6];
    struct Case {
        int word;
        double overshoot_low, overshoot_high;
    } cases[] = {{right, 0.02, 0.07}, {4095, 0.0, 0.01}, {0, 0.12, 0.4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        send("setdac 41, " + std::to_string(c.word));
        // The settled levels, where the points are too far apart to show the edge.
        send(":HORIZONTAL:MAIN:SCALE 1.0e-7");
        (void)rms(*this, 0.0);
        const Record flat = dut->record(1);
        double high = 0, low = 0;
        int nh = 0, nl = 0;
        for (std::size_t i = 0; i < flat.codes.size(); ++i) {
            const double v = flat.volts(i);
            (v > flat.offset ? high : low) += v;
            ++(v > flat.offset ? nh : nl);
        }
        high /= nh;
        low /= nl;
        send(":HORIZONTAL:MAIN:SCALE 1.0e-9");
        (void)rms(*this, 0.0);
        const Record r = dut->record(1);
        double top = -1e9;
        double t10 = -1, t90 = -1;
        for (std::size_t i = 0; i < r.codes.size(); ++i) {
            const double v = r.volts(i);
            top = std::max(top, v);
            if (t10 < 0 && v > low + 0.1 * (high - low))
                t10 = r.time(i);
            if (t90 < 0 && v > low + 0.9 * (high - low))
                t90 = r.time(i);
        }
        const double overshoot = (top - high) / (high - low);
        EXPECT_GE(overshoot, c.overshoot_low);
        EXPECT_LE(overshoot, c.overshoot_high);
        if (c.word == right) {
            const ResponseState st{7, right, stored_trans_word(dut->nv(), 1), 0.0, false};
            EXPECT_NEAR(t90 - t10, 0.35 / bandwidth_3db(dut->hidden().channel[0].response, st), 0.2e-9);
        }
    }
}

TEST_F(Vrx20ResponseBus, FaultKnobsDeadInputsNoiseAndAnUnreachableTarget)
{
    Config dead;
    dead.dead = 1;
    make(dead);
    setup();
    EXPECT_LT(rms(*this, REFERENCE_HZ), 0.01);

    Config unreachable;
    unreachable.hf_unreachable = 1;
    make(unreachable);
    setup();
    send("setdac 41, 0");
    EXPECT_LT(hidden_db(200e6, 0), design_point(*find_model("VRX24")).db - 0.3);
    const double ref = rms(*this, REFERENCE_HZ);
    EXPECT_NEAR(db(rms(*this, 200e6) / ref), hidden_db(200e6, 0), 0.03);

    Config noisy;
    noisy.noisy = 1;
    make(noisy);
    setup();
    const std::string r = query(":MEASUREMENT:IMMED:SOURCE1 CH1;TYPE RMS;:MEASUREMENT:IMMED:VALUE?");
    EXPECT_EQ(r, "9.9E37");  // off the screen with no signal at all
}

}  // namespace
}  // namespace vrx::sim::test
