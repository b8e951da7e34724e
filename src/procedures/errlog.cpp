/*
 * Walks the DUT's error log entry by entry and decides whether what it holds should stop the run.
 * errLogCheck prepares the DUT, loads the two lists of tolerated texts and has read_log collect
 * the serious entries, then acts on them by mode. An entry that points to the power-up diagnostics
 * is judged by the diagnostic log instead of its own text. The lists must be loaded before the log
 * is read, and at sequence start the log is cleared before a power cycle so that the second
 * reading shows only newer entries.
 */
#include "procedures/errlog.h"

#include <cstdio>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "datalog/datalog.h"
#include "dut/dutio.h"
#include "dut/initdut.h"
#include "dut/rdutlib.h"
#include "platform/error.h"
#include "platform/wait.h"
#include "procedures/procmod.h"
#include "steps/cmdlist.h"
#include "steps/resultsm.h"
#include "steps/textsrch.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

// ok_log is matched against whole log entries, ok_diag against single lines of the diagnostic log.
struct LogLists {
    std::vector<std::string> ok_log, ok_diag;
};

// An entry of the list matches anywhere in the text, so a short one tolerates much. Empty entries
// are skipped and tolerate nothing.
bool tolerated(const std::string& text, const std::vector<std::string>& list)
{
    for (const std::string& e : list) {
        if (!e.empty() && containsText(text.c_str(), e.c_str()))
            return true;
    }
    return false;
}

// A missing block is an error, not an empty list: a control file that tolerates nothing has to say
// so in the block.
int read_list(const char* name, std::vector<std::string>* out)
{
    const int found = read_text_list(name, SCOPE_TEST, out);
    if (found == -1)
        return -1;
    if (found == 0)
        return record_error("CONTROL ERROR-> TEXT BLOCK %s NOT FOUND, CntlMText() FAILED", name);
    if (says_none(*out))
        out->clear();
    return 0;
}

// The texts may stand anywhere in the sequence label. Without a sequence record the answer is no,
// and read_log then skips its power-on sequence check.
bool tests_the_dut()
{
    const SequenceRecord* seq = sequence_record();
    if (!seq)
        return false;
    for (const char* t : {"PV", "CAL", "ADJ", "MQC"}) {
        if (containsText(seq->label.c_str(), t))
            return true;
    }
    return false;
}

// The line end must not count towards the length that marks the end of the log: four characters
// plus CR and LF would make six, over the limit of five, and pass for an entry.
std::string without_line_end(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Reads the log and collects its serious entries. -1 also for a log of a
// DUT left in its power-on sequence mode.
int read_log(const LogLists& lists, std::vector<std::string>* serious)
{
    // errLogCheck passes the same vector for its second reading, so entries of the first must go.
    serious->clear();
    const char* query = ":ERRLOG:FIRST?";
    for (int n = 0;; ++n) {
        // Tested before the query: passes 0 to 999 each read one reply, and the one that ends the
        // log must be among them.
        if (n == ERRLOG_ENTRIES_MAX)
            return record_error("VEXA ERROR-> THE DUT'S ERROR LOG DOES NOT END AFTER %d ENTRIES",
                                ERRLOG_ENTRIES_MAX);
        std::string reply;
        if (dut_query(query, &reply) == -1)
            return -1;
        query = ":ERRLOG:NEXT?";
        std::string entry = without_line_end(reply).substr(0, ERRLOG_ENTRY_MAX);
        if (entry.size() <= ERRLOG_END_REPLY)
            return 0;
        // Comes before the tolerance test, so OK_LOG_ERRORS cannot excuse this entry.
        if (tests_the_dut() && containsText(entry.c_str(), "Power-On Sequence"))
            return record_error("INCORRECT SCOPE MODE, CHECK MODE SWITCH");
        // A tolerated entry needs no diagnostic query. For an untolerated "pu_diag" entry, the
        // diagnostic log has the last word and may clear it.
        bool is_serious = !tolerated(entry, lists.ok_log);
        if (is_serious && containsText(entry.c_str(), "pu_diag")) {
            std::string log;
            if (dut_query("DIAG:RESULT:LOG?", &log) == -1)
                return -1;
            is_serious = diag_log_serious(std::string_view(log).substr(0, DIAG_LOG_MAX), lists.ok_diag);
        }
        if (is_serious)
            serious->push_back(entry);
    }
}

// The serious entries, for the operator, each cut into lines a box holds.
void show_entries(const std::vector<std::string>& entries)
{
    Lines lines;
    for (const std::string& e : entries) {
        for (std::size_t at = 0; at < e.size(); at += BOX_LINE_MAX)
            lines.push_back(e.substr(at, BOX_LINE_MAX));
    }
    scroll_lines_paged(lines);
}

// Stops at the first failed write; the commands before it have already been sent.
int send_all(std::initializer_list<const char*> commands)
{
    for (const char* c : commands) {
        if (DutWrite(c) == -1)
            return -1;
    }
    return 0;
}

// Types VRX1x, VRX2x and VRX3x need no power cycle to judge their log again.
bool needs_power_cycle()
{
    for (const char* t : {"VRX2", "VRX3", "VRX1"}) {
        if (prefixEqual(run().dut.name.c_str(), t, 4) == 1)
            return false;
    }
    return true;
}

// The operator cycles the DUT's power; the power-on event says it is done.
int await_power_cycle()
{
    // The power-on event is what is waited for, whatever the DUT
    // initialisation swallows.
    if (DutIgnore({}) == -1)
        return -1;
    // A result of 0 means no event within the 120 seconds. With an operator present the wait then
    // repeats without limit; without one it ends in an error, as nobody could cycle the power.
    for (;;) {
        show_line("CYCLE DUT POWER, and WAIT");
        int event = -1;
        const int rc = DutWait(&event, POWER_CYCLE_WAIT_S);
        if (rc == -1)
            return -1;
        if (rc > 0) {
            if (event != EVENT_POWER_ON)
                return record_error("EXPECTED PON EVENT [%d], RECIEVED [%d]", EVENT_POWER_ON, event);
            break;
        }
        if (no_operator())
            return record_error("POWER CYCLE NOT DETECTED, NO OPERATOR TO CYCLE THE DUT");
        show_line("POWER CYCLE NOT DETECTED, TRY AGAIN");
        (void)choice_box("Fatal Log Errors Detected", {"PRESS RETURN KEY TO CONTINUE"});
    }
    return DutIgnore(INIT_IGNORE_EVENTS);
}

}  // namespace

bool diag_log_serious(std::string_view log, const std::vector<std::string>& ok_diag_errors)
{
    // Spares the line-by-line pass when no line can qualify.
    if (containsText(std::string(log).c_str(), "FAIL") == 0)
        return false;
    std::size_t start = 0;
    // Also takes a last line without a line feed. In "pass CPU\nFAIL Trigger" the second line
    // starts at 9 and runs to the end; with "Trigger" tolerated the log is not serious.
    while (start <= log.size()) {
        const std::size_t end = log.find('\n', start);
        const std::string line(log.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (containsText(line.c_str(), "FAIL") && !tolerated(line, ok_diag_errors))
            return true;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return false;
}

int errLogCheck(int mode)
{
    // Headers go off before any query, since read_log recognises the end of the log by the length
    // of the reply.
    if (send_all({":PASSWORD HARPOON", ":HEADER OFF"}) == -1)
        return -1;
    // Mode 1 deletes the reference waveforms as well, not just mode -1.
    if ((mode == -1 || mode == 1) && send_all({":DELETE:WAVEFORM REF1", ":DELETE:WAVEFORM REF2",
                                               ":DELETE:WAVEFORM REF3", ":DELETE:WAVEFORM REF4"}) == -1)
        return -1;
    LogLists lists;
    // The ERROR_LOG section is selected first; the chain stops there if that fails.
    if (CntlUtil("ERROR_LOG") == -1 || read_list("OK_LOG_ERRORS", &lists.ok_log) == -1 ||
        read_list("OK_DIAG_ERRORS", &lists.ok_diag) == -1)
        return -1;
    std::vector<std::string> serious;
    if (read_log(lists, &serious) == -1)
        return -1;

    // The log has been read by now even in this mode, so a failed reading returns -1 and adds no
    // entry. Serious entries found are neither shown nor cleared.
    if (mode == 5) {
        const SequenceRecord* seq = sequence_record();
        char command[160];
        std::snprintf(command, sizeof command, ":ERRLOG:ADD \"Test Sequence %s Failed %s\"",
                      seq ? seq->label.c_str() : "", Get_dt());
        return DutWrite(command) == -1 ? -1 : 0;
    }
    if (serious.empty())
        return DutWrite(":ERRLOG CLEAR") == -1 ? -1 : 0;
    show_entries(serious);
    // Returns ahead of the clear, so the entries stay in the DUT.
    if (mode == 1)
        return record_error("SERIOUS LOG ENTRIES ADDED DURING TEST");
    if (DutWrite(":ERRLOG CLEAR") == -1)
        return -1;
    // Here the serious entries have been shown and cleared, and the check still returns 0.
    if (mode != -1 || !needs_power_cycle())
        return 0;

    // Judged again after a power cycle: what comes back is the DUT's own.
    {
        const InterruptKeyOff key_off;
        // Keeps the status enable registers through the power loss, so that the power-on event can
        // still request service.
        if (DutWrite("*PSC 0") == -1)
            return -1;
        show_line("*** WAITING 14 sec for *PSC SETUP to COMPLETE ***");
        delay_ms(PSC_SETUP_WAIT_MS);
        if (await_power_cycle() == -1)
            return -1;
    }
    // The restart came after the first setup, so password and header setting are sent again before
    // the log is read; *PSC 1 ends the *PSC 0 above.
    if (send_all({":PASSWORD HARPOON", ":HEADER OFF", "*PSC 1"}) == -1 || read_log(lists, &serious) == -1)
        return -1;
    if (!serious.empty()) {
        (void)choice_box("Severe Scope Log Errors Detected", {"PRESS RETURN KEY TO CONTINUE"});
        return record_error("SCOPE FAILED ERRLOG CHECK, CANNOT TEST");
    }
    return 0;
}

}  // namespace vrx
