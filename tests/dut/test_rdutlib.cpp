// The DUT measurement library on the simulated VRX24: acquisitions with
// their retry, immediate measurements, records and their blocks, the
// crossings, the constants and the DUT clock, and each way a DUT's answer
// can be wrong (the DUT's fault knobs).
#include "dut_fixture.h"

#include <cmath>
#include <ctime>

#include "control/cntl_interface.h"
#include "dut/rdutlib.h"

namespace vrx::test {
namespace {

class FlushSrqs : public DutLinkTest {};

TEST_F(FlushSrqs, WaitsOutPendingRequestsAndStopsAFloodAtFifty)
{
    // Each waiting event costs one event query, so the query count equals the flood: 49 are still
    // waited out, while the fiftieth in a row is taken as a failure and ends the loop.
    struct Case {
        const char* knobs;
        int rc;
        const char* message;
        int queries;  // event queries made
    } cases[] = {
        {"", 0, "", 0},
        {"spurious_ms=0 flood=3", 0, "", 3},
        {"spurious_ms=0 flood=49", 0, "", 49},
        {"spurious_ms=0 flood=500", -1, "TESTERROR-> (flushSrqs): GPIB COMM FAILURE", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        TearDown();
        SetUp();
        start(std::string("device 1 1 vrx20 ") + c.knobs + "\n");
        // Announced before the events are enabled, because an unannounced DutWrite() would drain
        // the flood itself and flushSrqs() would make fewer queries than the row expects.
        ASSERT_EQ(DutSrqOK(), 0);
        ASSERT_EQ(DutWrite("DESE 255;*ESE 255;*SRE 32"), 25);
        // Taken after the link is open, since the opening makes event queries of its own that must
        // not be counted.
        const int before = sent("EVENT?");
        const Micros began = now();
        EXPECT_EQ(flushSrqs(), c.rc);
        EXPECT_EQ(sent("EVENT?") - before, c.queries);
        if (c.rc == 0) {
            // The wait that saw none took its whole second.
            EXPECT_GE(now() - began, 1'000'000);
        } else {
            EXPECT_STREQ(current_error_text(), c.message);
        }
        (void)DutSrqNOK();
    }
}

TEST_F(FlushSrqs, AFailingWaitIsPassedOn)
{
    start();
    ASSERT_EQ(DutSrqOK(), 0);
    // The *OPC at the end of the message gives flushSrqs() a request to find. Muting the DUT
    // afterwards leaves that request without a readable status.
    ASSERT_EQ(DutWrite("DESE 255;*ESE 255;*SRE 32;*OPC"), 30);
    dut()->knobs.mute = true;
    EXPECT_EQ(flushSrqs(), -1);
    // The message is that of the failed wait. flushSrqs() does not replace it with its own GPIB
    // COMM FAILURE, which is kept for the flood.
    EXPECT_STREQ(current_error_text(), "DUT I/O ERROR-> CANNOT READ STRING FROM DUT!");
}

class MeasurementLibrary : public DutLinkTest {
protected:
    // The DUT as the station leaves it before a test: prepared (2-byte data
    // least significant byte first) and initialised.
    void start_dut(const std::string& knobs = "")
    {
        start("device 1 1 vrx20 model=VRX24 " + knobs + "\n");
        // The first write also opens the link. Writes return a length, so success is tested as
        // "not -1" and not as 0.
        ASSERT_NE(DutWrite("DATA:ENCDG SRIBINARY"), -1) << current_error_text();
        ASSERT_EQ(dut_init(), 0) << current_error_text();
    }
    // A DUT whose replies spoil the DUT initialisation: only the link is
    // opened and its events enabled.
    void start_link(const std::string& knobs)
    {
        // A reply without its comma, for example, yields event code 0, and dut_init() would end
        // there with UNEXPECTED EVENT DURING INIT <0>. Headers are switched off here because no
        // initialisation does it.
        start("device 1 1 vrx20 model=VRX24 " + knobs + "\n");
        ASSERT_NE(DutWrite("HEADER OFF;DESE 255;*ESE 255;*SRE 32"), -1) << current_error_text();
    }
};

TEST_F(MeasurementLibrary, TheAcquisitionIsTriedOnceMoreAfterATimeout)
{
    struct Case {
        const char* name;
        const char* before;  // sent first
        int rc;
        const char* message;
        // Each attempt sends both the single sequence setting and the start with *OPC again. The
        // stop is sent only between attempts, which is why it is expected once less.
        int attempts;
        // With a limit of 5 s, the 8 s calibration outlasts the first attempt and ends within the
        // second. In the last row two waits make 10 s, so the lower bound of 12 also demands time
        // spent outside them.
        Micros min_s, max_s;  // how long it took
    } cases[] = {
        {"completes", "", 0, "", 1, 0, 2},
        // The DUT calibrates itself for 8 s: the operation completes within
        // the second attempt.
        {"busy", ":PASSWORD HARPOON;:CALIBRATE INTERNAL", 0, "", 2, 8, 13},
        // Nothing triggers it: both attempts time out.
        {"never", ":TRIGGER:MAIN:MODE NORMAL", -1, "TESTERROR-> readDutAcq: EXPECTED EVENT 402, RECEIVED -1", 2, 12, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        start_dut();
        if (*c.before) {
            ASSERT_NE(DutWrite(c.before), -1);
        }
        const Micros began = now();
        EXPECT_EQ(readDutAcq(5), c.rc);
        const Micros took = now() - began;
        if (c.rc == -1) {
            EXPECT_STREQ(current_error_text(), c.message);
        }
        EXPECT_EQ(sent(":ACQUIRE:STATE RUN; *OPC"), c.attempts);
        EXPECT_EQ(sent(":ACQUIRE:STOPAFTER SEQUENCE"), c.attempts);
        EXPECT_EQ(sent(":ACQUIRE:STATE STOP"), c.attempts - 1);
        EXPECT_GE(took, c.min_s * 1'000'000);
        EXPECT_LE(took, c.max_s * 1'000'000);
        // Holds on the failing row as well: whichever way readDutAcq() ends, its announcement must
        // be closed, or later writes would stop draining.
        EXPECT_FALSE(dut_state().srq_expected);
    }
}

TEST_F(MeasurementLibrary, WhatTheDutAnswersWrongIsReportedInTheRoutinesWords)
{
    struct Case {
        const char* knobs;
        // The result variables live inside the lambdas because only the return value and the
        // message are checked. A wrong event is reported as "readDutAcq():", whereas the timeout
        // of the test above has the TESTERROR-> form; the two texts tell the cases apart.
        std::function<int()> call;
        const char* message;
    } cases[] = {
        // An event reply without its comma holds no event code.
        {"bad_reply=nocomma", [] { return readDutAcq(5); }, "readDutAcq(): EXPECTED EVENT 402, RECEIVED 0"},
        {"pre_opc_event=403", [] { return readDutAcq(5); }, "readDutAcq(): EXPECTED EVENT 402, RECEIVED 403"},
        {"bad_reply=empty",
         [] {
             double v = 0;
             return readDutImmed("MEAN", &v, "CH1", 0);
         },
         "readDutImmed(): NOTHING RETURNED FROM DUT"},
        {"bad_reply=empty",
         [] {
             double v = 0;
             return readDutNum(":CH1:VOLTS?", &v);
         },
         "readDutNum(): NOTHING RETURNED FROM DUT"},
        {"bad_reply=empty",
         [] {
             std::string t;
             return readDutStr("ID?", &t);
         },
         "readDutStr(): NOTHING RETURNED FROM DUT"},
        {"bad_reply=nonnum",
         [] {
             double v = 0;
             return readDutNum(":CH1:VOLTS?", &v);
         },
         "readDutNum(): DUT REPLY IS NOT A NUMBER: ERR"},
        {"bad_reply=nonnum",
         [] {
             std::int16_t v = 0;
             return getLongConst(1024, -1, &v);
         },
         "getLongConst(): DUT REPLY IS NOT A NUMBER: ERR"},
        {"busy_stuck", [] { return busyWait(10, 500); }, "TESTERROR-> (busyWait): STUCK IN 'WAIT FOR NOT BUSY' LOOP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        TearDown();
        SetUp();
        // The spoilt replies are active from the first query on, so the link is opened without the
        // initialisation, which would fail on some of them before the routine under test is
        // reached.
        start_link(c.knobs);
        EXPECT_EQ(c.call(), -1);
        EXPECT_STREQ(current_error_text(), c.message);
    }
}

TEST_F(MeasurementLibrary, ARecordIsItsBlocksPointsAndABadBlockIsNone)
{
    struct Case {
        const char* knobs;
        int width;
        int rc;
    } cases[] = {
        {"", 1, 0},
        {"", 2, 0},
        {"bad_reply=nohash", 1, -1},
        {"bad_reply=short", 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.knobs) + " width " + std::to_string(c.width));
        TearDown();
        SetUp();
        start_dut(c.knobs);
        // readDutWfm() takes only a width and no channel, so the source has to be chosen
        // beforehand.
        ASSERT_NE(DutWrite(":DATA:SOURCE CH1"), -1);
        std::vector<std::int16_t> points;
        EXPECT_EQ(readDutWfm(&points, c.width), c.rc);
        // The two limits below stand for the same height on the screen: a 2-byte point is 256
        // times the 1-byte one, and 25 x 256 = 6400.
        if (c.rc == 0) {
            // DATA:START 1;STOP 500 of the DUT initialisation; an open input
            // sits at the middle of the screen ...
            EXPECT_EQ(points.size(), 500u);
            // ... within a division, its offset error and noise.
            for (std::int16_t p : points)
                EXPECT_LT(std::abs(p), c.width == 1 ? 25 : 6400) << p;
        } else {
            // Both bad blocks give the same message, and the points stay empty, so a caller cannot
            // mistake part of a record for a whole one.
            EXPECT_STREQ(current_error_text(), "readDutWfm(): READ CURVE? DATA ERROR");
            EXPECT_TRUE(points.empty());
        }
        // The width goes out before the curve is read, so it is expected once even where the block
        // turns out bad.
        EXPECT_EQ(sent("DATA:WIDTH " + std::to_string(c.width)), 1);
    }
}

TEST(CurveBlocks, TheHeaderMustComeFirstAndTheDataInFull)
{
    // After the # comes one digit telling how many length digits follow, then the length in bytes,
    // then the data. "#14" thus announces 4 bytes, which are 2 points at width 2. Points are
    // signed with the low byte first: 01 02 gives 0x0201, 00 80 gives -32768, and a single FF
    // gives -1.
    struct Case {
        // A std::string because the data may hold zero bytes. The row with 00 80 states its length
        // of 7, three for the header and four for the data, since a plain literal would end at the
        // zero.
        std::string reply;
        // count is in points, so the header must announce count x width bytes. "#12" is refused
        // for 3 points even though three bytes follow it.
        int count, width;
        bool ok;
        std::vector<std::int16_t> points;
    } cases[] = {
        {std::string("#13") + "\x01\xFF\x80" + "\n", 3, 1, true, {1, -1, -128}},
        {std::string("#14") + "\x01\x02\xFF\x7F" + "\n", 2, 2, true, {0x0201, 0x7FFF}},
        {std::string("#14\x00\x80\xFF\xFF", 7), 2, 2, true, {-32768, -1}},
        {std::string("  :CURVE #13") + "abc", 3, 1, true, {'a', 'b', 'c'}},
        {std::string("#13") + "ab", 3, 1, false, {}},          // cut short
        {std::string("#12") + "abc", 3, 1, false, {}},         // says it is shorter
        {std::string("#03") + "abc", 3, 1, false, {}},         // no length digits
        {std::string(20, ' ') + "#13abc", 3, 1, false, {}},    // header too far in
        {"13abc", 3, 1, false, {}},
        {"", 1, 1, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::int16_t> points;
        // A refused reply must also leave the points empty.
        EXPECT_EQ(decode_curve(c.reply, c.count, c.width, &points), c.ok) << c.reply;
        EXPECT_EQ(points, c.points) << c.reply;
    }
}

TEST(Crossings, TheFirstCrossingAfterTheSignalWasBeyondTheHysteresis)
{
    // A rising search first looks for a point below the level by more than the hysteresis, a
    // falling one for a point above it. In the falling row with 60 and 70 the first such point is
    // 0, so the search starts at 0 + 5 = 5 and finds -10 there; 70 at point 1 does not move the
    // start.
    struct Case {
        std::vector<std::int16_t> points;
        double level;
        int slope;
        // -1 means no crossing. In the row with four points the search would start at 1 + 5 = 6,
        // past the end, so the 10 right after the dip is not accepted.
        int index;
    } cases[] = {
        // Never below level - h: the search starts at point 0.
        {{10, 20, 30}, 0, 1, 0},
        // Below level - h at 1: the search starts 5 points after it.
        {{0, -60, 10, 10, 10, 10, 10, 10, 10}, 0, 1, 6},
        {{0, -60, 10, 10}, 0, 1, -1},
        {{60, 70, -10, -10, -10, -10, -10, -10}, 0, -1, 5},
        {{-10, -20}, 0, -1, 0},
        {{-10, -20}, 0, 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crossing_index(c.points, c.level, c.slope, CROSS_HYSTERESIS_1), c.index);
}

TEST_F(MeasurementLibrary, ACrossingsTimeCountsFromTheTriggerOnTheChosenTimeBase)
{
    start_dut();
    // The two scales differ so that a result computed on the wrong time base cannot pass.
    ASSERT_NE(DutWrite(":HORIZONTAL:MAIN:SCALE 1.0E-6;:HORIZONTAL:DELAY:SCALE 2.0E-7"), -1);
    double t = 0;
    // Every point of an open input is above a level far below: the first
    // point crosses it.
    ASSERT_EQ(readDutCross("CH1", 1000, 101, 600, -100.0, 1, 1, "MAIN", &t), 0) << current_error_text();
    // Index 0 of this partial record is point 101 of 1000, so the start must be added before
    // scaling. The trigger sits at the middle of the record and the screen is 20 divisions wide:
    // (0.101 - 0.5) x 1.0e-6 x 20 = -7.98e-6 s, negative because it lies before the trigger.
    EXPECT_NEAR(t, (101.0 / 1000.0 - 0.5) * 1.0e-6 * 20.0, 1e-15);
    ASSERT_EQ(readDutCross("CH1", 1000, 101, 600, -100.0, 1, 1, "DELAYED", &t), 0) << current_error_text();
    EXPECT_NEAR(t, (101.0 / 1000.0 - 0.5) * 2.0e-7 * 20.0, 1e-15);
    // Counted before the calls below, which set other limits. Each of the two calls so far has
    // sent its own start and stop.
    EXPECT_EQ(sent(":DATA:START 101"), 2);
    EXPECT_EQ(sent(":DATA:STOP 600"), 2);
    // Slope 0 asks for a falling crossing. The signal stays above -100, so there is none, and the
    // next call fails the other way round with a level the signal never reaches.
    EXPECT_EQ(readDutCross("CH1", 1000, 1, 500, -100.0, 0, 1, "MAIN", &t), -1);
    EXPECT_STREQ(current_error_text(), "readDutCross(): NEGATIVE CROSSING NOT FOUND");
    EXPECT_EQ(readDutCross("CH1", 1000, 1, 500, 20000.0, 1, 2, "MAIN", &t), -1);
    EXPECT_STREQ(current_error_text(), "readDutCross(): POSITIVE CROSSING NOT FOUND");
    std::int16_t point = 0;
    // Points are counted from 0, so the last one in a record of 500 is 499.
    EXPECT_EQ(readDutPoint("CH1", 500, 1, &point), -1);
    EXPECT_STREQ(current_error_text(), "readDutPoint(): POINT 500 IS NOT IN THE RECORD OF 500 POINTS");
}

TEST_F(MeasurementLibrary, ConstantsAreWrittenAndReadBackByTheLastFieldOfTheReply)
{
    start_dut();
    ASSERT_NE(DutWrite(":PASSWORD HARPOON"), -1);
    // An offset of -1 means none: the message takes the AT form with address and value only. Any
    // other offset used here gives ATOFFSET with the offset between them, and the read functions
    // follow the same rule.
    ASSERT_EQ(setWordConst(8192, -1, -2), 0);
    ASSERT_EQ(setLongConst(8200, 3, 549), 0);
    ASSERT_EQ(setFloatConst(8300, 2, 1.2345e-3), 0);
    std::int16_t w = 0, l = 0;
    double f = 0;
    ASSERT_EQ(getWordConst(8192, -1, &w), 0);
    // The reply of an offset query is three numbers: address, offset, value.
    ASSERT_EQ(getLongConst(8200, 3, &l), 0);
    ASSERT_EQ(getFloatConst(8300, 2, &f), 0);
    EXPECT_EQ(w, -2);
    EXPECT_EQ(l, 549);
    // The value went out as the text 0.0012345, so an exact match after reading it back shows that
    // no digit was lost on the way.
    EXPECT_DOUBLE_EQ(f, 1.2345e-3);
    for (const char* m : {"WORDCONSTANT:AT 8192, -2", "LONGCONSTANT:ATOFFSET 8200, 3, 549",
                          "FLOATCONST:ATOFFSET 8300, 2, 0.0012345", "LONGCONSTANT:ATOFFSET? 8200, 3"})
        EXPECT_EQ(sent(m), 1) << m;
    ASSERT_EQ(setDac(1, 2048), 0);
    // Looked up in the simulated DUT itself, so the check does not depend on another library
    // routine reading it back.
    EXPECT_EQ(dut()->dac_override(1), 2048);
}

TEST_F(MeasurementLibrary, TheDutsClockIsSetFromThePcsLocalTime)
{
    start_dut();
    // Taken from the station clock and not the PC's real one, since the time the DUT is given must
    // agree with the simulated time.
    const std::time_t now = station_clock().time_of_day();
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[48], time[48];
    // std::tm counts years from 1900 and months from 0, hence the two corrections.
    std::snprintf(date, sizeof date, "DATE \"%04d-%02d-%02d\"", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::snprintf(time, sizeof time, "TIME \"%02d:%02d:%02d\"", tm.tm_hour, tm.tm_min, tm.tm_sec);
    ASSERT_EQ(setDutDateTime(), 0) << current_error_text();
    EXPECT_EQ(sent(date), 1) << date;
    EXPECT_EQ(sent(time), 1) << time;
    std::string reply;
    ASSERT_EQ(readDutStr("DATE?", &reply), 0);
    // The reply carries quotes: the opening one is skipped and the next 10 characters, the length
    // of YYYY-MM-DD, are looked for in the command that was sent.
    EXPECT_NE(std::string(date).find(reply.substr(reply.find_first_not_of('"'), 10)), std::string::npos) << reply;
}

TEST_F(MeasurementLibrary, ImmediateMeasurementsRatesAndVolts)
{
    start_dut();
    // Starts well outside the limit tested below, so a measurement that never wrote its result
    // would fail.
    double mean = 1.0;
    // The last argument chooses the method: 1 gives HISTOGRAM here, and the 0 passed to
    // readDutSeq() gives MINMAX.
    ASSERT_EQ(readDutImmed("MEAN", &mean, "CH1", 1), 0) << current_error_text();
    EXPECT_LT(std::fabs(mean), 0.05);
    EXPECT_EQ(sent(":MEASUREMENT:METHOD HISTOGRAM"), 1);
    ASSERT_EQ(readDutSeq("MEAN", &mean, "CH1", 0, 10), 0) << current_error_text();
    EXPECT_EQ(sent(":MEASUREMENT:METHOD MINMAX"), 1);
    // One in total, and it belongs to readDutSeq(), which acquires before it measures.
    // readDutImmed() measures what the DUT already has.
    EXPECT_EQ(sent(":ACQUIRE:STOPAFTER SEQUENCE"), 1);
    double rate = -1;
    // An interval of 50 is too short for a rate. The result is set to 0 and counted as success,
    // without asking the DUT for its acquisition count.
    ASSERT_EQ(acqRate(50, &rate), 0);
    EXPECT_EQ(rate, 0.0);
    EXPECT_EQ(sent(":ACQUIRE:NUMACQ?"), 0);
    // readDutSeq() has left the DUT stopping after a single sequence. It has to run freely again,
    // or the count would not grow during the interval.
    ASSERT_NE(DutWrite(":ACQUIRE:STOPAFTER RUNSTOP;:ACQUIRE:STATE RUN"), -1);
    ASSERT_EQ(acqRate(1000, &rate), 0) << current_error_text();
    EXPECT_GT(rate, 1.0);
    ASSERT_NE(DutWrite(":CH1:VOLTS 0.2;:CH1:OFFSET 0.1"), -1);
    // curveToVolts() replaces the curve value by the volts in the same variable, so it is loaded
    // anew for each width. A 1-byte point is 0.04 of a division: 25 x 0.04 x 0.2 + 0.1 = 0.3 V. At
    // width 2 the factor is 256 times smaller, so 6400 gives the same 0.3 V.
    double v = 25.0;
    ASSERT_EQ(curveToVolts("CH1", 1, &v), 0);
    EXPECT_NEAR(v, 25.0 * 0.2 * 0.04 + 0.1, 1e-12);
    v = 6400.0;
    ASSERT_EQ(curveToVolts("CH1", 2, &v), 0);
    EXPECT_NEAR(v, 6400.0 * 0.2 * 0.00015625 + 0.1, 1e-12);
    ASSERT_EQ(busyWait(0, 100), 0);
}

class ForcedAcquisition : public MeasurementLibrary {
protected:
    void TearDown() override
    {
        // Placed in TearDown() because that also runs after a failed ASSERT, so an opened control
        // never reaches the next test. It goes before the base class takes the station down.
        cntl_release();
        MeasurementLibrary::TearDown();
    }
};

TEST_F(ForcedAcquisition, AStepsForceControlForcesThatManyTriggersInstead)
{
    start_dut();
    const auto path = root_ / "force.con";
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // it is opened for reading below.
    std::ofstream(path) << "control ( identify ( version \"$Revision: 1.1 $\" )\n"
                           "sequence = PV ( t = spc )\n"
                           "test = t ( section = s (\n"
                           "  step = 10 ( variable = FORCE_CONTROL ( value 3 ) )\n"
                           "  step = 20 ( variable = FORCE_CONTROL ( value 0 ) )\n"
                           "  step = 30 ( name \"plain\" ) ) ) )\n";
    ASSERT_EQ(cntl_open_stream(std::fopen(path.c_str(), "rb"), path.string(), "VRX24"), 0) << current_error_text();
    ASSERT_EQ(CntlBegin("t"), 0) << current_error_text();
    StepSpec spec{};
    // Makes step 10 the current one. readDutAcq() is not told about the step; it finds the
    // control's current step by itself.
    ASSERT_NE(CntlFirstStep("s", &spec), nullptr) << current_error_text();
    // One row per step, in file order. A FORCE_CONTROL of 0 still replaces the acquisition, so
    // step 20 sends neither a trigger nor a start. Only step 30, which has no such variable,
    // acquires normally.
    struct Case {
        int forced;
        int acquisitions;
    } cases[] = {{3, 0}, {0, 0}, {0, 1}};
    for (const Case& c : cases) {
        const int forced = sent(":TRIGGER FORCE"), acquired = sent(":ACQUIRE:STATE RUN; *OPC");
        const Micros began = now();
        EXPECT_EQ(readDutAcq(10), 0) << current_error_text();
        EXPECT_EQ(sent(":TRIGGER FORCE") - forced, c.forced);
        EXPECT_EQ(sent(":ACQUIRE:STATE RUN; *OPC") - acquired, c.acquisitions);
        if (c.forced) {
            // The triggers must be spaced at least 100 ms apart on average: three of them take
            // 300,000 us or more.
            EXPECT_GE(now() - began, c.forced * 100'000);
        }
        (void)CntlNextStep(&spec);
    }
}

}  // namespace
}  // namespace vrx::test
