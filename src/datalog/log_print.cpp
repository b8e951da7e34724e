/*
 * Prints the hardcopy of a run while it goes on, one step at a time. The header texts are prepared
 * ahead and wait in the shared state ps; print_vexahardcopy then splits a step line into fields
 * and runs the sequence header, test header and step writers in that order, the two header writers
 * deciding for themselves whether they are due. A line count in ps drives the page breaks. A
 * header or line that cannot be written ends in a notice, and the caller carries on.
 */
#include "datalog/log_print.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/settings.h"
#include "platform/brk.h"
#include "platform/printer.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

constexpr int PAGE_LENGTH = 58;
// The printer the station's printer status is asked about.
const char* printer_device()
{
    const char* name = std::getenv("VEXAPRINTER");
    return name && *name ? name : "lpt1";
}

// The end of a test or sequence clears only its header flag. page_lines stays, so the next one
// goes on down the same page while there is room.
struct PrintState {
    int page_lines = 0;
    bool seq_header_printed = false;
    bool test_header_printed = false;
    std::string seq_header;
    std::string test_header;
    std::string last_notice;
};
PrintState ps;

bool printer_on_line() { return std::strcmp(printer_status(), "ON-LINE") == 0; }

// One piece of printed text, written and closed at once so that nothing of
// the hardcopy waits in a buffer when the program ends.
bool print_text(const std::string& text)
{
    CriticalSection cs;
    std::FILE* p = open_printer(printer_device());
    if (!p)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), p) == text.size();
    // fclose is evaluated first, so the stream is closed even after a short write. It also
    // flushes, so a device error may show up only here.
    return std::fclose(p) == 0 && ok;
}

void form_feed()
{
    (void)print_text("\f");
    ps.page_lines = 0;
}

// Counts n printed lines; past the page length the paper moves on.
void add_lines(int n)
{
    ps.page_lines += n;
    if (ps.page_lines > PAGE_LENGTH)
        form_feed();
}

// Starts a new page first when n more lines would not fit.
void need_lines(int n)
{
    if (ps.page_lines + n > PAGE_LENGTH)
        form_feed();
}

// Due once per sequence and again on each full page: at 58 lines need_lines feeds the paper, the
// count restarts at 0 and the header brings it to 4.
void write_printsh()
{
    if (ps.seq_header_printed && ps.page_lines <= PAGE_LENGTH - 1)
        return;
    // Room for what the two headers and one step add to the count, 4 + 3 + 1, so that headers are
    // not left alone at the foot of a page.
    need_lines(8);
    if (!printer_on_line() || !print_text(ps.seq_header)) {
        log_notice("LOG ERROR-> CAN'T WRITE TO THE PRINTER");
        return;
    }
    // Set only after a successful write: a header that failed is tried again with the next printed
    // step.
    ps.seq_header_printed = true;
    add_lines(4);
}

void write_printth()
{
    // A count of 4 means the sequence header has just opened the page, so the test header is
    // repeated below it even if it was printed before. This relies on write_printsh running first
    // and adding exactly 4.
    if (ps.test_header_printed && ps.page_lines <= PAGE_LENGTH - 1 && ps.page_lines != 4)
        return;
    need_lines(4);
    if (!printer_on_line() ||
        !print_text(ps.test_header + "    STEP DESCRIPTION           MEASURED" +
                    "    HILIMIT    LOLIMIT  STEP# RESULT\n")) {
        log_notice("LOG ERROR-> CAN'T WRITE TO THE PRINTER");
        return;
    }
    ps.test_header_printed = true;
    add_lines(3);
}

void print_info(const PrintFields& pf)
{
    // A repeat record is a failed measurement that is taken again: on paper
    // it must not read as a pass.
    const char* result = ::strcasecmp(pf.f[0].c_str(), "F") == 0   ? "*FAIL*"
                         : ::strcasecmp(pf.f[0].c_str(), "R") == 0 ? "REPEAT"
                                                                   : " PASS ";
    need_lines(1);
    char line[160];
    // The columns follow the heading in write_printth, not the field order: f[6], the high limit,
    // comes before f[4], the low one. The precisions cut long values, which keeps the line at 75
    // characters plus the newline.
    std::snprintf(line, sizeof line, "%-29.29s %10.10s %10.10s %10.10s %5.5s %6.6s\n",
                  pf.f[8].c_str(), pf.f[2].c_str(), pf.f[6].c_str(), pf.f[4].c_str(),
                  pf.f[1].c_str(), result);
    if (!printer_on_line() || !print_text(line)) {
        log_notice("LOG ERROR-> CAN'T WRITE TO PRINTER");
        return;
    }
    add_lines(1);
}

}  // namespace

HardcopyMode hardcopy_mode()
{
    const char* m = ctl().hardcopy.c_str();
    if (::strcasecmp(m, "OFF") == 0)
        return HardcopyMode::off;
    if (::strcasecmp(m, "NORMAL") == 0)
        return HardcopyMode::normal;
    if (::strcasecmp(m, "FAIL") == 0)
        return HardcopyMode::fail;
    // An empty setting ends here too. It is kept apart from off so that print_vexahardcopy can
    // give a notice instead of staying silent.
    return HardcopyMode::unknown;
}

void prepare_print_sequence_header(const std::string& sequence_name, const std::string& serial,
                                   const std::string& date_time, const std::string& operator_name)
{
    ps.seq_header = "\n\n\n*** " + sequence_name + "    SN# " + serial + "    " + date_time +
                    "\n    USER NAME: " + operator_name + "\n";
}

std::string print_date(const std::string& dt)
{
    const auto blank = dt.find(' ');
    // Six characters must follow the blank, as t[0] to t[5] are read below. "12/22/126 082357" has
    // its blank at 9 and just the 16 characters needed, and gives "12/22/126 08:23:57"; anything
    // shorter is returned unchanged.
    if (blank == std::string::npos || dt.size() < blank + 7)
        return dt;
    const std::string date = dt.substr(0, blank);
    const char* t = dt.c_str() + blank + 1;
    char out[64];
    std::snprintf(out, sizeof out, "%s %c%c:%c%c:%c%c", date.c_str(), t[0], t[1], t[2], t[3], t[4],
                  t[5]);
    return out;
}

void prepare_print_test_header(const std::string& test_name, const std::string& date_time)
{
    ps.test_header = "\n*   " + test_name + "    " + print_date(date_time) + "\n";
}

PrintFields parse_dstr(const char* line)
{
    PrintFields pf;
    while (*line == ' ')
        ++line;
    const char* p = line;
    // Empty fields keep their place: "F;12 ;;x" gives "F", "12", "" and "x", and the remaining
    // fields stay empty. Text after the ninth field is dropped.
    for (int k = 0; k < 9 && *p; ++k) {
        const char* semi = std::strchr(p, ';');
        std::string field = semi ? std::string(p, semi) : std::string(p);
        while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
            field.pop_back();
        pf.f[k] = field;
        if (!semi)
            break;
        p = semi + 1;
    }
    return pf;
}

int print_vexahardcopy(const char* step_line)
{
    const HardcopyMode mode = hardcopy_mode();
    if (mode == HardcopyMode::off)
        return 0;
    if (mode == HardcopyMode::unknown) {
        log_notice("Unavailable VEXAHARDCOPY Mode");
        return 0;
    }
    const PrintFields pf = parse_dstr(step_line);
    // In fail mode a repeat record ("R") is not printed, and the headers wait until a step fails.
    if (mode == HardcopyMode::normal || ::strcasecmp(pf.f[0].c_str(), "F") == 0) {
        write_printsh();
        write_printth();
        print_info(pf);
    }
    return 0;
}

void print_test_end(const std::string& test_name, std::int16_t end_code, const char* status_text,
                    const std::string& date_time)
{
    const HardcopyMode mode = hardcopy_mode();
    // Modes off and unknown match neither case, so they print nothing and give no notice here.
    const bool wanted = (mode == HardcopyMode::normal && end_code != 2) ||
                        (mode == HardcopyMode::fail && end_code == 0);
    if (!wanted || !printer_on_line())
        return;
    if (!print_text("    " + test_name + "    " + status_text + "    " + date_time + "\n")) {
        log_notice("LOG ERROR-> CAN'T WRITE TO RUN-TIME PRINTER");
        return;
    }
    add_lines(1);
}

void print_test_ended() { ps.test_header_printed = false; }
void print_sequence_ended() { ps.seq_header_printed = false; }

int page_lines() { return ps.page_lines; }

// Also drops the prepared header texts and the last notice; the paper is not moved.
void reset_hardcopy() { ps = PrintState{}; }

void log_notice(const char* text)
{
    ps.last_notice = text;
    popup_warning(text, nullptr);
}

const std::string& last_log_notice() { return ps.last_notice; }

}  // namespace vrx
