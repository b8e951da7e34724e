// The state handlers of DUT, sequence and mode selection and the executive's
// menus, driven with typed keys on a temporary station holding a copy of the
// shipped station tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "core/settings.h"
#include "datalog/datalog.h"
#include "datalog/dlf_reader.h"
#include "doubles.h"
#include "executive/exec_state.h"
#include "executive/os_main.h"
#include "executive/os_menus.h"
#include "executive/os_run_proc.h"
#include "executive/os_sel_dut.h"
#include "executive/os_sel_seq.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "ui/help.h"
#include "ui/keyboard.h"

using namespace vrx;
namespace fs = std::filesystem;

namespace {

// How often a sequence setup prepared the DUT. SetUp sets it to 0 and installs count_setupdut; a
// test that puts its own function into doubles().setupdut is not counted.
int setupdut_calls = 0;
int count_setupdut()
{
    ++setupdut_calls;
    return 0;
}

// A station on drive C: the shipped tree as \VRX20.ADJ (VEXAFILES), the data
// log under \vorevud\. The subsystems this build lacks are stand-ins that
// succeed, except where a test says otherwise.
struct SelectionTest : ::testing::Test {
    fs::path root;
    fs::path station;

    // Brings files, environment and global state to one known start. The station tree has to be
    // copied before strip_get_sn can edit it, and the copy is what lets a test overwrite control
    // files or delete a help index without touching the source tree.
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("vrx-selection-" + std::to_string(::getpid()));
        fs::remove_all(root);
        station = root / "c" / "VRX20.ADJ";
        fs::create_directories(root / "c" / "vorevud");
        fs::copy(fs::path(VRX_SOURCE_DIR) / "station", station, fs::copy_options::recursive);
        // There is no DUT here to ask its serial number: the operator's is
        // the one (the DUT's own is the DUT preparation's, tests/procedures).
        for (const char* type : {"VRX21", "VRX24", "VRX28", "VRX29"})
            strip_get_sn(station / (std::string(type) + ".CON"));
        setenv("VRXDRIVES", root.c_str(), 1);
        setenv("VRXDRIVE", "c", 1);
        // Values left in the developer's shell would add or remove prompts, and the typed keys of
        // the tests would then answer the wrong ones.
        for (const char* v : {"SEQUENCE_LIST", "MODE_FULL", "SAME_FAMILY", "NO_SN", "TMODE",
                              "VEXABARCODE_DTSN", "VEXABARCODE_OPTIONS"})
            unsetenv(v);
        set_station_clock(std::make_unique<VirtualClock>(std::time_t{1772442000}, false, 10));
        ctl() = ControlVariables{};
        ctl().files = "\\VRX20.ADJ";
        ctl().log_mode = LOG_OFF;
        clear_error();
        clear_queued_keys();
        reset_exec_state();
        reset_exec_state();
        reset_exec_state();
        cntl_release();
        run().dut = DutRecord{};
        run().dut_serial.clear();
        run().current_sequence = -1;
        // With both flags on, select_dut asks for the type and for the serial number; the test
        // that keeps the type for another unit has the first one off.
        exec().new_dut_type = 1;
        exec().new_unit = 1;
        run().run_state = SELECT_DUT;
        key_source = 0;
        reset_doubles();
        setupdut_calls = 0;
        doubles().setupdut = count_setupdut;
    }
    void TearDown() override
    {
        clear_queued_keys();
        cntl_release();
        reset_doubles();
        ctl() = ControlVariables{};
        fs::remove_all(root);
        unsetenv("VRXDRIVES");
        unsetenv("VRXDRIVE");
        for (const char* v : {"SEQUENCE_LIST", "MODE_FULL", "SAME_FAMILY"})
            unsetenv(v);
    }

    static void strip_get_sn(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Cuts from the start of the GET_SN block through its closing line. The 5 added below is
        // the length of the matched ending: newline, two blanks, bracket, newline. The search
        // relies on that bracket standing alone behind exactly two blanks, so the brackets of
        // blocks nested deeper do not match.
        const auto from = text.find("  test = GET_SN (");
        ASSERT_NE(from, std::string::npos) << path;
        const auto to = text.find("\n  )\n", from);
        text.erase(from, to + 5 - from);
        std::ofstream(path, std::ios::binary) << text;
    }

    void write(const std::string& name, const std::string& content)
    {
        std::ofstream(station / name, std::ios::binary) << content;
    }

    // A control file with the given sequence blocks and no tests.
    static std::string control_file(const std::string& sequences)
    {
        return "control ( identify ( version \"$Revision: 2.1 $\" )\n" + sequences + ")\n";
    }

    // count_duts, then select_dut with the keys typed.
    int select(const std::string& keys)
    {
        // Keys that an earlier step left over would answer the first prompt of this one.
        clear_queued_keys();
        queue_keys(keys);
        const int rc = select_dut();
        return rc;
    }
    int setup(const std::string& keys)
    {
        clear_queued_keys();
        queue_keys(keys);
        return setup_dut();
    }
    // A one-type station: VRX24, unit B010123, sequence PV, full run mode.
    void start_vrx24_pv_full_sequence()
    {
    // The keys are the serial number, RETURN for Yes, item 2 of the sequence menu and item 1 of
    // the run-mode menu. A failing ASSERT leaves just this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    write("dutlist", "VRX24\n");
    ASSERT_EQ(count_duts(), 1);
    ASSERT_EQ(select("B010123\r\r"), 0);
    ASSERT_EQ(setup("2\r"), 0);
    queue_keys("1\r");
    ASSERT_EQ(seq_start(), 0);
    }
};

}  // namespace

TEST_F(SelectionTest, ShippedControlFilesCheckCleanAndBindKnownFunctions)
{
    std::vector<std::string> types;
    ASSERT_EQ(count_duts(), 4);
    ASSERT_EQ(read_dutlist(&types), 4);
    EXPECT_EQ(types, (std::vector<std::string>{"VRX21", "VRX24", "VRX28", "VRX29"}));
    for (const auto& type : types) {
        SCOPED_TRACE(type);
        run().dut.name = type;
        ASSERT_EQ(open_cntlfile(), 0) << current_error_text();
        EXPECT_FALSE(cntl_revision().empty());
        std::vector<std::string> labels;
        ASSERT_EQ(cntl_sequence_labels(&labels), 2);
        EXPECT_EQ(labels, (std::vector<std::string>{"ADJ", "PV"}));
        for (const auto& label : labels) {
            std::vector<std::string> names, functions;
            ASSERT_GT(cntl_sequence_tests(label.c_str(), &names, &functions), 0) << current_error_text();
            for (std::size_t i = 0; i < functions.size(); ++i) {
                Procedure p = nullptr;
                EXPECT_EQ(lookup_function(static_cast<int>(i), functions[i], &p), 0) << current_error_text();
                EXPECT_TRUE(cntl_has_test(names[i].c_str())) << names[i];
            }
            // Test indexes start again at 0 for the next sequence, so the rows bound for this one
            // must not stay in the map.
            clear_func_index_map();
        }
        EXPECT_TRUE(cntl_has_test("SETUP_DUT"));

        // Every test of a sequence names its sections, and each section's
        // steps carry a name; the gain steps have the PV limits.
        for (const auto& label : labels) {
            std::vector<std::string> names, functions;
            ASSERT_GT(cntl_sequence_tests(label.c_str(), &names, &functions), 0);
            // The limits read into a step depend on this type, so it has to be set before
            // CntlFirstUtil; the check further down expects its numbers under PV alone.
            cntl_set_spec_type(label.c_str());
            for (const auto& name : names) {
                SCOPED_TRACE(label + " " + name);
                ASSERT_EQ(CntlUtil(name.c_str()), 0) << current_error_text();
                std::string section;
                ASSERT_EQ(cntl_text("SECTIONS", &section), 0) << current_error_text();
                StepSpec spec{};
                int steps = 0;
                // The same spec is filled again for each step, so its values hold only until the
                // next CntlNextStep. A null pointer ends the steps; a section that yields none
                // fails the check on steps after the loop.
                for (StepSpec* p = CntlFirstUtil(section.c_str(), &spec); p; p = CntlNextStep(&spec)) {
                    ++steps;
                    EXPECT_NE(spec.name, nullptr);
                    if (name == "gain" && label == "PV" && spec.number == 10) {
                        EXPECT_DOUBLE_EQ(spec.absolute[0], -1.5);
                        EXPECT_DOUBLE_EQ(spec.absolute[1], 1.5);
                        ASSERT_NE(spec.unit, nullptr);
                        EXPECT_STREQ(spec.unit, "PCT");
                    }
                }
                EXPECT_GT(steps, 0) << current_error_text();
                cntl_free();
            }
        }
        (void)init_cntlfile();
    }
}

TEST_F(SelectionTest, TypeMenuSerialNumberAndConfirmation)
{
    write("dutlist", "# types\n\nVRX21 remark\nVRX24\n");
    ASSERT_EQ(count_duts(), 2);

    struct Case {
        const char* what;
        std::string keys;
        const char* type;
        const char* serial;
        int standard;
    };
    // Each string answers the prompts in order. For the corrected serial, 2 picks VRX24, X1 is
    // entered, 2 answers No, J000001 is entered and RETURN takes the preselected Yes. A
    // non-standard number costs one RETURN more, for the warning, and a refused one costs one for
    // its error box.
    const Case cases[] = {
        // type 2, serial, Yes (preselected)
        {"standard serial", "2\rB010123\r\r", "VRX24", "B010123", 1},
        // a non-standard number is confirmed and then warned about
        {"non-standard serial", "1\rA12\r\r\r", "VRX21", "A12", 0},
        // No: the number is asked again
        {"corrected serial", "2\rX1\r2\rJ000001\r\r", "VRX24", "J000001", 1},
        // a number that cannot be a file name is refused and asked again
        {"refused serial", "1\r../x\r\rC123456\r\r", "VRX21", "C123456", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec().new_dut_type = exec().new_unit = 1;
        ASSERT_EQ(select(c.keys), 0) << current_error_text();
        EXPECT_EQ(run().dut.name, c.type);
        EXPECT_EQ(current_dut_type_name(), c.type);
        EXPECT_EQ(run().dut_serial, c.serial);
        EXPECT_EQ(standard_serial(), c.standard);
        EXPECT_TRUE(cntl_is_open());
        // Keys left over would mean that a prompt did not appear, so this checks the number of
        // prompts as well as the answers.
        EXPECT_FALSE(keys_queued());
    }
}

TEST_F(SelectionTest, OneTypeShowsNoMenu)
{
    write("dutlist", "VRX28 the only one\n");
    ASSERT_EQ(count_duts(), 1);
    // Were a menu shown, it would take these keys as its answer.
    ASSERT_EQ(select("1234567\r\r"), 0) << current_error_text();
    EXPECT_EQ(run().dut.name, "VRX28");
    EXPECT_EQ(run().dut_serial, "1234567");
}

TEST_F(SelectionTest, SameTypeAgainDoesNotRecheckItsControlFile)
{
    write("dutlist", "VRX21\nVRX24\n");
    ASSERT_EQ(count_duts(), 2);
    ASSERT_EQ(select("2\rB010123\r\r"), 0) << current_error_text();
    // The file on disk goes bad; the type that is already open stays usable.
    write("VRX24.CON", "not a control file\n");
    ASSERT_EQ(select("2\rB010124\r\r"), 0) << current_error_text();
    EXPECT_TRUE(cntl_is_open());
    // Another type and back: now the bad file is checked, and refused.
    ASSERT_EQ(select("1\rB010125\r\r"), 0) << current_error_text();
    // The failure comes right after the type is chosen and before a serial number is asked, hence
    // only the type key. It leaves no control file open.
    EXPECT_EQ(select("2\r"), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> LINE (1) -  CONTROL BLOCK NAME MISSING");
    EXPECT_FALSE(cntl_is_open());
}

TEST_F(SelectionTest, ControlFileSyntaxErrorIsCheckedAgainWhenChosenAgain)
{
    write("dutlist", "VRX21\nVRX24\n");
    write("VRX21.CON", control_file("sequence = ADJ ( a = spc b = spc )\n"));
    ASSERT_EQ(count_duts(), 2);
    // The parser stops at the missing comma after a = spc. A failed check must not leave the type
    // marked as open, or the second attempt would be let through as the type already in use.
    EXPECT_EQ(select("1\r"), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> LINE (2) -  SEQ BLOCK EXPECTED ')' OR ','");
    // Still wrong: the same message again, not a half-open file.
    EXPECT_EQ(select("1\r"), -1);
    EXPECT_STREQ(current_error_text(), "CONTROL ERROR-> LINE (2) -  SEQ BLOCK EXPECTED ')' OR ','");
    // Mended: accepted.
    write("VRX21.CON", control_file("sequence = ADJ ( a = spc, b = spc )\n"));
    ASSERT_EQ(select("1\rB010123\r\r"), 0) << current_error_text();
    EXPECT_TRUE(cntl_is_open());
}

TEST_F(SelectionTest, ABreakWhileTheTypeChangesOpensItsControlFileNextTime)
{
    write("dutlist", "VRX21\nVRX24\n");
    ASSERT_EQ(count_duts(), 2);
    ASSERT_EQ(select("1\rB010123\r\r"), 0) << current_error_text();
    ASSERT_NE(cntl_path().find("VRX21.CON"), std::string::npos);
    // VRX24 has no help index: its error box waits, and the interrupt key
    // breaks in there, before the control file was changed.
    fs::remove(station / "help" / "VRX24.idx");
    // Breaks are accepted just around this call, so that the queued interrupt key raises
    // BreakSignal here. Afterwards clear_break drops the pending break before select_dut is
    // entered again.
    accept_breaks(true);
    exec().new_dut_type = exec().new_unit = 1;
    EXPECT_THROW((void)select("2\r\x03"), BreakSignal);
    accept_breaks(false);
    clear_break();
    // Back in state 0, the same type again: its own file is opened.
    exec().new_dut_type = exec().new_unit = 1;
    // The extra RETURN after the type closes the help index error box, which comes up again
    // because the index is still missing.
    ASSERT_EQ(select("2\r\rB010124\r\r"), 0) << current_error_text();
    EXPECT_EQ(current_dut_type_name(), "VRX24");
    // A select_dut that compared just the type name could take VRX24 for already open and go on
    // with the control file of VRX21, so the path is checked and not the name alone.
    EXPECT_NE(cntl_path().find("VRX24.CON"), std::string::npos) << cntl_path();
    EXPECT_FALSE(keys_queued());
}

TEST_F(SelectionTest, TestAnotherUnitKeepsTheTypeAndTheSequenceAndAsksOnlyTheSerial)
{
    write("dutlist", "VRX21\nVRX24\n");
    ASSERT_EQ(count_duts(), 2);
    ASSERT_EQ(select("2\rB010123\r\r"), 0);
    ASSERT_EQ(setup("2\r"), 0) << current_error_text();
    ASSERT_EQ(run().current_sequence, 1);
    const CompletedOutcome out = completed_outcome(DONE_ANOTHER_UNIT, 2, exec().new_dut_type, exec().new_unit);
    exec().new_dut_type = out.new_dut_type;
    exec().new_unit = out.new_unit;
    // No type menu: the first keys are the serial number.
    ASSERT_EQ(select("B010124\r\r"), 0) << current_error_text();
    EXPECT_EQ(run().dut.name, "VRX24");
    EXPECT_EQ(run().dut_serial, "B010124");
    EXPECT_EQ(run().dut.sequences.size(), 2u);  // the sequences of the type stay
    // No sequence menu: no keys are typed, the sequence of the last unit
    // runs again with its limits.
    ASSERT_EQ(setup(""), 0) << current_error_text();
    EXPECT_EQ(run().current_sequence, 1);
    EXPECT_EQ(cntl_spec_type(), "PV");
    ASSERT_NE(sequence_record(), nullptr);
    EXPECT_EQ(sequence_record()->display_name, "VRX24.PV");
    EXPECT_EQ(exec().new_unit, 1);
    EXPECT_EQ(setupdut_calls, 2);  // the new unit is prepared as the first was
}

TEST_F(SelectionTest, SequenceChoiceAndTestTable)
{
    write("dutlist", "VRX24\n");
    ASSERT_EQ(count_duts(), 1);
    ASSERT_EQ(select("B010123\r\r"), 0);
    ASSERT_EQ(setup("2\r"), 0) << current_error_text();
    const SequenceRecord* seq = sequence_record();
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->label, "PV");
    EXPECT_EQ(seq->display_name, "VRX24.PV");
    EXPECT_EQ(seq->revision, "1.5");
    EXPECT_EQ(cntl_spec_type(), "PV");
    EXPECT_EQ(test_names(), (std::vector<std::string>{"pfchk", "spc",   "gain",  "offs",  "dcacc", "bal",
                                                      "enob",  "noise", "iso",   "ovld",  "msens", "pms",
                                                      "iosig", "tacc",  "tpos",  "gacc",  "pcomp", "bw",
                                                      "bwl",   "accpl", "inres", "dsens", "jit",   "clk",
                                                      "hfstep", "lfstep"}));
    for (const auto& t : seq->tests)
        EXPECT_EQ(t.procedure, &entry);
    // There is one entry for each bound test. New entries go in at the front, so the front one
    // belongs to the last test, index 25 of 26.
    EXPECT_EQ(std::distance(exec().func_index_map.begin(), exec().func_index_map.end()), 26);
    EXPECT_EQ(exec().func_index_map.front().test_index, 25);
    EXPECT_EQ(exec().func_index_map.front().row, 10);  // vert_lfstep
    EXPECT_EQ(setupdut_calls, 1);
}

// A single digit with a standard serial number chooses at once. Otherwise the digits set which
// items the menu has and their order: 20 offers MQC (index 2) as item 1 and ADJ (index 0) as item
// 2.
TEST_F(SelectionTest, SequenceListChoosesOrNarrowsTheMenu)
{
    write("dutlist", "VRX24\n");
    write("VRX24.CON", control_file("sequence = ADJ ( a = spc )\nsequence = PV ( b = spc )\n"
                                    "sequence = MQC ( c = diags, d = spc )\n"));
    ASSERT_EQ(count_duts(), 1);
    struct Case {
        const char* what;
        const char* list;
        const char* serial;
        std::string keys;
        const char* label;
    };
    const Case cases[] = {
        {"one digit, standard serial: no menu", "1", "B010123", "", "PV"},
        {"one digit, non-standard serial: only that one offered", "1", "X1", "1\r", "PV"},
        {"two digits: offered in their order", "20", "B010123", "1\r", "MQC"},
        {"two digits, second item", "20", "B010123", "2\r", "ADJ"},
        {"unset: every sequence", nullptr, "B010123", "3\r", "MQC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.list)
            setenv("SEQUENCE_LIST", c.list, 1);
        else
            unsetenv("SEQUENCE_LIST");
        exec().new_dut_type = exec().new_unit = 1;
        // Three RETURNs cover the longest dialogue, that of the non-standard X1: enter, Yes,
        // warning. B010123 needs two, and setup clears the one left over before it can answer the
        // sequence menu.
        ASSERT_EQ(select(std::string(c.serial) + "\r\r\r"), 0) << current_error_text();
        ASSERT_EQ(setup(c.keys), 0) << current_error_text();
        EXPECT_EQ(sequence_record()->label, c.label);
        EXPECT_FALSE(keys_queued());
    }
}

TEST_F(SelectionTest, BadSequenceListIsRefusedWithItsMessage)
{
    write("dutlist", "VRX24\n");
    ASSERT_EQ(count_duts(), 1);
    ASSERT_EQ(select("B010123\r\r"), 0);
    struct Case {
        const char* list;
        const char* error;
    };
    const Case cases[] = {
        {"012", "VEXA ERROR-> ENVIRONMENT Variable SEQUENCE > than CONTROL FILE"},
        {"x", "VEXA ERROR-> ENVIRONMENT Variable SEQUENCE_LIST MAY HOLD ONLY DIGITS"},
        {"7", "VEXA ERROR-> ENVIRONMENT Variable SEQUENCE_LIST NAMES NO SEQUENCE 7"},
    };
    for (const auto& c : cases) {
        setenv("SEQUENCE_LIST", c.list, 1);
        // No keys are queued because the list is checked before a menu would open. The shipped
        // VRX24 file has two sequences, so 012 is too long and 7 names none of them.
        EXPECT_EQ(setup(""), -1) << c.list;
        EXPECT_STREQ(current_error_text(), c.error);
    }
}

TEST_F(SelectionTest, MissingPiecesAreErrorsNotSuccess)
{
    write("dutlist", "VRX24\n");
    write("VRX21.CON", control_file("sequence = ADJ ( a = no_such_test )\nsequence = PV ( b = spc )\n"));
    ASSERT_EQ(count_duts(), 1);
    ASSERT_EQ(select("B010123\r\r"), 0);
    doubles().setupdut = [] { return record_error("SETUPDUT DOUBLE-> NO DUT"); };
    EXPECT_EQ(setup("1\r"), -1);
    EXPECT_STREQ(current_error_text(), "SETUPDUT DOUBLE-> NO DUT");

    write("dutlist", "VRX21\n");
    reset_exec_state();
    ASSERT_EQ(count_duts(), 1);
    run().dut = DutRecord{};
    ASSERT_EQ(select("B010123\r\r"), 0) << current_error_text();
    EXPECT_EQ(setup("1\r"), -1);
    EXPECT_STREQ(current_error_text(), "VEXA ERROR-> NO FUNCTION FOR (no_such_test) INSIDE THE FuncList");
}

namespace {

// Twelve tests in one sequence.
std::string twelve_tests()
{
    std::string entries;
    // Gives t1 = spc, t2 = spc and so on, with a comma before each entry but the first, since the
    // parser refuses entries that are not separated.
    for (int i = 1; i <= 12; ++i)
        entries += (i > 1 ? ", t" : "t") + std::to_string(i) + " = spc";
    return "sequence = LONG ( " + entries + " )\nsequence = SHORT ( s = spc )\n";
}

}  // namespace

// seq_start takes the run mode and the looping criteria; start_partial then turns the mode into
// the run list and loads the loop counter. The keys for each are queued just before its call.
TEST_F(SelectionTest, RunModeLoopingAndRunList)
{
    write("dutlist", "VRX24\n");
    write("VRX24.CON", control_file(twelve_tests()));
    ASSERT_EQ(count_duts(), 1);
    ASSERT_EQ(select("B010123\r\r"), 0);
    ASSERT_EQ(setup("1\r"), 0) << current_error_text();
    ASSERT_EQ(sequence_record()->num_tests(), 12);

    struct Case {
        const char* what;
        std::string mode_keys;   // the run-mode menu (and looping editor)
        std::string list_keys;   // the first test or the test list
        int mode;
        LoopingCriteria criteria;
        std::vector<std::int16_t> run;
    };
    std::vector<std::int16_t> all(12);
    for (int i = 0; i < 12; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i + 1);
    // Typing * in the run-mode menu opens the looping editor. In 1*5x the 5 is the count and x
    // sets action 2, abort; 3*p? types no count, which gives -1, a loop without end. In the test
    // list, 1,4-6,12 expands to five tests, and C empties the list before 2 is typed.
    const Case cases[] = {
        {"full sequence", "1\r", "", MODE_FULL_SEQUENCE, {1, -1, 0}, all},
        {"partial from the last test", "2\r", "12\r", MODE_PARTIAL, {1, -1, 0}, {12}},
        {"partial from test 5", "2\r", "5\r", MODE_PARTIAL, {1, -1, 0}, {5, 6, 7, 8, 9, 10, 11, 12}},
        {"selected tests", "3\r", "1,4-6,12\r", MODE_SELECT, {1, -1, 0}, {1, 4, 5, 6, 12}},
        {"looping criteria with '*'", "1*5x\r", "", MODE_FULL_SEQUENCE, {5, -1, 2}, all},
        {"looping without a count, list cleared first", "3*p?\r", "C2\r", MODE_SELECT, {-1, 0, 0}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_queued_keys();
        queue_keys(c.mode_keys);
        ASSERT_EQ(seq_start(), 0) << current_error_text();
        EXPECT_EQ(run().test_mode, c.mode);
        EXPECT_EQ(exec().looping_criteria.loop_count, c.criteria.loop_count);
        EXPECT_EQ(exec().looping_criteria.stop_on, c.criteria.stop_on);
        EXPECT_EQ(exec().looping_criteria.action, c.criteria.action);
        EXPECT_EQ(exec().test_status, std::vector<std::uint8_t>(12, 1));
        queue_keys(c.list_keys);
        int end_now = -1;
        ASSERT_EQ(start_partial(&end_now), 0) << current_error_text();
        EXPECT_EQ(end_now, 0);
        EXPECT_EQ(exec().run_list, c.run);
        EXPECT_EQ(exec().run_cursor, 0u);
        EXPECT_EQ(exec().loop_counter, c.criteria.loop_count);
        EXPECT_FALSE(keys_queued());
    }
}

TEST_F(SelectionTest, CancelledTestListEndsNowAndModeFullSkipsTheMenu)
{
    write("dutlist", "VRX24\n");
    write("VRX24.CON", control_file(twelve_tests()));
    ASSERT_EQ(count_duts(), 1);
    ASSERT_EQ(select("B010123\r\r"), 0);
    ASSERT_EQ(setup("1\r"), 0);

    queue_keys("3\r");
    ASSERT_EQ(seq_start(), 0);
    exec().run_list = {3};
    queue_keys("Q");
    // Leaving the list with Q is a normal outcome: start_partial returns 0 and reports the cancel
    // through end_now.
    int end_now = 0;
    ASSERT_EQ(start_partial(&end_now), 0);
    EXPECT_EQ(end_now, 1);

    setenv("MODE_FULL", "1", 1);
    clear_queued_keys();
    // With MODE_FULL set, seq_start has to manage without a key. The mode starts as MODE_SELECT so
    // that the full mode expected below can only come from this call.
    run().test_mode = MODE_SELECT;
    ASSERT_EQ(seq_start(), 0);
    EXPECT_EQ(run().test_mode, MODE_FULL_SEQUENCE);
    EXPECT_EQ(exec().looping_criteria.loop_count, 1);
}

TEST_F(SelectionTest, InterruptMenuChoicesInAState)
{
    ASSERT_NO_FATAL_FAILURE(start_vrx24_pv_full_sequence());
    int end_now = 0;
    ASSERT_EQ(start_partial(&end_now), 0);

    struct Case {
        const char* what;
        int state;
        std::string keys;
        int next;
    };
    // The result is the state to continue in. Item 1 repeats the state, 2 goes one back, 3 goes to
    // the top, 5 draws again and keeps the menu open, 7 leaves the current test. From state 0
    // there is nothing to back up to, so a RETURN closes the message and the menu wants another
    // choice.
    const Case cases[] = {
        {"re-run state 2", SEQ_START, "1\r", SEQ_START},
        {"back up one from 2", SEQ_START, "2\r", SETUP_DUT},
        {"back up one from 1", SETUP_DUT, "2\r", SELECT_DUT},
        {"back up one from 0: nowhere, then top", SELECT_DUT, "2\r\r3\r", SELECT_DUT},
        {"re-draw, then re-run", PARTIAL_START, "5\r1\r", PARTIAL_START},
        {"back up to the top", PARTIAL_START, "3\r", SELECT_DUT},
        {"forward in a run", RUN_TESTS, "7\r", RUN_TESTS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run().run_state = static_cast<std::int16_t>(c.state);
        // FORWARD changes the cursor and the status, so each case starts from the same values. Its
        // row has to stay last in the table, because the checks after the loop look at what it
        // left behind.
        exec().run_cursor = 0;
        exec().test_status.assign(4, 1);
        clear_queued_keys();
        queue_keys(c.keys);
        EXPECT_EQ(interrupt_menu(END_OPERATOR), c.next);
        EXPECT_FALSE(keys_queued());
    }
    // FORWARD marked the test it left and moved on.
    EXPECT_EQ(exec().test_status[0], 2);
    EXPECT_EQ(exec().run_cursor, 1u);
}

TEST_F(SelectionTest, HelpKeyBreakShowsHelpAndRestartsTheState)
{
    run().run_state = SEQ_START;
    // The value 1 says that the help key caused the break. interrupt_menu then shows help, puts
    // the value back to 0 and returns the same state without offering its choices, so no menu key
    // is queued.
    key_source = 1;
    EXPECT_EQ(interrupt_menu(END_OPERATOR), SEQ_START);
    EXPECT_EQ(key_source, 0);
}

TEST_F(SelectionTest, InterruptMenuOfATestThatSwitchedHelpOffHasItsOwnTopic)
{
    ASSERT_EQ(help_load_index("system"), 0) << current_error_text();
    ASSERT_EQ(help_set_topic("Select test sequence"), 0);
    run().run_state = RUN_TESTS;
    // A test may run with help switched off and another topic set. The menu has to bring its own
    // topic, or F1 would lead to the help of "Select test sequence".
    help_disable();
    // F1 in the menu: the help it would show is the menu's.
    accept_breaks(true);
    key_hook_arm();
    queue_key(key::f(1));
    EXPECT_THROW((void)interrupt_menu(END_OPERATOR), BreakSignal);
    accept_breaks(false);
    clear_break();
    EXPECT_EQ(key_source, 1);
    EXPECT_EQ(help_break_topic(), "Interrupt menu");
    help_reset();
}

TEST_F(SelectionTest, SequenceCompletedChoices)
{
    ASSERT_NO_FATAL_FAILURE(start_vrx24_pv_full_sequence());

    struct Case {
        std::string keys;
        int next;
        int new_dut_type, new_unit;
    };
    const Case cases[] = {
        {"2\r", SEQ_START, 1, 1},
        {"3\r", SELECT_DUT, 0, 0},
        {"4\r", SETUP_DUT, 0, 1},  // one type: the fourth item is a new sequence
        {"1\r", LEAVE, 0, 1},
    };
    // Item 2 leaves both flags as they were, item 3 clears both, and item 4 clears the type but
    // keeps the unit. LEAVE changes neither: its row starts with the type flag at 0 and expects it
    // back as 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        exec().new_dut_type = exec().new_unit = 1;
        if (c.next == LEAVE)
            exec().new_dut_type = 0;
        clear_queued_keys();
        queue_keys(c.keys);
        EXPECT_EQ(sequence_completed(), c.next);
        EXPECT_EQ(exec().new_dut_type, c.new_dut_type);
        EXPECT_EQ(exec().new_unit, c.new_unit);
    }

    // SAME_FAMILY: a passing unit with a standard serial goes on at once.
    setenv("SAME_FAMILY", "1", 1);
    // Four passed tests and no keys: the menu is skipped. A single status of 0 is enough to bring
    // the menu back, where item 2 re-runs the sequence.
    exec().test_status.assign(4, 1);
    clear_queued_keys();
    EXPECT_EQ(sequence_completed(), SELECT_DUT);
    exec().test_status[1] = 0;
    queue_keys("2\r");
    EXPECT_EQ(sequence_completed(), SEQ_START);
}

namespace {

// Makes the failure happen once: it is 1 after the first run, so the re-run passes. It outlives a
// test, so the test that uses it sets it to 0 first.
int failed_runs = 0;
// The second test of the sequence fails the first time it runs.
int second_test_fails_once(const char*)
{
    (void)data_header("$Revision: 1.1 $");
    if (run().current_test_index == 1 && failed_runs == 0) {
        ++failed_runs;
        return record_error("BENCH-> SECOND TEST FAILS");
    }
    return 0;
}

}  // namespace

TEST_F(SelectionTest, ReRunSequenceStartsEveryTestAfreshSoAPassingRunPasses)
{
    ctl().log_mode = LOG_NORMAL;
    failed_runs = 0;
    doubles().procedure = second_test_fails_once;
    ASSERT_NO_FATAL_FAILURE(start_vrx24_pv_full_sequence());
    int end_now = 0, stop = 0;
    ASSERT_EQ(start_partial(&end_now), 0);
    ASSERT_EQ(run_proc(&stop), 0) << current_error_text();
    ASSERT_NE(sequence_record(), nullptr);
    const std::size_t tests = sequence_record()->tests.size();
    std::vector<std::uint8_t> all_passed(tests, 1), second_failed = all_passed;
    second_failed[1] = 0;
    EXPECT_EQ(exec().test_status, second_failed);
    clear_queued_keys();
    // RETURN for the shipping-criteria warning, then RE-RUN SEQUENCE.
    queue_keys("\r2\r");
    ASSERT_EQ(sequence_completed(), SEQ_START);

    queue_keys("1\r");  // RUN FULL SEQUENCE, and now every test passes
    // run_proc does not raise a status from 0 back to 1, so the second run can pass only because
    // seq_start sets the whole list to 1 again.
    ASSERT_EQ(seq_start(), 0);
    ASSERT_EQ(start_partial(&end_now), 0);
    ASSERT_EQ(run_proc(&stop), 0) << current_error_text();
    EXPECT_EQ(exec().test_status, all_passed);
    EXPECT_EQ(sequence_result(), END_PASS);
    queue_keys("\r1\r");  // the warning again (no ship document here), then LEAVE <GOOD BYE>
    ASSERT_EQ(sequence_completed(), LEAVE);

    std::ifstream in(root / "c" / "vorevud" / "VRX24" / "B010123.DLF", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const DlfLog log = read_dlf(text);
    ASSERT_FALSE(log.malformed()) << log.first_error();
    // The re-run is added to the same file of the unit: two sequences, the first still marked as
    // failed and the second as passed.
    ASSERT_EQ(log.sequences.size(), 2u) << text;
    EXPECT_EQ(dlf_get(log.sequences[0].footer, "SSQES"), "0:FAIL");
    ASSERT_EQ(log.sequences[1].tests.size(), tests);
    for (const DlfTest& t : log.sequences[1].tests)
        EXPECT_EQ(dlf_get(t.footer, "TTSES"), "1:PASS") << dlf_get(t.header, "TTSNM");
    EXPECT_EQ(dlf_get(log.sequences[1].footer, "SSQES"), "1:PASS");
}

namespace {

// Queries and writes go into one list in the order they were sent, so a test can see whether a
// serial number command followed the query.
std::vector<std::string> sent_to_dut;
std::string dut_reply;
// Tells scan_cards which card to give. It is counted up before the comparison, so the first scan
// gives the unknown type and later ones VRX24.
int scans = 0;

int reply_serial(const char* command, std::string* reply)
{
    sent_to_dut.push_back(command);
    *reply = dut_reply;
    return static_cast<int>(reply->size());
}

int record_send(const char* command)
{
    sent_to_dut.push_back(command);
    return 0;
}

// The reader first scans a card of a type the station does not know.
int scan_cards(std::string* text)
{
    *text = ++scans == 1 ? "VRX99 B010123" : "VRX24 B010124";
    return 0;
}

}  // namespace

TEST_F(SelectionTest, SerialNumberComparedWithTheDutsOwn)
{
    write("dutlist", "VRX24\n");
    write("VRX24.CON", control_file("sequence = PV ( a = spc )\n"
                                    "test = GET_SN ( text = SN_QUERY ( \"SERIAL?\" )\n"
                                    "  variable = FIRST ( value 2 ) variable = LAST ( value 5 )\n"
                                    "  text = SN_COMMAND ( \"SERIAL %s\" ) )\n"));
    ASSERT_EQ(count_duts(), 1);
    doubles().dut_query = reply_serial;
    doubles().dut_write = record_send;
    struct Case {
        const char* what;
        const char* reply;   // the DUT's answer; characters 2..5 hold its number
        std::string keys;
        const char* serial;
        int standard;
        std::vector<std::string> sent;
    };
    // Positions count from 0: in "SNB12 " characters 2 to 5 are B12 and a blank, which is taken as
    // B000012, the letter and six digits. Entered numbers are put in capitals, so c123456 becomes
    // C123456.
    const Case cases[] = {
        {"same number", "SNB12 ", "B000012\r", "B000012", 1, {"SERIAL?"}},
        {"differs, the DUT takes the entered one", "SNB12 ", "c123456\r\r1\r", "C123456", 1,
         {"SERIAL?", "SERIAL C123456"}},
        {"differs, the DUT keeps its own", "SNB12 ", "C123456\r\r2\r", "C123456", 0, {"SERIAL?"}},
        {"corrected to the DUT's own number", "SNB12 ", "X1\r2\rB000012\r\r", "B000012", 1, {"SERIAL?"}},
        {"a reply too short to hold a number", "S", "B000012\r\r1\r", "B000012", 1,
         {"SERIAL?", "SERIAL B000012"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sent_to_dut.clear();
        dut_reply = c.reply;
        exec().new_dut_type = exec().new_unit = 1;
        ASSERT_EQ(select(c.keys), 0) << current_error_text();
        EXPECT_EQ(run().dut_serial, c.serial);
        // When the numbers differ the operator chooses: 1 sends SN_COMMAND with the entered number
        // in place of %s; 2 leaves the DUT as it is, and the unit then counts as non-standard
        // although its number has the standard form. A reply that ends before position 2 is
        // handled as a difference.
        EXPECT_EQ(standard_serial(), c.standard);
        EXPECT_EQ(sent_to_dut, c.sent);
        EXPECT_FALSE(keys_queued());
    }

    // A last position far past the reply takes the reply to its end; a long
    // command reaches the DUT whole.
    const std::string long_command = "SERIAL " + std::string(150, 'X') + " %s";
    // The value 1e30 does not fit an int, so the position has to be limited before it is used as
    // one; SNB12 then yields B12 again. The filled-in command is 7 + 150 + 1 + 7 = 165 characters
    // long.
    write("VRX24.CON", control_file("sequence = PV ( a = spc )\n"
                                    "test = GET_SN ( text = SN_QUERY ( \"SERIAL?\" )\n"
                                    "  variable = FIRST ( value 2 ) variable = LAST ( value 1e30 )\n"
                                    "  text = SN_COMMAND ( \"" + long_command + "\" ) )\n"));
    // A type that is already open is not read again when it is chosen, so the state is reset to
    // get the rewritten file loaded.
    reset_exec_state();
    ASSERT_EQ(count_duts(), 1);
    dut_reply = "SNB12";
    sent_to_dut.clear();
    exec().new_dut_type = exec().new_unit = 1;
    ASSERT_EQ(select("B000012\r"), 0) << current_error_text();
    EXPECT_EQ(sent_to_dut, (std::vector<std::string>{"SERIAL?"}));
    sent_to_dut.clear();
    ASSERT_EQ(select("C123456\r\r1\r"), 0) << current_error_text();
    EXPECT_EQ(sent_to_dut, (std::vector<std::string>{"SERIAL?", "SERIAL " + std::string(150, 'X') + " C123456"}));

    // When the DUT cannot be asked the comparison cannot be made: an error,
    // not a pass.
    doubles().dut_query = [](const char*, std::string*) { return record_error("DUT DOUBLE-> NO REPLY"); };
    EXPECT_EQ(select("B000012\r"), -1);
    EXPECT_STREQ(current_error_text(), "DUT DOUBLE-> NO REPLY");
}

TEST_F(SelectionTest, BarCodeReaderChoosesTypeAndSerial)
{
    write("dutlist", "VRX21\nVRX24\n");
    ASSERT_EQ(count_duts(), 2);
    setenv("VEXABARCODE_DTSN", "1", 1);
    // A reader that fails: its error, instead of scanning for ever.
    EXPECT_EQ(select(""), -1);
    EXPECT_STREQ(current_error_text(), "BAR-CODE READER DOUBLE-> NO CARD");

    scans = 0;
    doubles().read_bar_code = scan_cards;
    ASSERT_EQ(select("\r"), 0) << current_error_text();  // RETURN for the invalid card
    unsetenv("VEXABARCODE_DTSN");
    // VRX99 is not in the list, so the first card is refused and a second one scanned. Its text
    // gives both the type and the serial number, and neither is typed.
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(run().dut.name, "VRX24");
    EXPECT_EQ(run().dut_serial, "B010124");
    EXPECT_EQ(standard_serial(), 1);
}

TEST_F(SelectionTest, RestartAtAnEarlierTestOfTheRunList)
{
    ASSERT_NO_FATAL_FAILURE(start_vrx24_pv_full_sequence());
    exec().run_list = {4, 2, 3, 1};
    // The cursor is on the third entry, so the menu offers tests 4, 2 and 3 to start from. Its
    // item 2 is the second entry of the run list and sets the cursor to index 1.
    exec().run_cursor = 2;
    run().run_state = RUN_TESTS;
    // RE-START <TEST #>, then the second of the tests up to the current one.
    queue_keys("8\r2\r");
    EXPECT_EQ(interrupt_menu(END_OPERATOR), RUN_TESTS);
    EXPECT_EQ(exec().run_cursor, 1u);
    EXPECT_FALSE(keys_queued());
}

TEST_F(SelectionTest, LogModeChangedInARunReopensTheSequence)
{
    ASSERT_NO_FATAL_FAILURE(start_vrx24_pv_full_sequence());
    int end_now = 0;
    ASSERT_EQ(start_partial(&end_now), 0);
    run().run_state = RUN_TESTS;
    // The sequence now counts as logged. The menu sets the mode to OFF, and because it differs
    // from the mode on entry, RE-RUN goes back to SEQ_START instead of staying in RUN_TESTS.
    ctl().log_mode = LOG_NORMAL;
    // DISPLAY / CHANGE CONTROL VARIABLES, F7 (code 4) on the display screen,
    // VEXALOG, OFF, RETURN to leave the display, then RETURN <RE-RUN>.
    queue_keys("6\r\x04" "6\r3\r\r1\r");
    EXPECT_EQ(interrupt_menu(END_OPERATOR), SEQ_START);
    EXPECT_EQ(ctl().log_mode, LOG_OFF);
    EXPECT_EQ(ctl().log_text, "OFF");
    EXPECT_FALSE(keys_queued());
}

TEST_F(SelectionTest, ABreakOutOfTheMenuKeepsTheLogModeTheRunHad)
{
    ASSERT_NO_FATAL_FAILURE(start_vrx24_pv_full_sequence());
    int end_now = 0;
    ASSERT_EQ(start_partial(&end_now), 0);
    run().run_state = RUN_TESTS;
    ctl().log_mode = LOG_NORMAL;
    // VEXALOG set to OFF from the menu, then the interrupt key in the menu.
    accept_breaks(true);
    clear_queued_keys();
    // The literal is split after the first hex escape because such an escape takes in each hex
    // digit that follows, and the 6 would become part of it.
    queue_keys("6\r\x04" "6\r3\r\r\x03");
    EXPECT_THROW((void)interrupt_menu(END_OPERATOR), BreakSignal);
    accept_breaks(false);
    clear_break();
    // The break undoes nothing: the new mode is in ctl() although the menu did not return. The old
    // mode has to outlast the exception, or the second call would see no difference.
    EXPECT_EQ(ctl().log_mode, LOG_OFF);
    // Entered again, RETURN <RE-RUN> still sees the change: the sequence
    // is reopened under the new mode.
    queue_keys("1\r");
    EXPECT_EQ(interrupt_menu(END_OPERATOR), SEQ_START);
    EXPECT_FALSE(keys_queued());

    // The same in state 3 of a test-list run, with the help key in the menu:
    // after help the menu comes back instead of the state starting over.
    ASSERT_EQ(help_load_index("system"), 0) << current_error_text();
    run().test_mode = MODE_SELECT;
    run().run_state = PARTIAL_START;
    ctl().log_mode = LOG_NORMAL;
    accept_breaks(true);
    key_hook_arm();
    clear_queued_keys();
    queue_keys("6\r\x04" "6\r3\r\r");
    queue_key(key::f(1));
    EXPECT_THROW((void)interrupt_menu(END_OPERATOR), BreakSignal);
    accept_breaks(false);
    clear_break();
    ASSERT_EQ(key_source, 1);
    // E closes the viewer and the menu follows. A help key pressed outside the menu just restarts
    // the state; doing that here would pass over the pending change of log mode.
    queue_keys("E1\r");  // leave the help viewer, then RETURN <RE-RUN>
    EXPECT_EQ(interrupt_menu(END_OPERATOR), SEQ_START);
    EXPECT_FALSE(keys_queued());
    help_reset();
}

TEST_F(SelectionTest, SerialNumberNotAskedInFieldModeOrWithNoSn)
{
    write("dutlist", "VRX24\n");
    ASSERT_EQ(count_duts(), 1);
    struct Case {
        const char* variable;
        const char* value;
        int standard;
    };
    // NO_SN counts as set even with an empty value. Both variables give the serial number NA, but
    // it passes as standard under NO_SN and as non-standard under TMODE adm.
    for (const Case& c : {Case{"NO_SN", "", 1}, Case{"TMODE", "adm", 0}}) {
        SCOPED_TRACE(c.variable);
        setenv(c.variable, c.value, 1);
        exec().new_dut_type = exec().new_unit = 1;
        ASSERT_EQ(select("X\r"), 0) << current_error_text();
        unsetenv(c.variable);
        EXPECT_EQ(run().dut_serial, "NA");
        EXPECT_EQ(standard_serial(), c.standard);
        EXPECT_TRUE(keys_queued());  // nothing was asked
    }
}

TEST_F(SelectionTest, BarCodeOptionsNeedAReader)
{
    write("dutlist", "VRX24\n");
    ASSERT_EQ(count_duts(), 1);
    setenv("VEXABARCODE_OPTIONS", "1", 1);
    EXPECT_EQ(select("B010123\r\r"), -1);
    unsetenv("VEXABARCODE_OPTIONS");
    EXPECT_STREQ(current_error_text(), "BAR-CODE READER DOUBLE-> NO CARD");
}
