/*
 * Brackets a test sequence: seq_start_check records the date and the log's size and deletes the
 * old ship document; seqendutil, after the run, finds the sequence that was added, prints the ship
 * document when the criteria hold, and then makes the report. The saved size in step_state() lets
 * findlastseq tell this run's data from older sequences in the same file, so the start check must
 * come before the log is written. seqendutil also sets the printer name that genShipDoc and
 * printlastseq read. Failures return -1; an off-line local printer or a run without a log is not
 * one.
 */
#include "steps/shipdoc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/run.h"
#include "core/settings.h"
#include "datalog/datalog.h"
#include "datalog/dlf_reader.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "platform/printer.h"
#include "platform/text.h"
#include "steps/bell.h"
#include "steps/delay.h"
#include "steps/resultsm.h"
#include "steps/step_state.h"
#include "steps/textsrch.h"
#include "steps/tmode.h"
#include "ui/menu_box.h"
#include "ui/menu_select.h"

namespace vrx {
namespace {

constexpr const char* SHIP_SPEC_TYPES = "ADJ_PV PV MADJ_MQC MQC CAL_PV  ADJ_MQC";
constexpr const char* PILOT_LINE = "######################  P I L O T  R U N   #######################";
constexpr const char* MQC_LINE = "**********************   M Q C  P A S S    ***********************";
constexpr long BUSY_SIZE = 80000;
constexpr std::size_t COPY_BLOCK = 512;

std::string spec_type()
{
    const SequenceRecord* seq = sequence_record();
    return seq ? seq->label : std::string();
}

// The data log this sequence writes to, as the data log names it.
std::string run_log_path()
{
    // seq_start_check measures this file and findlastseq applies the size to the one data_log_path
    // names, so both must be the same file.
    if (ctl().log_mode == LOG_DEBUG)
        return ".\\tempdata";
    return run().base_dir + run().dut.name + "\\" + run().dut_serial + ".DLF";
}

long file_size(const std::string& dos_path)
{
    struct stat st {};
    return ::stat(host_path(dos_path).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

void fix_printer_name()
{
    const char* p = std::getenv("VEXAPRINTER");
    // Lower case is needed because printfile compares the name with "lpt1" exactly; "LPT1" would
    // miss the on-line test.
    step_state().printer_name = p && *p ? lower_case(p) : "lpt1";
}

// One line of the ship document; a failed write closes it.
int writeline(std::FILE*& f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int writeline(std::FILE*& f, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vfprintf(f, fmt, ap);
    va_end(ap);
    // f is a reference and becomes null after the close, so the caller's own clean-up does not
    // close the stream a second time.
    if (n < 0 || std::ferror(f)) {
        std::fclose(f);
        f = nullptr;
        return record_error("writeline(): FAILED");
    }
    return 0;
}

std::string read_from(std::FILE* file, long offset)
{
    std::string text;
    if (std::fseek(file, offset, SEEK_SET) != 0)
        return text;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0)
        text.append(buf, n);
    return text;
}

bool is_fail(const DlfStep& st) { return dlf_get(st.fields, "PRSLT") == "F"; }

// Builds the report in memory for both the printer and the screen. Steps are gathered per test
// first, so that with fail_only a test without a failed step leaves out its heading as well.
std::vector<std::string> report_lines(const DlfSequence& seq, bool fail_only)
{
    std::vector<std::string> lines;
    lines.push_back("*** " + dlf_get(seq.header, "SSQNM") + "    SN# " + dlf_get(seq.header, "SSRLN") +
                    "    " + dlf_get(seq.header, "SSSDT"));
    lines.push_back("    USER NAME: " + dlf_get(seq.header, "SUSER"));
    for (const DlfTest& t : seq.tests) {
        std::vector<std::string> steps;
        for (const DlfStep& st : t.steps) {
            if (fail_only && !is_fail(st))
                continue;
            char line[128];
            const std::string r = dlf_get(st.fields, "PRSLT");
            std::snprintf(line, sizeof line, "%-29.29s %10.10s %10.10s %10.10s %5.5s %6.6s",
                          dlf_get(st.fields, "PSTPD").c_str(), dlf_get(st.fields, "PMSVL").c_str(),
                          dlf_get(st.fields, "PHISV").c_str(), dlf_get(st.fields, "PLWSV").c_str(),
                          dlf_get(st.fields, "PSTPN").c_str(),
                          r == "F" ? "*FAIL*" : r == "R" ? "REPEAT" : " PASS ");
            steps.emplace_back(line);
        }
        if (fail_only && steps.empty())
            continue;
        lines.push_back("*   " + dlf_get(t.header, "TTSNM") + "    " + dlf_get(t.footer, "TTSES"));
        lines.insert(lines.end(), steps.begin(), steps.end());
    }
    lines.push_back("    " + std::string(seq.complete ? dlf_get(seq.footer, "SSQES") : "(no sequence end)"));
    return lines;
}

}  // namespace

// ---- plain rules ----------------------------------------------------------------

bool production_serial(const std::string& s)
{
    // strchr also finds the end of its string, so a first character of '\0' needs its own test.
    // "BA12345" passes: one of B, J, H or C in either case, a letter or digit, then five digits.
    if (s.size() != 7 || !std::strchr("BbJjHhCc", s[0]) || s[0] == '\0' ||
        !std::isalnum(static_cast<unsigned char>(s[1])))
        return false;
    for (std::size_t i = 2; i < 7; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    }
    return true;
}

int is_production_serial() { return production_serial(run().dut_serial) ? 1 : 0; }

int is_cal_mode()
{
    const std::string t = spec_type();
    // One of these anywhere in the spec type is enough, so "CAL_PV" and "MADJ_MQC" both count.
    for (const char* k : {"PV", "CAL", "ADJ", "MQC"}) {
        if (containsText(t.c_str(), k))
            return 1;
    }
    return 0;
}

int ship_criteria_met(std::int16_t end_code)
{
    const std::string t = spec_type();
    // set_ship_revision must have stored 1 or 2 by now; 2 also makes genShipDoc add the pilot run
    // heading.
    const std::int16_t rev = step_state().ship_revision;
    return run().test_mode == MODE_FULL_SEQUENCE && end_code == END_PASS && !t.empty() &&
                   findWord(SHIP_SPEC_TYPES, t.c_str(), ' ') && is_production_serial() &&
                   (rev == 1 || rev == 2)
               ? 1
               : 0;
}

void set_ship_revision(std::int16_t result) { step_state().ship_revision = result; }

// ---- sequence start and end -------------------------------------------------------

int seq_start_check()
{
    StepsState& s = step_state();
    s.start_date = Get_dt();
    // A log that does not exist yet gives -1 and is taken as 0, so findlastseq will read it from
    // the start.
    s.log_size_at_start = std::max(file_size(run_log_path()), 0L);
    // A document that is not there, or whose directory is not there, is fine. Any other failure is
    // an error, because the old document could remain and pass for this sequence's.
    if (::unlink(host_path(SHIP_DOC_PATH).c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return record_error("seq_start_check(): CAN'T DELETE %s", SHIP_DOC_PATH);
    const char* debug = std::getenv("DEBUG");
    const bool not_full = run().test_mode != MODE_FULL_SEQUENCE;
    const bool not_all = ctl().log_mode != LOG_NORMAL;
    if (debug && !containsText(debug, "ON") && tmode_has('a') && (not_full || not_all)) {
        show_lines_wait({"\t    \t\tOperator - NOTE!!!", "",
                         not_full ? "The Test Mode is not set to FULL." : "",
                         not_all ? "The Log Data Mode is not set to ALL." : "", "",
                         "The Instrument under test CANNOT be shipped after test completion.",
                         "           ( OK TO SHIP document will NOT be printed )"});
    }
    return 0;
}

int seqendutil(std::int16_t end_code)
{
    fix_printer_name();
    clear_work();
    const std::string path = data_log_path();
    if (ctl().log_mode == LOG_OFF || path.empty())
        return 0;
    if (tmode_has('g') && run().test_mode != MODE_SELECT) {
        const std::string stars = "************************************************* ";
        const std::string edge = "*****                                       ***** ";
        show_lines({stars, stars, edge, "***** INSTRUMENT HAS FINISHED TEST SEQUENCE *****", edge, stars, stars});
        (void)ringBell(0, 5);
    }
    std::FILE* f = dos_fopen(path, "rb");
    if (!f || std::fseek(f, 0, SEEK_END) != 0) {
        if (f)
            std::fclose(f);
        return record_error("seqendutil():  FSEEK FAILED");
    }
    const long size = std::ftell(f);
    if (size > BUSY_SIZE)
        show_status_lines("One Moment Please, I'm Busy", nullptr);
    std::rewind(f);
    int found = 0;
    long offset = 0;
    if (findlastseq(f, &found, &offset) == -1) {
        std::fclose(f);
        return -1;
    }
    if (!found) {
        std::fclose(f);
        // Only a log that holds nothing at all goes: what a file already holds
        // is never taken back.
        if (size == 0)
            (void)::unlink(host_path(path).c_str());
        return 0;
    }
    int rc = 0;
    // A debug log gets no ship document and no warning, yet still goes on to the report.
    if (ctl().log_mode != LOG_DEBUG) {
        if (ship_criteria_met(end_code)) {
            if (genShipDoc() == -1)
                rc = -1;
        } else if (is_cal_mode() && !tmode_has('m')) {
            show_warning({"THIS INSTRUMENT DOES NOT MEET SHIPPING CRITERIA"});
        }
    }
    // A failed ship document leaves out the report; rc carries the failure past the fclose.
    if (rc == 0 && report_generator(f, offset, end_code) == -1)
        rc = -1;
    std::fclose(f);
    return rc;
}

// ---- the ship document ---------------------------------------------------------------

int genShipDoc()
{
    StepsState& s = step_state();
    const SequenceRecord* seq = sequence_record();
    const std::string host = host_path(SHIP_DOC_PATH);
    // Written under a second name and renamed at the end, so SHIP_DOC_PATH holds a complete
    // document or none.
    const std::string temp = host + ".new";
    std::FILE* f = std::fopen(temp.c_str(), "w");
    // A first failure may only mean that the directories are not there. The results of making them
    // are ignored, since the second open decides.
    if (!f) {
        (void)dos_mkdir(SYSTEM_ROOT);
        (void)dos_mkdir("\\vorevud\\rpt");
        f = std::fopen(temp.c_str(), "w");
    }
    if (!f)
        return record_error("genShipDoc(): CAN'T OPEN %s", SHIP_DOC_PATH);
    // Common way out for a failed step: deletes the partial file and returns -1. It takes f as
    // writeline left it, null when already closed, and nullptr once fclose has been called.
    auto fail = [&temp](std::FILE* open) {
        if (open)
            std::fclose(open);
        (void)::unlink(temp.c_str());
        return -1;
    };
    const bool pilot = s.ship_revision == 2;
    if (pilot && writeline(f, "\n\n\n%s\n\n\n", PILOT_LINE) == -1)
        return fail(f);
    if (writeline(f, pilot ? "\n\n\n\n%s\n*\n*\n" : "\n\n\n\n\n\n%s\n*\n*\n", MQC_LINE) == -1)
        return fail(f);
    const std::string lines[] = {
        "*\t\t\t  TYPE:  " + run().dut.name,
        "*\t\t     SERIAL No:  " + run().dut_serial,
        "*\t\t     Tested On:  " + ctl().station,
        "*\t\t     Tested By:  " + ctl().operator_name,
        "*\t\t      Seq Type:  " + spec_type(),
        "*\t\t       Seq Rev:  " + (seq ? seq->revision : std::string()),
        "*\t        Executable Rev:  " + run().appl_revision,
    };
    for (const std::string& l : lines) {
        if (writeline(f, "%s\n*\n", l.c_str()) == -1)
            return fail(f);
    }
    if (writeline(f, "%s\n*\n*\n", ("*\t\t\t  Date:  " + s.start_date).c_str()) == -1 ||
        writeline(f, "%s\n", std::string(66, '*').c_str()) == -1 || writeline(f, "\f\n") == -1)
        return fail(f);
    // fsync covers only what the C library has handed to the system, so fflush goes first. Both
    // come before the rename, so that the final name does not appear ahead of its data on disk.
    if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0) {
        (void)record_error("writeline(): FAILED");
        return fail(f);
    }
    // After fclose the stream is gone even when it reports an error, so fail gets nullptr and only
    // deletes the temporary file.
    if (std::fclose(f) != 0 || ::rename(temp.c_str(), host.c_str()) != 0) {
        (void)record_error("genShipDoc(): CAN'T OPEN %s", SHIP_DOC_PATH);
        return fail(nullptr);
    }
    char line2[120];
    std::snprintf(line2, sizeof line2, "\"MQC PASS\" Document being printed on %s", s.printer_name.c_str());
    show_status_lines("MQC PASS", line2);
    // Keeps the message up for about three seconds before the printing starts.
    delay(3000);
    return printfile(SHIP_DOC_PATH, s.printer_name.c_str());
}

int printfile(const char* path, const char* printer)
{
    const char* name = printer ? printer : "lpt1";
    // Only names that begin with "lpt1" are tested for being on line. Off line gives a warning and
    // 0, so the sequence end still goes on to the report, and the document stays on disk.
    if (std::strncmp(name, "lpt1", 4) == 0 && printer_state(name) != PrinterState::on_line) {
        popup_warning("REPORT ERROR : LOCAL PRINTER NOT ON LINE");
        return 0;
    }
    std::FILE* in = dos_fopen(path, "rb");
    if (!in)
        return record_error("printfile(): CAN'T OPEN %s FOR READ", path);
    std::FILE* out = open_printer(name);
    if (!out) {
        std::fclose(in);
        return record_error("printfile(): CAN'T OPEN %s FOR WRITE", name);
    }
    char block[COPY_BLOCK];
    std::size_t n;
    bool ok = true;
    // A short fwrite ends the loop. The error is recorded only after both files are closed, and a
    // failed close of the output counts too, as buffered data may fail only there.
    while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0)
        ok = std::fwrite(block, 1, n, out) == n;
    std::fclose(in);
    if (std::fclose(out) != 0 || !ok)
        return record_error("printfile(): CAN'T WRITE TO %s", name);
    return 0;
}

// ---- the report of the last sequence --------------------------------------------------

int findlastseq(std::FILE* file, int* found, long* offset)
{
    *found = 0;
    *offset = 0;
    // Only a sequence this run wrote counts: the file holds those of earlier
    // runs too.
    const long from = std::max(step_state().log_size_at_start, 0L);
    const std::string text = read_from(file, from);
    std::size_t at = std::string::npos;
    // Keeps the last match that starts a line, so the same text further along in a line does not
    // count. A hit at 0 counts too, as the reading began where the old log ended.
    for (std::size_t pos = 0; pos < text.size();) {
        const auto hit = text.find("SQHDR (\n", pos);
        if (hit == std::string::npos)
            break;
        if (hit == 0 || text[hit - 1] == '\n')
            at = hit;
        pos = hit + 1;
    }
    if (at == std::string::npos) {
        std::rewind(file);
        return 0;
    }
    *found = 1;
    *offset = from + static_cast<long>(at);
    // The match is relative to the point where reading began: a log of 5000 bytes at the start and
    // a header 120 bytes further on give offset 5120, where the file is left standing.
    if (std::fseek(file, *offset, SEEK_SET) != 0)
        return record_error("seqendutil():  FSEEK FAILED");
    return 0;
}

int printlastseq(std::FILE* file, ReportMode mode, long offset, std::int16_t end_code)
{
    (void)end_code;
    // offset points at the last header found, so the sequence wanted is the first one parsed from
    // there. When none can be parsed nothing is printed and the result is 0.
    const DlfLog log = read_dlf(read_from(file, offset));
    if (log.sequences.empty())
        return 0;
    const bool fail_only = mode == ReportMode::print_fail || mode == ReportMode::view_fail;
    const std::vector<std::string> lines = report_lines(log.sequences.front(), fail_only);
    if (mode == ReportMode::view_all || mode == ReportMode::view_fail) {
        scroll_lines_paged(Lines(lines.begin(), lines.end()));
        return 0;
    }
    const char* name = step_state().printer_name.c_str();
    std::FILE* out = open_printer(name);
    if (!out)
        return record_error("printfile(): CAN'T OPEN %s FOR WRITE", name);
    bool ok = true;
    for (const std::string& l : lines)
        ok = ok && std::fprintf(out, "%s\n", l.c_str()) >= 0;
    ok = ok && std::fputc('\f', out) != EOF;
    if (std::fclose(out) != 0 || !ok)
        return record_error("printfile(): CAN'T WRITE TO %s", name);
    return 0;
}

int report_generator(std::FILE* file, long offset, std::int16_t end_code)
{
    const char* setting = std::getenv("VEXAREPORT");
    // The tests run in the order OFF, SEL, FAIL and the first match wins; a setting with none of
    // them prints everything. The words match only in all capitals or all small letters.
    if (!setting || std::strstr(setting, "OFF") || std::strstr(setting, "off"))
        return 0;
    const bool passed = end_code == END_PASS;
    ReportMode mode = ReportMode::print_all;
    bool from_menu = false;
    if (std::strstr(setting, "SEL") || std::strstr(setting, "sel")) {
        show_status_lines("Report Generator Selections", nullptr);
        constexpr ReportMode first[] = {ReportMode::none, ReportMode::print_all, ReportMode::print_fail};
        // Index into first[] and into the menu below, whose first three entries must stay in the
        // same order: a pass presets NONE, a failure PRINT FAIL ONLY.
        const int preset = passed ? 0 : 2;
        if (std::getenv("MODE_FULL") && getSnValid()) {
            mode = first[preset];
        } else {
            const int choice = select_one({"NONE", "PRINT ALL", "PRINT FAIL ONLY", "VIEW"}, preset, 0);
            if (choice >= 0 && choice <= 2) {
                mode = first[choice];
            } else {
                // VIEW, and any value outside the first menu, leads to this second one; a value
                // outside the second means NONE.
                constexpr ReportMode views[] = {ReportMode::none, ReportMode::view_all, ReportMode::view_fail};
                const int view = select_one({"NONE", "ALL", "FAIL ONLY"}, passed ? 1 : 2, 0);
                mode = views[view >= 0 && view <= 2 ? view : 0];
            }
            from_menu = true;
        }
    } else if (std::strstr(setting, "FAIL") || std::strstr(setting, "fail")) {
        mode = ReportMode::print_fail;
    }
    if (mode == ReportMode::none)
        return 0;
    // A passed sequence is taken to have nothing for a fail-only report. Only an operator who
    // chose it on the menu is told why nothing comes out.
    if (passed && (mode == ReportMode::print_fail || mode == ReportMode::view_fail)) {
        if (from_menu) {
            show_status_lines("NO FAIL DATA", nullptr);
            delay(3000);
        }
        return 0;
    }
    return printlastseq(file, mode, offset, end_code);
}

}  // namespace vrx
