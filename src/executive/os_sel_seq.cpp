/*
 * Takes a chosen unit from sequence choice to a list of tests ready to run. setup_dut() picks the
 * sequence, builds its test table and prepares the DUT; seq_start() then sets the run mode and
 * looping criteria, checks the station's needs and starts the log; start_partial() turns the mode
 * into the run list, cursor and loop counter. The steps need this order, since each reads what the
 * one before left in run() and exec(). Menu answers outside the offered range fall back to a
 * default instead of failing.
 */
#include "executive/os_sel_seq.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "core/settings.h"
#include "core/trace.h"
#include "datalog/datalog.h"
#include "dut/dutio.h"
#include "executive/exec_state.h"
#include "executive/os_main.h"
#include "executive/os_run_proc.h"
#include "executive/os_sel_dut.h"
#include "instruments/inst_config.h"
#include "platform/brk.h"
#include "platform/error.h"
#include "procedures/app_hooks.h"
#include "procedures/seqcheck.h"
#include "procedures/setupdut.h"
#include "routing/os_route_init.h"
#include "steps/qconfig.h"
#include "ui/help.h"
#include "ui/menu_box.h"
#include "ui/menu_head.h"
#include "ui/menu_select.h"

namespace vrx {

namespace {

// The sequence chosen by the operator or by SEQUENCE_LIST; -1 on error.
int choose_sequence()
{
    const int count = static_cast<int>(run().dut.sequences.size());
    if (count == 1)
        return 0;
    // The menu may be skipped only for a unit with no serial number or with one in the standard
    // format. With SEQUENCE_LIST "2" such a unit gets sequence 2 at once; another unit still sees
    // a menu, holding that one entry.
    const bool automatic = run().dut_serial.empty() || standard_serial() == 1;
    std::vector<int> listed;
    if (const char* env = std::getenv("SEQUENCE_LIST")) {
        if (parse_sequence_list(env, count, &listed) == -1)
            return -1;
    }
    if (listed.size() == 1 && automatic)
        return listed.front();

    // Menu positions are not sequence indexes once a list is given, so `offered` maps one to the
    // other. With SEQUENCE_LIST "20" the menu shows sequence 2 and then sequence 0, and choice 1
    // returns offered[1], which is 0. Without a list the mapping is the identity.
    std::vector<int> offered = listed;
    if (offered.empty()) {
        for (int i = 0; i < count; ++i)
            offered.push_back(i);
    }
    std::vector<std::string> items;
    for (int index : offered)
        items.push_back(run().dut.sequences[static_cast<std::size_t>(index)].label);
    show_title("PLEASE SELECT SEQUENCE TO EXECUTE");
    const int choice = select_one(items, 0, 0);
    clear_title();
    // A menu left without a valid choice selects the first sequence offered, so -1 from this
    // function can only mean a bad SEQUENCE_LIST.
    if (choice < 0 || choice >= static_cast<int>(offered.size()))
        return offered.front();
    return offered[static_cast<std::size_t>(choice)];
}

// The test table of sequence `index` from its block of the control file.
int build_test_table(int index)
{
    SequenceRecord& seq = run().dut.sequences[static_cast<std::size_t>(index)];
    std::vector<std::string> names, functions;
    if (cntl_sequence_tests(seq.label.c_str(), &names, &functions) == -1)
        return -1;
    CriticalSection cs;
    // The index map and the test table describe the same tests by position, so they are emptied
    // together here and again on failure. lookup_function() adds the map node for test i while the
    // loop adds entry i; a leftover node would make seq_start() give a test the wrong function.
    clear_func_index_map();
    seq.tests.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
        TestEntry entry;
        entry.name = names[i];
        if (lookup_function(static_cast<int>(i), functions[i], &entry.procedure) == -1) {
            seq.tests.clear();
            clear_func_index_map();
            return -1;
        }
        seq.tests.push_back(std::move(entry));
    }
    return 0;
}

}  // namespace

// ---- plain rules ----------------------------------------------------------------

int parse_sequence_list(std::string_view text, int sequence_count, std::vector<int>* out)
{
    // One character stands for one index, so only sequences 0 to 9 can be named. With four
    // sequences "13" gives {1, 3}, while "4" is refused because the indexes end at 3. Repeats are
    // kept, and an empty text gives an empty list with result 0, which choose_sequence() treats as
    // no restriction. On an error `out` is left empty, never half filled.
    out->clear();
    if (static_cast<int>(text.size()) > sequence_count)
        return record_error("VEXA ERROR-> ENVIRONMENT Variable SEQUENCE > than CONTROL FILE");
    for (char c : text) {
        if (c < '0' || c > '9') {
            out->clear();
            return record_error("VEXA ERROR-> ENVIRONMENT Variable SEQUENCE_LIST MAY HOLD ONLY DIGITS");
        }
        const int index = c - '0';
        if (index >= sequence_count) {
            out->clear();
            return record_error("VEXA ERROR-> ENVIRONMENT Variable SEQUENCE_LIST NAMES NO SEQUENCE %d",
                                index);
        }
        out->push_back(index);
    }
    return 0;
}

// A negative loop count means endless looping, and pass 0 means that no pass has begun, so only
// the target is shown. Five loops in pass 2 with action 2 and stop_on 0 give "2 OF 5, ABORT ON
// PASS"; an endless loop before its first pass with action 2 and stop_on -1 gives "INFINITE, ABORT
// ON FAIL". Action 1 adds no suffix.
std::string looping_text(const LoopingCriteria& c, int pass, int default_action)
{
    if (c.loop_count == 1 && c.stop_on == -1 && c.action == default_action)
        return {};
    char text[40];
    if (c.loop_count < 0) {
        if (pass == 0)
            std::snprintf(text, sizeof text, "INFINITE");
        else
            std::snprintf(text, sizeof text, "%d OF INF. ", pass);
    } else if (pass == 0) {
        std::snprintf(text, sizeof text, "%d", c.loop_count);
    } else {
        std::snprintf(text, sizeof text, "%d OF %d", pass, c.loop_count);
    }
    std::string out = text;
    if (c.action != 1) {
        out += c.action == 2 ? ", ABORT ON " : ", ASK ON ";
        if (c.stop_on == 0)
            out += "PASS";
        else if (c.stop_on == -1)
            out += "FAIL";
    }
    return out;
}

// Tests are numbered from 1: (3, 8) gives "3-8" and (8, 8) gives "8". The buffer just holds two
// ints of 11 characters, the dash and the terminator.
std::string partial_list_text(int first_test, int count)
{
    char text[24];
    if (first_test >= count)
        std::snprintf(text, sizeof text, "%d", first_test);
    else
        std::snprintf(text, sizeof text, "%d-%d", first_test, count);
    return text;
}

// The default action passed here is the same ctl().fail_action that seq_start() puts in its
// default criteria, so an untouched single pass clears the field.
void show_looping(int pass)
{
    const std::string text = looping_text(exec().looping_criteria, pass, ctl().fail_action);
    if (text.empty())
        header_clear(HDR_LOOPING);
    else
        header_set(HDR_LOOPING, text.c_str());
}

// Gives an empty list when no sequence is current. Positions match the test table, so menu choice
// n stands for test number n + 1.
std::vector<std::string> test_names()
{
    std::vector<std::string> names;
    if (const SequenceRecord* seq = sequence_record()) {
        for (const auto& t : seq->tests)
            names.push_back(t.name);
    }
    return names;
}

int select_restart_test()
{
    const SequenceRecord* seq = sequence_record();
    if (!seq || exec().run_list.empty())
        return record_error("VEXA ERROR-> THERE IS NO TEST TO RESTART FROM");
    // Only tests up to the cursor are offered, so a restart can go back but not skip ahead. With
    // run list {2, 5, 7} and the cursor at 1 the menu shows tests 2 and 5. A finished pass has no
    // current entry, so its whole list is offered.
    const std::size_t last = exec().run_cursor_done() ? exec().run_list.size() - 1 : exec().run_cursor;
    std::vector<std::string> items;
    for (std::size_t i = 0; i <= last; ++i) {
        // Run list entries count from 1 and the table from 0. A number outside the table still
        // gets a "?" line, which keeps menu positions equal to run list positions; the cursor
        // below is set straight from the choice.
        const int number = exec().run_list[i];
        items.push_back(number >= 1 && number <= seq->num_tests()
                            ? seq->tests[static_cast<std::size_t>(number - 1)].name
                            : std::string("?"));
    }
    show_title("SELECT TEST TO RESTART FROM ");
    const int choice = select_one(items, 0, 0);
    clear_title();
    if (choice >= 0 && choice < static_cast<int>(items.size()))
        exec().run_cursor = static_cast<std::size_t>(choice);
    return 0;
}


// ---- state 1 ------------------------------------------------------------------------

int setup_dut()
{
    const HelpTopicKeeper keep;
    (void)help_set_topic("Select test sequence");
    // This shortcut serves one pass: the flag is set back before the check, so the next call goes
    // through the full choice even if this one fails. The test table is reused as it stands, and
    // only what select_dut() cleared is restored.
    if (exec().new_unit == 0) {
        // The next unit runs the sequence of the last one: what the DUT
        // selection forgot for the new unit is made current again.
        exec().new_unit = 1;
        if (!sequence_record())
            return record_error("VEXA ERROR-> NO TEST SEQUENCE HAS BEEN SELECTED");
        SequenceRecord& seq = run().dut.sequences[static_cast<std::size_t>(run().current_sequence)];
        seq.display_name = run().dut.name + "." + seq.label;
        header_set(HDR_SEQUENCE, seq.label.c_str());
        cntl_set_spec_type(seq.label.c_str());
    } else {
        header_clear(HDR_TEST_NAME);
        if (duts_from_file()) {
            std::vector<std::string> labels;
            if (cntl_sequence_labels(&labels) == -1)
                return -1;
            CriticalSection cs;
            // The old records are replaced as a whole, so the index is dropped as well until a
            // choice is made. Labels beyond MAX_SEQUENCES are not taken over.
            run().dut.sequences.clear();
            for (std::size_t i = 0; i < labels.size() && i < MAX_SEQUENCES; ++i) {
                SequenceRecord seq;
                seq.label = labels[i];
                run().dut.sequences.push_back(std::move(seq));
            }
            run().current_sequence = -1;
        }
        if (run().dut.sequences.empty())
            return record_error("CONTROL ERROR-> NO SEQUENCE SECTION");

        const int chosen = choose_sequence();
        if (chosen < 0)
            return -1;
        if (duts_from_file()) {
            SequenceRecord& seq = run().dut.sequences[static_cast<std::size_t>(chosen)];
            seq.display_name = run().dut.name + "." + seq.label;
            seq.revision = cntl_revision();
            if (build_test_table(chosen) == -1)
                return -1;
        }
        // The sequence becomes current only after its table is built. If the build fails for a
        // type from `dutlist`, the index is still -1 and later states report that no sequence is
        // selected.
        run().current_sequence = chosen;
        const SequenceRecord& seq = run().dut.sequences[static_cast<std::size_t>(chosen)];
        header_set(HDR_SEQUENCE, seq.label.c_str());
        if (seq.revision.empty()) {
            popup_warning("VEXA ERROR-> CAN'T FIND SEQUENCE VERSION NUMBER");
            (void)record_error("VEXA ERROR-> CAN'T FIND SEQUENCE VERSION NUMBER");
            terminate_system(END_ERROR);
        }
        cntl_set_spec_type(seq.label.c_str());
    }

    // The DUT is found again and initialised before its preparation, so a
    // DUT that is not on the bus is reported at the start of the sequence.
    dut_link_reset();
    if (dut_init() == -1)
        return -1;
    trace_monitor("setup_dut()");
    if (setupdut() == -1 || cert_prepare() == -1)
        return -1;
    return 0;
}

// ---- state 2 ------------------------------------------------------------------------

int seq_start()
{
    const HelpTopicKeeper keep;
    (void)help_set_topic("Sequence mode");
    clear_title();
    header_clear(HDR_TEST_LIST);
    const SequenceRecord* seq = sequence_record();
    if (!seq)
        return record_error("VEXA ERROR-> NO TEST SEQUENCE HAS BEEN SELECTED");

    // One pass, stopping on failure, with the action from the control settings. The menu starts
    // from these values, and they stand when MODE_FULL and a standard serial number skip it.
    exec().looping_criteria = LoopingCriteria{1, -1, ctl().fail_action};
    std::int16_t mode = MODE_FULL_SEQUENCE;
    if (std::getenv("MODE_FULL") && standard_serial() == 1) {
        mode = MODE_FULL_SEQUENCE;
    } else {
        const std::vector<std::string> items = {" RUN FULL SEQUENCE", " RUN PARTIAL SEQUENCE",
                                                " SELECT TEST(S)"};
        // The menu edits a copy, so exec() takes the new criteria in one step once the operator is
        // done. They are stored even if the mode choice is out of range, which leaves the full
        // sequence selected.
        LoopingCriteria criteria = exec().looping_criteria;
        const int choice = select_with_looping(items, run().test_mode, &criteria);
        {
            CriticalSection cs;
            exec().looping_criteria = criteria;
        }
        if (choice >= 0 && choice <= MODE_SELECT)
            mode = static_cast<std::int16_t>(choice);
    }
    run().test_mode = mode;
    show_looping(0);
    {
        CriticalSection cs;
        exec().test_status.assign(static_cast<std::size_t>(seq->num_tests()), 1);
    }
    clear_used_flags();
    trace_monitor("seq_start()");
    // What the sequence's tests need of the station, before the DUT is
    // touched: the test function of each from Funclist.
    std::vector<SequenceTest> tests(static_cast<std::size_t>(seq->num_tests()));
    for (int i = 0; i < seq->num_tests(); ++i)
        tests[static_cast<std::size_t>(i)].label = seq->tests[static_cast<std::size_t>(i)].name;
    // `module` is used because `procedure` is `entry` in every row and could not tell the tests
    // apart. The range checks keep a node from writing outside `tests` or reading past the table's
    // end row.
    for (const FuncIndexNode& n : exec().func_index_map) {
        if (n.test_index >= 0 && n.test_index < seq->num_tests() && n.row >= 0 && n.row < FUNCLIST_ROWS)
            tests[static_cast<std::size_t>(n.test_index)].function = Funclist[n.row].module;
    }
    // The needs check comes first, so the start hook does not run on a station that cannot do the
    // sequence. The flag below is set only after both succeed, because end_sequence() calls the
    // application's end hook only when the start hook has run.
    if (check_sequence_needs(tests) == -1 || seq_start_hook() == -1)
        return -1;
    exec().sequence_started = true;
    // The header's texts from the control file and the routing file.
    LogTexts& texts = log_texts();
    // The texts must be in place before logsh() is called, since they belong to the log's header.
    texts.control_revision = cntl_revision();
    texts.control_path = cntl_path();
    texts.r_config_version = r_config_version();
    texts.r_config_path = r_config_path();
    if (logsh() == -1)
        return -1;
    return 0;
}

// ---- state 3 ------------------------------------------------------------------------

int start_partial(int* end_now)
{
    *end_now = 0;
    const SequenceRecord* seq = sequence_record();
    if (!seq || seq->num_tests() == 0)
        return record_error("VEXA ERROR-> THE SEQUENCE HAS NO TESTS TO RUN");
    const int count = seq->num_tests();
    const HelpTopicKeeper keep;
    std::string list;

    switch (run().test_mode) {
    case MODE_PARTIAL: {
        (void)help_set_topic("Start Partial Seq.");
        show_title("SELECT FIRST TEST IN SEQUENCE");
        // The first test of the last partial run is remembered as a number from 1, the menu wants
        // an index from 0: 4 becomes 3. A number beyond this sequence's test count, or none yet,
        // gives -1.
        const int preselect = exec().last_first_test >= 1 && exec().last_first_test <= count ? exec().last_first_test - 1 : -1;
        const int choice = select_one(test_names(), preselect, 0);
        clear_title();
        const int first = choice >= 0 && choice < count ? choice + 1 : 1;
        exec().last_first_test = first;
        list = partial_list_text(first, count);
        header_set(HDR_TEST_LIST, list.c_str());
        break;
    }
    case MODE_SELECT: {
        (void)help_set_topic("Select Test List");
        show_title("SPECIFY TEST(S) TO BE RUN");
        std::optional<LoopingCriteria> looping;
        const char* chosen = select_list(test_names(), &looping);
        if (looping) {
            {
                CriticalSection cs;
                exec().looping_criteria = *looping;
            }
            show_looping(0);
        }
        clear_title();
        // Leaving the list without a choice is not an error: the result is 0 and `end_now` tells
        // the caller, while the run list and cursor keep their old values.
        if (!chosen) {
            *end_now = 1;
            return 0;
        }
        list = chosen;
        header_set(HDR_TEST_LIST, list.c_str());
        break;
    }
    default: {
        char text[16];
        std::snprintf(text, sizeof text, "1-%d", count);
        list = text;
        header_set(HDR_TEST_LIST, "FULL SEQUENCE");
        break;
    }
    }

    // The three modes meet here as plain list text, so typed and generated lists pass the same
    // checks before anything in exec() changes.
    if (list.empty() || valid_list(list, count) != 0)
        return record_error("VEXA ERROR-> TEST LIST (%s) IS NOT VALID FOR %d TESTS", list.c_str(), count);
    NumberList numbers = parse_list(list, count);
    if (numbers.empty())
        return record_error("VEXA ERROR-> TEST LIST (%s) GIVES NO TEST TO RUN", list.c_str());
    {
        // List, cursor and counter change together, so a new list cannot be seen with an old
        // position. The counter is taken last from the criteria, because the test list menu may
        // just have replaced them.
        CriticalSection cs;
        exec().run_list = std::move(numbers);
        exec().run_cursor = 0;
        exec().loop_counter = exec().looping_criteria.loop_count;
    }
    return 0;
}

}  // namespace vrx
