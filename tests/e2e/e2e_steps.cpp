// A test procedure on the bench station, through the real runner, control
// file, step machinery, data log and hardcopy: its steps pass, fail, are
// repeated by the operator and are skipped by the variable test rate, and
// the screen, the data log and the printed hardcopy say the same.
#include <gtest/gtest.h>

#include <filesystem>

#include "station_fixture.h"
#include "terminal.h"

using namespace vrx::e2e;

namespace {

constexpr const char* CONTROL = R"(control (
  identify ( version "$Revision: 1.7 $" )
  sequence = ADJ ( gain = vert_gain )
  sequence = PV ( gain = vert_gain, offs = vert_offset )
  test = gain (
    header "Vertical gain"
    text = SECTIONS ( "volts" )
    section = volts (
      step = 10 (
        name "Gain at 10 mV/div"
        spectype = PV ( tolerance 0.02, 0.02, 0.08 unit "V" )
      )
      step = 20 (
        name "Gain at 100 mV/div"
        text = STEP_INFO ( "1" "-2" "0" )
        spectype = PV ( absolute 0.78, 0.82 unit "V" )
      )
      step = 30 (
        name "Gain adjustment"
        spectype = ADJ ( absolute 1.0, 2.0 unit "V" )
      )
    )
  )
  test = offs (
    header "Vertical offset"
    text = SECTIONS ( "zero" )
    section = zero (
      step = 10 (
        name "Offset at 10 mV/div"
        text = STEP_INFO ( "10000" "0" "0" )
        spectype = PV ( absolute -0.002, 0.002 unit "V" )
      )
      step = 20 (
        name "Offset at 1 V/div"
        text = STEP_INFO ( "10000" "0" "0" )
        spectype = PV ( absolute -0.05, 0.05 unit "V" )
      )
    )
  )
)
)";

// A menu choice once its prompt is up.
void choose(Terminal& t, const char* prompt, const char* item)
{
    ASSERT_TRUE(t.wait_for(prompt)) << t.screen();
    t.type(item);
    t.key(Key::Enter);
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(StepsE2e, AProcedureJudgesLogsShowsAndPrintsItsSteps)
{
    StationFixture station;
    station.write(station.station() / "VRX24.CON", CONTROL);
    const std::filesystem::path rates = station.root() / "rates";
    station.write(rates / "vrx24" / "pv.var", "offs     sampled 1 in 10000\n");
    const std::filesystem::path printer = station.work() / "printer.txt";
    station.set_env("VRXBENCH_WAIT", "steps");
    station.set_env("VRXBENCH_VALUES", "gain:20=0.850");
    station.set_env("TMODE", "adrf");  // every step listed, repeats asked, stop on a failure
    station.set_env("VEXAHARDCOPY", "NORMAL");
    station.set_env("VRXPRINTER", printer.string());
    station.set_env("VEXAFAIL", "CONTINUE");
    station.set_env("VAR_RATE", "TRUE");
    station.set_env("VAR_FILES", rates.string());
    Terminal t(Options{.argv = {std::string(VRX_BIN_DIR) + "/vrx_exec_station"},
                       .env = station.env(),
                       .cwd = station.work().string()});

    ASSERT_TRUE(t.wait_for("Verify date/time")) << t.screen();
    t.key(Key::Enter);
    ASSERT_NO_FATAL_FAILURE(choose(t, "PLEASE SELECT DEVICE UNDER TEST", "2"));
    ASSERT_TRUE(t.wait_for("Enter DUT Serial Number")) << t.screen();
    t.type("B010123");
    t.key(Key::Enter);
    ASSERT_NO_FATAL_FAILURE(choose(t, "Is this correct?", "1"));
    ASSERT_NO_FATAL_FAILURE(choose(t, "PLEASE SELECT SEQUENCE TO EXECUTE", "2"));
    ASSERT_NO_FATAL_FAILURE(choose(t, "RUN FULL SEQUENCE", "1"));

    // Step 20 fails: the operator is asked, with the results list in sight.
    ASSERT_TRUE(t.wait_for("Step Failed...")) << t.screen();
    ASSERT_TRUE(t.wait_for("1)Repeat Step 2)Log Step")) << t.screen();
    std::string screen = t.screen();
    EXPECT_NE(screen.find("P/F | Step Description             |  Lo Spc  | Measured |  Hi Spc  | Units"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find(" P  | Gain at 10 mV/div            |    0.078 |    0.080 |    0.082 |    V"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find(" R  | Gain at 100 mV/div           |    0.780 |    0.850 |    0.820 |    V"),
              std::string::npos)
        << screen;
    t.type("1");  // Repeat Step
    t.key(Key::Enter);

    // The repeat fails too; no second question (STEP_INFO -2), the step is
    // logged as failed and the station stops on it.
    ASSERT_TRUE(t.wait_for("Stop on Failed Step")) << t.screen();
    screen = t.screen();
    EXPECT_NE(screen.find(" F  | Gain at 100 mV/div           |    0.780 |    0.850 |    0.820 |    V"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("*** F A I L I N G ***"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Gain adjustment"), std::string::npos);  // no PV limits: not run
    t.key(Key::Enter);

    // offs is on the variable test rate: its steps are sampled out. The
    // sequence failed: no OK-to-ship document.
    ASSERT_TRUE(t.wait_for("THIS INSTRUMENT DOES NOT MEET SHIPPING CRITERIA")) << t.screen();
    EXPECT_EQ(t.screen().find("Offset at"), std::string::npos) << t.screen();
    ASSERT_TRUE(t.wait_for_row(19, "PRESS RETURN KEY TO CONTINUE")) << t.screen();
    t.key(Key::Enter);
    ASSERT_NO_FATAL_FAILURE(choose(t, "SEQUENCE COMPLETED", "1"));
    ASSERT_EQ(t.wait_exit(30s), 0) << t.screen();
    EXPECT_FALSE(std::filesystem::exists(station.vorevud() / "rpt" / "oktoship"));

    // The data log: the same steps, values and results.
    const std::string dlf = StationFixture::read(station.vorevud() / "VRX24" / "B010123.DLF");
    EXPECT_NE(dlf.find("   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"P\"\n      PSTPN \"10\"\n"
                       "      PMSVL \"0.080\"\n      PMSVU \"V\"\n      PLWSV \"0.078\"\n      PHISV \"0.082\"\n"
                       "      PSTPD \"Gain at 10 mV/div\"\n"),
              std::string::npos)
        << dlf;
    EXPECT_NE(dlf.find("   SPDAT (\n      PSPTY \"I\"\n      PRSLT \"R\"\n      PSTPN \"20\"\n"
                       "      PMSVL \"0.850\"\n      PMSVU \"V\"\n      PLWSV \"0.780\"\n      PHISV \"0.820\"\n"
                       "      PSTPD \"Gain at 100 mV/div\"\n"),
              std::string::npos)
        << dlf;
    EXPECT_NE(dlf.find("   SPDAT (\n      PSPTY \"D\"\n      PRSLT \"F\"\n      PSTPN \"20\"\n"
                       "      PMSVL \"0.850\"\n"),
              std::string::npos)
        << dlf;
    EXPECT_EQ(count(dlf, "SPDAT ("), 3) << dlf;
    EXPECT_NE(dlf.find("TTSBL \"gain\"\n      TTSHD \"Vertical gain\""), std::string::npos);
    EXPECT_NE(dlf.find("TTSES \"0:endTest(): TEST FAILED 1 STEPS, gain\""), std::string::npos) << dlf;
    EXPECT_NE(dlf.find("TTSNM \"offs\""), std::string::npos);
    EXPECT_NE(dlf.find("TTSES \"1:PASS\""), std::string::npos) << dlf;
    EXPECT_NE(dlf.find("SSQES \"0:FAIL\""), std::string::npos) << dlf;
    const std::string check = std::string(VRX_BIN_DIR) + "/vrxlog --check --quiet '" +
                              (station.vorevud() / "VRX24" / "B010123.DLF").string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << check;

    // The hardcopy: the same three lines.
    const std::string paper = StationFixture::read(printer);
    EXPECT_NE(paper.find("Gain at 10 mV/div                  0.080      0.082      0.078    10  PASS \n"),
              std::string::npos)
        << paper;
    EXPECT_NE(paper.find("Gain at 100 mV/div                 0.850      0.820      0.780    20 REPEAT\n"
                         "Gain at 100 mV/div                 0.850      0.820      0.780    20 *FAIL*\n"),
              std::string::npos)
        << paper;
    EXPECT_EQ(paper.find("Offset at"), std::string::npos);
    // Nothing failed in offs: it stays on the list.
    EXPECT_EQ(StationFixture::read(rates / "vrx24" / "pv.var"), "offs     sampled 1 in 10000\n");
}
