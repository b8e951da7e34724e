// The pulse parameters of a 2-byte record: a known step's top, base,
// levels, rise time and duration; a record without an edge has no rise
// time; a record on the rail from the simulated VRX24 is no measurement.
#include "proc_fixture.h"

#include <cmath>

#include "dut/rdutlib.h"
#include "procedures/pmeasure.h"

namespace vrx::test {
namespace {

// 1000 points: 100 at the base, a ramp of 10 points, the rest at the top.
std::vector<std::int16_t> step_record()
{
    std::vector<std::int16_t> r(1000, 12800);
    for (int i = 0; i < 100; ++i)
        r[static_cast<std::size_t>(i)] = 0;
    for (int i = 100; i < 110; ++i)
        r[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(1280 * (i - 99));
    return r;
}

TEST(PulseParameters, AKnownStep)
{
    const double y = 1.0 / 6400.0, x = 1e-9;
    struct Case {
        double t_sys;
        double rise;
    } cases[] = {{0.0, 8.0e-9}, {3.0e-9, std::sqrt(64.0e-18 - 9.0e-18)}, {9.0e-9, 0.0}};
    for (const Case& c : cases) {
        std::vector<std::int16_t> r = step_record();
        PulseResult p;
        ASSERT_EQ(pulse_parameters(&r, 128, y, x, &p, 50e-9, c.t_sys), 0) << current_error_text();
        EXPECT_DOUBLE_EQ(p.top, 2.0);
        EXPECT_DOUBLE_EQ(p.base, 0.0);
        EXPECT_DOUBLE_EQ(p.level10, 0.2);
        EXPECT_DOUBLE_EQ(p.level90, 1.8);
        // 10 % at point 100, 90 % reached after point 107: 7 points of a
        // ramp of 1280 counts a point over 8/7 of the 10..90 % span.
        EXPECT_NEAR(p.rise, c.rise, 1e-18);
        EXPECT_NEAR(p.duration, 900e-9, 1e-18);
        EXPECT_DOUBLE_EQ(p.overshoot, 0.0);
        // The window opens at the first point near the top, where the
        // three-point mean still holds the edge's last point.
        EXPECT_NEAR(p.undershoot, (12800.0 - 12373.0) / 12800.0 * 100.0, 1e-12);
    }
}

TEST(PulseParameters, NoEdgeNoRiseTime)
{
    for (std::int16_t level : {0, 3000}) {
        std::vector<std::int16_t> r(1000, level);
        PulseResult p;
        EXPECT_EQ(pulse_parameters(&r, 128, 1.0 / 6400.0, 1e-9, &p, 50e-9, 0.0), -1);
        EXPECT_STREQ(current_error_text(), "TESTERROR-> pmeasure: Rise Time Error");
    }
}

// The low-frequency step's flat top, at 0.5 V/div on a 2 V square (1 % is
// 256 counts): measured from the settled level, over the first points
// only, the settled level itself counted.
TEST(FlatTop, FromTheSettledLevelOverTheCursorsPoints)
{
    std::vector<std::int16_t> top(100, 12800);
    top[10] = 12800 + 256;
    top[20] = 12800 - 128;
    top[90] = 12800 + 2560;  // past the points judged
    const std::vector<std::int16_t> below(100, 12700);
    struct Case {
        const char* what;
        const std::vector<std::int16_t>* record;
        int points;
        long kind;
        double percent;
    } cases[] = {
        {"highest", &top, 50, 1, 1.0},
        {"lowest", &top, 50, 2, -0.5},
        {"spread", &top, 50, 3, 1.5},
        {"the whole record", &top, 100, 1, 10.0},
        {"more points than the record", &top, 5000, 3, 10.5},
        {"all below the settled level: its highest is that level", &below, 100, 1, 0.0},
        {"no points: the settled level alone", &top, 0, 3, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(flat_top_percent(*c.record, c.points, 12800, c.kind, 0.5, 2.0), c.percent, 1e-12);
    }
}

class PulseRecord : public ProcedureTest {};

TEST_F(PulseRecord, ARecordOnTheRailIsNoMeasurement)
{
    start_dut();
    ASSERT_EQ(dut_init(), 0) << current_error_text();
    // As the DUT preparation leaves it: 2-byte data least significant byte first.
    ASSERT_NE(DutWrite("DATA:ENCDG SRIBINARY"), -1);
    step_state().current_channel = 1;
    struct Case {
        const char* setup;
        const char* message;
    } cases[] = {
        // The open input far below the screen: every point on the bottom rail.
        {":CH1:VOLTS 0.01;:CH1:OFFSET 1.0", "TESTERROR-> pmeasure: DATA OUT OF RANGE"},
        {":CH1:VOLTS 0.01;:CH1:OFFSET -1.0", "TESTERROR-> pmeasure: DATA OUT OF RANGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        ASSERT_NE(DutWrite(c.setup), -1);
        ASSERT_NE(DutWrite(":DATA:SOURCE CH1;:DATA:START 1;:DATA:STOP 1000"), -1);
        ASSERT_EQ(readDutAcq(10), 0) << current_error_text();
        std::vector<std::int16_t> record;
        ASSERT_EQ(readDutWfm(&record, 2), 0) << current_error_text();
        ASSERT_EQ(record.size(), 1000u);
        PulseResult p;
        EXPECT_EQ(pmeasure(&record, 128, &p, 50e-9, 0.0), -1);
        EXPECT_STREQ(current_error_text(), c.message);
    }
    EXPECT_EQ(sent(":WFMP:CH1:YMU?"), 2);
    EXPECT_EQ(sent(":WFMP:CH1:XIN?"), 2);
}

}  // namespace
}  // namespace vrx::test
