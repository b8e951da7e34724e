/*
 * Writes the data log as text blocks: a sequence header, a header, steps and footer for each test,
 * then equipment and a sequence footer. The calls are expected in the order logsh, logth, step and
 * label writers, logtf, seq_end. logsh opens the file and notes the time, but the sequence header
 * goes out with the first logth, so a sequence without tests leaves no header. The writers share
 * ls, whose open field tells which block lacks its closing line; the next record supplies it.
 * Records reach the file through write_record.
 */
#include "datalog/datalog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include "core/run.h"
#include "core/settings.h"
#include "core/trace.h"
#include "datalog/log_print.h"
#include "instruments/inst_config.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "platform/text.h"
#include "ui/errshow.h"
#include "ui/menu_box.h"
#include "ui/menu_init.h"

namespace vrx {
namespace {

constexpr const char* DEBUG_LOG_PATH = ".\\tempdata";
constexpr const char* FIELD_INDENT = "      ";
constexpr const char* SEQ_FIELD_INDENT = "   ";
constexpr const char* CLOSE_BLOCK = "   )\n";
constexpr std::size_t COMMENT_MAX = 512;
constexpr std::size_t CAL_COMMENT_MAX = 256;
constexpr std::size_t STATUS_TEXT_MAX = 120;

// Which block stands open (written without its closing line).
enum class OpenBlock { none, test_header, step };

// What the writers remember between calls. seq_end clears the sequence's part of it, while the
// revision stays until clear_test_revision and sync survives even reset_data_log.
struct LogState {
    int fd = -1;  // written with write(2): nothing of a record waits in a buffer
    std::string path;  // DOS form
    // Set once SQHDR is in the file. Together with an fd of -1 it means that the file was lost in
    // the middle of the sequence.
    bool header_written = false;
    std::string start_time_text;  // non-empty: SQHDR still to be written
    OpenBlock open = OpenBlock::none;
    // A block holds each of its tags once: the test header one label, a
    // step record one calibration ratio.
    bool label_written = false;
    bool ratio_written = false;
    // True from logth to logtf, with logging off as well, since the printed report follows the
    // same states.
    bool in_test = false;
    bool equipment_written = false;
    std::string test_name;
    std::string revision;
    bool have_revision = false;
    int sync = -1;  // -1: sync on a real station's clock only
};
LogState ls;

bool logging() { return ctl().log_mode != LOG_OFF; }

// Values are written without escapes, so what would break a line or end the
// value early is replaced: a double quote by an apostrophe, a control
// character by a blank. The length stays the same.
std::string clean(std::string_view value)
{
    std::string out(value);
    for (char& c : out) {
        if (c == '"')
            c = '\'';
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    }
    return out;
}

// Appends one line such as SSPTY "ADJ" after the indent. Cleaning keeps the length, so limits
// applied to the value beforehand still hold.
void add_field(std::string& out, const char* indent, const char* tag, std::string_view value)
{
    out += indent;
    out += tag;
    out += " \"";
    out += clean(value);
    out += "\"\n";
}

std::string cut(std::string_view value, std::size_t max)
{
    return std::string(value.substr(0, std::min(value.size(), max)));
}

bool file_open() { return ls.fd >= 0; }

// The -1 is what file_open and log_target go by, so a second call closes nothing.
void close_file()
{
    if (ls.fd >= 0)
        ::close(ls.fd);
    ls.fd = -1;
}

// Closing the file makes the loss last for the sequence: header_written stays set, so log_target
// fails for later writers instead of letting them append after a gap. Callers test for -1, so
// show_system_error has to return that.
int write_failure()
{
    close_file();
    (void)record_error("LOG ERROR-> CAN'T WRITE TO DATA LOG FILE");
    return show_system_error();
}

// One record: written whole and synced inside the critical section. A write
// that fails half way is taken back to the size the file had, so the file
// never holds a torn record of ours.
int write_record(const std::string& text)
{
    CriticalSection cs;
    if (!file_open())
        return write_failure();
    struct stat st {};
    // The size before the write is the point to cut back to; -1 means it is unknown, and then no
    // cut is made.
    const off_t before = ::fstat(ls.fd, &st) == 0 ? st.st_size : -1;
    bool ok = true;
    // A write may take only part of the text, so done counts what is in the file and the next
    // write goes on from there. An interrupted call is repeated; a result of zero or another error
    // ends the loop.
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(ls.fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    // A setting of 1 forces syncing and 0 turns it off; -1 leaves the choice to the kind of clock.
    const bool sync = ls.sync < 0 ? !station_clock().is_virtual() : ls.sync == 1;
    // EINVAL and EROFS say that this descriptor can't be synced at all, as with a special file, so
    // they don't count as a failed write.
    if (ok && sync && ::fdatasync(ls.fd) != 0 && errno != EINVAL && errno != EROFS)
        ok = false;
    if (!ok) {
        // The cut has to come before write_failure, which closes the descriptor.
        if (before >= 0)
            (void)!::ftruncate(ls.fd, before);
        return write_failure();
    }
    return 0;
}

// Whether a writer has a file to write into: 1 yes, 0 no (not logging, or
// no sequence of this run is in the log), -1 when the sequence's file was
// lost after a write error.
int log_target()
{
    if (!logging())
        return 0;
    // An open file without its header answers 0, which keeps blocks from being written ahead of
    // SQHDR.
    if (file_open())
        return ls.header_written ? 1 : 0;
    if (ls.header_written)
        return write_failure();
    return 0;
}

// Clears the open mark while handing out the closing line, so the caller must put the result into
// a record; a second call gives an empty string.
std::string close_text()
{
    std::string text = ls.open != OpenBlock::none ? CLOSE_BLOCK : "";
    ls.open = OpenBlock::none;
    return text;
}

// A crash of an earlier run may have left the file ending inside a line;
// the first record of this run then starts on a line of its own.
int mend_torn_end()
{
    struct stat st {};
    // An empty file, or one whose size can't be read, is left as it is.
    if (::fstat(ls.fd, &st) != 0 || st.st_size <= 0)
        return 0;
    char last = '\n';
    if (::pread(ls.fd, &last, 1, st.st_size - 1) != 1)
        return 0;
    return last == '\n' ? 0 : write_record("\n");
}

// The file opened for appending (made when missing), -1 with errno set.
int open_append(const std::string& dos_path)
{
    // O_APPEND puts each write at the end of the file. The file is opened for reading too because
    // mend_torn_end looks at its last byte.
    return ::open(host_path(dos_path).c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

int open_log()
{
    // Whatever file the last sequence left open is not this one's, even when
    // this one cannot be opened.
    close_file();
    std::string path;
    if (ctl().log_mode == LOG_DEBUG) {
        path = DEBUG_LOG_PATH;
    } else {
        // Both names become parts of the path, so they are checked before it is built.
        if (check_path_name(run().dut.name, "DUT TYPE") != 0 ||
            check_path_name(run().dut_serial, "SERIAL NUMBER") != 0)
            return show_system_error();
        // With the default base_dir, type VRX24 and serial number 123 this gives
        // \vorevud\VRX24\123.DLF.
        path = run().base_dir + run().dut.name + "\\" + run().dut_serial + ".DLF";
    }
    CriticalSection cs;
    close_file();
    ls.path = path;
    int fd = open_append(path);
    // The directories are made only after a first open has failed, the outer one first because the
    // other lies inside it. Their results are ignored, as the second open decides.
    if (fd < 0 && ctl().log_mode != LOG_DEBUG) {
        (void)dos_mkdir(run().base_dir);
        (void)dos_mkdir(run().base_dir + run().dut.name);
        fd = open_append(path);
    }
    if (fd < 0) {
        (void)record_error("LOG ERROR-> CAN'T OPEN LOG FILE");
        return show_system_error();
    }
    // The descriptor must be in ls before mend_torn_end, which reads and writes through it.
    ls.fd = fd;
    return mend_torn_end();
}

// Looks the tag up without adding it: a missing answer gives an empty string, and the header and
// footer then leave the field out.
std::string cert(const char* name)
{
    const auto& answers = log_texts().cert;
    const auto it = answers.find(name);
    return it == answers.end() ? std::string() : it->second;
}

// One line of the sequence header. An empty value drops the line unless always is set.
struct HeaderField {
    const char* tag;
    std::size_t max;  // 0: no limit
    std::string value;
    bool always;
};

int write_sq_hdr()
{
    static const char* const run_modes[] = {"FULL", "PARTIAL", "SELECT"};
    // test_mode is the index into run_modes, so other values must stop here. start_time_text stays
    // set on this path, so the next logth opens the file and tries the header again.
    if (run().test_mode < 0 || run().test_mode > 2) {
        close_file();
        (void)record_error("VEXA INTERNAL ERROR-> TestMode IS INVALID");
        return show_system_error();
    }
    const SequenceRecord* seq = sequence_record();
    const std::string seq_name = seq ? seq->display_name : "";
    const std::string seq_rev = seq ? seq->revision : "";
    const std::string spec_type = seq ? seq->label : "";
    const LogTexts& src = log_texts();
    const std::string symn = run().station_number != 0 ? std::to_string(run().station_number) : "";

    // The fields are written in this order. SSSDT carries the time noted by logsh, not that of the
    // first test.
    const HeaderField fields[] = {
        {"SINNM", 11, run().dut.name, false},
        {"SINOP", 11, cert("SINOP"), false},
        {"SSRLN", 20, run().dut_serial, false},
        {"SIDTN", 20, cert("SIDTN"), false},
        {"SIDTY", 10, cert("SIDTY"), false},
        {"SIDDC", 8, cert("SIDDC"), false},
        {"SCLSD", 8, cert("SCLSD"), false},
        {"SCLDD", 8, cert("SCLDD"), false},
        {"SCLIS", 21, cert("SCLIS"), false},
        {"SIDCL", 50, cert("SIDCL"), false},
        {"SSQNM", 20, seq_name, false},
        {"SSQVN", 0, seq_rev, true},
        {"SSQTM", 0, run_modes[run().test_mode], true},
        {"SSPTY", 10, spec_type, false},
        {"SMSPR", 80, cert("SMSPR"), false},
        {"SCLVN", 7, src.control_revision, false},
        {"SCLPA", 127, src.control_path, false},
        {"SGCVN", 0, g_config_version(), true},
        {"SGCPA", 127, g_config_path(), false},
        {"SRCVN", 7, src.r_config_version, false},
        {"SRCPA", 127, src.r_config_path, false},
        {"SSTSN", 20, ctl().station, false},
        {"SSYMN", 0, symn, false},
        {"SSYSN", 20, station_name(), false},
        {"SBIVN", 7, run().appl_revision, false},
        {"SCLFN", 50, cert("SCLFN"), false},
        {"SCLMR", 50, cert("SCLMR"), false},
        {"SCLA1", 50, cert("SCLA1"), false},
        {"SCLA2", 50, cert("SCLA2"), false},
        {"SCLA3", 50, cert("SCLA3"), false},
        {"SJONN", 9, cert("SJONN"), false},
        {"SCRTN", 20, cert("SCRTN"), false},
        {"SCUNM", 50, cert("SCUNM"), false},
        {"SCUA1", 50, cert("SCUA1"), false},
        {"SCUA2", 50, cert("SCUA2"), false},
        {"SCUA3", 50, cert("SCUA3"), false},
        {"SCNNM", 50, cert("SCNNM"), false},
        {"SCNA1", 50, cert("SCNA1"), false},
        {"SCNA2", 50, cert("SCNA2"), false},
        {"SCNA3", 50, cert("SCNA3"), false},
        {"SCNPH", 12, cert("SCNPH"), false},
        {"SUSER", 50, ctl().operator_name, false},
        {"SSSDT", 0, ls.start_time_text, true},
    };
    std::string text = "SQHDR (\n";
    for (const HeaderField& f : fields) {
        if (f.value.empty() && !f.always)
            continue;
        // A header value that is too long is cut without a message, whereas logdata refuses a step
        // for the same reason.
        add_field(text, SEQ_FIELD_INDENT, f.tag, f.max ? cut(f.value, f.max) : f.value);
    }
    text += ")\n";
    return write_record(text);
}

// The equipment block of one used instrument.
std::string cal_equipment_text(const InstRecord& r)
{
    std::string text = "   CEDAT (\n";
    // Writes a field only when the optional holds text that isn't empty.
    auto opt = [&text](const char* tag, const std::optional<std::string>& v) {
        if (v && !v->empty())
            add_field(text, FIELD_INDENT, tag, *v);
    };
    opt("CEQNM", r.name);
    opt("CMDOP", r.model);
    opt("CSRLN", r.serial_number);
    opt("CIDTN", r.pool_number);
    opt("CIDTY", r.type_id);
    opt("CIDDD", r.driver_id);
    opt("CACHD", r.cal_date);
    if (r.due_date && *r.due_date != "n/a" && *r.due_date != "N/A")
        opt("CCLDD", r.due_date);
    opt("CGCVN", r.version);
    opt("CGCPA", r.path);
    text += CLOSE_BLOCK;
    return text;
}

int write_footer(std::int16_t end_code, FooterQuestions footer_questions)
{
    // The name is checked although the descriptor is still open: a deleted file goes on taking
    // writes, but its contents are gone once it is closed.
    if (!dos_exists(ls.path)) {
        (void)record_error("LOG ERROR-> DATA LOG FILE DISAPPEARED");
        return -1;
    }
    int rc = 0;
    // A step or test header still standing open is closed first, so that the equipment blocks
    // don't land inside it.
    if (ls.open != OpenBlock::none && write_record(close_text()) == -1)
        rc = -1;
    if (!ls.equipment_written) {
        // Only instruments marked by now are listed, one block each however often they were used.
        // A failure is kept in rc while the loop goes on.
        for (const InstRecord& r : inst_list()) {
            if (r.used == 1 && write_record(cal_equipment_text(r)) == -1)
                rc = -1;
        }
        ls.equipment_written = true;
    }
    // Asked before the footer text is built, so that answers stored by the callback can still
    // appear in it. An error from it is shown but doesn't change rc.
    if (footer_questions && footer_questions(end_code) == -1) {
        (void)record_error("ERROR RETURNED BY 'log_app_sf_data()'");
        (void)show_system_error();
    }
    std::string text = "SQFTR (\n";
    auto opt = [&text](const char* tag, const std::string& v) {
        if (!v.empty())
            add_field(text, SEQ_FIELD_INDENT, tag, v);
    };
    opt("SENTP", cut(temperature_text(), 7));
    opt("SENHD", cut(humidity_text(), 5));
    opt("SCORC", cert("SCORC"));
    opt("SCMRC", cert("SCMCR"));
    opt("SCORT", cert("SCORT"));
    opt("SCMRT", cert("SCMRT"));
    add_field(text, SEQ_FIELD_INDENT, "SSQES", end_status_text(end_code));
    add_field(text, SEQ_FIELD_INDENT, "SSEDT", Get_dt());
    text += ")\n";
    // A write that failed earlier in this function has closed the file, and testing for that
    // avoids reporting the loss a second time.
    if (!file_open() || write_record(text) == -1)
        rc = -1;
    return rc;
}

// The revision between the dollar signs of "$Revision: 1.3 $", without the
// keyword; "" when there is none.
std::string revision_text(const char* text)
{
    const std::string_view t = std::string_view(text ? text : "").substr(0, 99);
    const auto first = t.find('$');
    if (first == std::string_view::npos)
        return "";
    const auto second = t.find('$', first + 1);
    if (second == std::string_view::npos)
        return "";
    // For "$Revision: 1.3 $" this is "Revision: 1.3 " without the dollar signs. The part after the
    // colon is " 1.3 ", and the loops below strip its blanks to leave "1.3".
    std::string_view inner = t.substr(first + 1, second - first - 1);
    if (const auto colon = inner.find(':'); colon != std::string_view::npos)
        inner = inner.substr(colon + 1);
    else
        return "";  // an unexpanded "$Revision$" names no revision
    while (!inner.empty() && inner.front() == ' ')
        inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == ' ')
        inner.remove_suffix(1);
    return std::string(inner);
}

// Tag, longest length and error message for one field of a step line.
struct StepField {
    const char* tag;
    std::size_t max;
    const char* message;
};
// Entry k - 1 belongs to field k, so the order must match that of the step line. Type C uses all
// twelve entries, other types the first nine; the trailing comment has no entry here.
constexpr StepField STEP_FIELDS[12] = {
    {"PRSLT", 1, "LOG ERROR-> EXCEEDED P/F ARGUMENT LENGTH"},
    {"PSTPN", 10, "LOG ERROR-> EXCEEDED STEP ARGUMENT LENGTH"},
    {"PMSVL", 24, "LOG ERROR-> EXCEEDED FLOATING POINT VALUE LENGTH"},
    {"PMSVU", 10, "LOG ERROR-> EXCEEDED FLOATING POINT UNIT LENGTH"},
    {"PLWSV", 24, "LOG ERROR-> EXCEEDED LOW SPEC VALUE LENGTH"},
    {"PLWSU", 10, "LOG ERROR-> EXCEEDED LOW SPEC UNIT LENGTH"},
    {"PHISV", 24, "LOG ERROR-> EXCEEDED HIGH SPEC VALUE LENGTH"},
    {"PHISU", 10, "LOG ERROR-> EXCEEDED HIGH SPEC UNIT LENGTH"},
    {"PSTPD", 60, "LOG ERROR-> EXCEEDED STEP DESCRIPTION LENGTH"},
    {"PLASV", 24, "LOG ERROR-> EXCEEDED LOW ADVERTISED SPEC VALUE LENGTH"},
    {"PHASV", 24, "LOG ERROR-> EXCEEDED HIGH ADVERTISED SPEC VALUE LENGTH"},
    {"PLASU", 10, "LOG ERROR-> EXCEEDED ADVERTISED SPEC UNIT LENGTH"},
};

// True for an empty string as well; logdata skips empty fields before it asks.
bool all_digits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// ---- the writers ---------------------------------------------------------------

int logsh()
{
    trace_data_log("logsh()");
    // A header already in the log means that a sequence is under way, so the call changes nothing
    // until seq_end has cleared the flag.
    if (ls.header_written)
        return 0;
    // Opened afresh for every sequence: a sequence abandoned before its first
    // test leaves its file open, and the next one may be of another unit.
    ls.start_time_text.clear();
    if (logging() && open_log() == -1)
        return -1;
    // Set only after the open has succeeded or when logging is off. After a failed open it stays
    // empty, and logth then neither opens a file nor writes a header.
    ls.start_time_text = Get_dt();
    ls.equipment_written = false;
    const SequenceRecord* seq = sequence_record();
    prepare_print_sequence_header(seq ? seq->display_name : "", run().dut_serial, Get_dt(),
                                  ctl().operator_name);
    return 0;
}

int logth(const char* test_name)
{
    trace_data_log("logth()");
    // Stored ahead of the in_test check: a second call within a test writes no new header, but it
    // does change the name that logtf prints.
    ls.test_name = test_name ? test_name : "";
    if (ls.in_test)
        return 0;
    CriticalSection cs;
    const std::string now = Get_dt();
    if (logging()) {
        // Reached when logging was switched on after logsh, or when an earlier attempt at the
        // header closed the file.
        if (!file_open() && !ls.header_written && !ls.start_time_text.empty() && open_log() == -1)
            return -1;
        if (file_open() && !ls.start_time_text.empty()) {
            if (write_sq_hdr() == -1)
                return -1;
            // Marked only after the header is in the file, because log_target lets blocks through
            // on the strength of this flag.
            ls.header_written = true;
            ls.start_time_text.clear();
        }
        const int target = log_target();
        if (target == -1)
            return -1;
        if (target == 1) {
            std::string text = close_text() + "   TSHDR (\n";
            add_field(text, FIELD_INDENT, "TTSNM", ls.test_name);
            add_field(text, FIELD_INDENT, "TTSDT", now);
            if (write_record(text) == -1)
                return -1;
            // TSHDR is left without its closing line so that log_test_label can still add fields
            // to it.
            ls.open = OpenBlock::test_header;
            ls.label_written = false;
        }
    }
    // The printed report is prepared with logging off too, and in_test is set after the last step
    // that can fail.
    prepare_print_test_header(ls.test_name, now);
    ls.in_test = true;
    return 0;
}

int data_header(const char* revision)
{
    trace_data_log("data_header()");
    const std::string rev = revision_text(revision);
    if (!rev.empty()) {
        ls.revision = rev;
        ls.have_revision = true;
        return 0;
    }
    // A text without a revision is accepted while an earlier one is stored. Otherwise control
    // leaves by the exception below and doesn't return to the caller.
    if (ls.have_revision)
        return 0;
    log_notice("LOG ERROR-> CAN'T FIND TEST REVISION NUMBER");
    (void)record_error("LOG ERROR-> CAN'T FIND TEST REVISION NUMBER");
    throw TerminateRequest{END_ERROR};
}

// Null means that no revision is stored. The pointer refers to ls.revision, so it holds only until
// the revision is next set or cleared.
const char* test_revision() { return ls.have_revision ? ls.revision.c_str() : nullptr; }

void clear_test_revision()
{
    ls.revision.clear();
    ls.have_revision = false;
}

int log_test_label(const char* label, const char* header)
{
    trace_data_log("log_test_label()");
    if (!logging())
        return 0;
    if (!label || !*label)
        return record_error("LOG ERROR-> EMPTY TEST BLOCK LABEL STRING");
    const int target = log_target();
    // The label belongs to the test header, which holds one: the first
    // CntlBegin of the test names its block. Once a section or step has
    // closed the header there is no place for a label at all.
    if (target <= 0 || !ls.in_test || ls.open != OpenBlock::test_header || ls.label_written)
        return target == -1 ? -1 : 0;
    std::string text;
    add_field(text, FIELD_INDENT, "TTSBL", label);
    if (header && *header)
        add_field(text, FIELD_INDENT, "TTSHD", header);
    if (write_record(text) == -1)
        return -1;
    ls.label_written = true;
    return 0;
}

int log_section_label(const char* label)
{
    trace_data_log("log_section_label()");
    if (!logging())
        return 0;
    if (!label || !*label)
        return record_error("LOG ERROR-> EMPTY SECTION BLOCK LABEL STRING");
    const int target = log_target();
    if (target <= 0 || !ls.in_test)
        return target == -1 ? -1 : 0;
    // SEDAT is written together with its closing line, so no block stands open afterwards and a
    // test label or ratio can't follow it directly.
    std::string text = close_text() + "   SEDAT (\n";
    add_field(text, FIELD_INDENT, "ESSBL", label);
    text += CLOSE_BLOCK;
    return write_record(text);
}

int Logd(const char* step_line) { return logdata(step_line, "D"); }
int Logc(const char* step_line) { return logdata(step_line, "C"); }
int Logi(const char* step_line) { return logdata(step_line, "I"); }

int logdata(const char* step_line, const char* type)
{
    trace_data_log("logdata()");
    const char* line = step_line ? step_line : "";
    std::string kind = type ? type : "D";
    to_upper(kind);
    // The number of fields, each ended by a semicolon, that come before the comment.
    const int n = kind == "C" ? 12 : 9;
    while (*line == ' ')
        ++line;
    // Counting first guarantees that each find in the loop below succeeds; without it semi could
    // be npos. Extra semicolons are allowed and become part of the comment.
    if (std::count(line, line + std::strlen(line), ';') < n)
        return record_error("LOG ERROR-> MISSING FIELD (BAD DELIMITER)");

    std::string block = "   SPDAT (\n";
    add_field(block, FIELD_INDENT, "PSPTY", kind);
    // For type D, "P;1;5.0;V;4.9;V;5.1;V;Output;ok" gives result P, step 1, value 5.0 V, limits
    // 4.9 V and 5.1 V, description "Output" and comment "ok".
    std::string_view rest(line);
    std::string_view comment;
    for (int k = 1; k <= n; ++k) {
        const auto semi = rest.find(';');
        const std::string_view field = rest.substr(0, semi);
        rest.remove_prefix(semi + 1);
        if (k == n) {
            comment = rest;
            if (comment.size() > COMMENT_MAX)
                return record_error("LOG ERROR-> EXCEEDED STRING VALUE LENGTH");
        }
        if (field.empty())
            continue;
        const StepField& sf = STEP_FIELDS[k - 1];
        // The block is still only in memory, so refusing one field leaves nothing of the step in
        // the log.
        if (field.size() > sf.max)
            return record_error("%s", sf.message);
        if (k == 2 && !all_digits(field))
            return record_error("LOG ERROR-> NON NUMERIC STEP NUMBER");
        add_field(block, FIELD_INDENT, sf.tag, field);
    }
    if (!comment.empty())
        add_field(block, FIELD_INDENT, "PCMST", comment);

    // The checks above apply with logging off too, and a line that passes them still goes to the
    // hardcopy when there is no file to write into.
    if (logging()) {
        const int target = log_target();
        if (target == -1)
            return -1;
        if (target == 1 && ls.in_test) {
            CriticalSection cs;
            if (write_record(close_text() + block) == -1)
                return -1;
            // SPDAT is left open so that Log_cal_ratio can add its fields; the next record, or
            // log_data_close, closes it.
            ls.open = OpenBlock::step;
            ls.ratio_written = false;
        }
    }
    return print_vexahardcopy(step_line ? step_line : "");
}

int Log_cal_ratio(double a, double b, double threshold, const char* comment)
{
    trace_data_log("Log_cal_ratio()");
    if (!logging())
        return 0;
    // Tested before the division, and before log_target, so a wrong argument is reported even when
    // no record would be written.
    if (b == 0.0)
        return record_error("LOG ERROR-> ZERO INSTRUMENT ACCURACY FOR CAL RATIO");
    if (comment && std::strlen(comment) > CAL_COMMENT_MAX)
        return record_error("LOG ERROR-> CAL RATIO COMMENT EXCEEDED 256 CHARACTERS");
    const double ratio = a / b;
    const int target = log_target();
    if (target <= 0 || !ls.in_test)
        return target == -1 ? -1 : 0;
    // The fields belong to the step record written last; without one they
    // would land in another block and break the record.
    if (ls.open != OpenBlock::step)
        return record_error("LOG ERROR-> NO STEP RECORD FOR CAL RATIO");
    // A second ratio would repeat the fields in the record; it is refused
    // as a ratio without a step is, so that it is not lost unseen.
    if (ls.ratio_written)
        return record_error("LOG ERROR-> CAL RATIO ALREADY LOGGED FOR THIS STEP");
    // Room for any double: the largest has 309 digits before the point, which makes 314 characters
    // with sign, point, two decimals and NUL.
    char value[400];
    std::snprintf(value, sizeof value, "%.2f", ratio);
    std::string text;
    // The verdict uses the unrounded ratio: 3.996 against a threshold of 4 is logged as "4.00"
    // with an F.
    add_field(text, FIELD_INDENT, "PCLRT", ratio >= threshold ? "P" : "F");
    add_field(text, FIELD_INDENT, "PCLRA", value);
    if (comment)
        add_field(text, FIELD_INDENT, "PCLCM", comment);
    if (write_record(text) == -1)
        return -1;
    ls.ratio_written = true;
    return 0;
}

int Log_equipment(const char* instrument_name, int unit)
{
    trace_data_log("Log_equipment()");
    if (!logging())
        return 0;
    const char* name = instrument_name ? instrument_name : "";
    // Only marks the instrument; write_footer turns the marks into CEDAT blocks at the end of the
    // sequence.
    if (!mark_instrument_used(name, unit))
        return record_error("LOG ERROR-> INSTRUMENT %s UNIT %d NOT IN G_CONFIG", name, unit);
    return 0;
}

int logtf(std::int16_t end_code)
{
    trace_data_log("logtf()");
    // Without a running test there is nothing to end, so a repeated call adds no second footer.
    if (!ls.in_test)
        return 0;
    CriticalSection cs;
    int rc = 0;
    // Taken before anything is written, because a failing write records an error of its own, which
    // could replace the one that this status should show.
    const std::string status = end_status_text(end_code);
    const std::string now = Get_dt();
    if (logging()) {
        const int target = log_target();
        if (target == -1) {
            rc = -1;
        } else if (target == 1) {
            std::string text = close_text() + "   TSFTR (\n";
            add_field(text, FIELD_INDENT, "TTSES", status);
            add_field(text, FIELD_INDENT, "TTSVN", ls.revision);
            add_field(text, FIELD_INDENT, "TTEDT", now);
            text += CLOSE_BLOCK;
            rc = write_record(text);
        }
    }
    // The test is ended here even when its footer could not be written, so the next logth can
    // start a new one.
    print_test_end(ls.test_name, end_code, status.c_str(), now);
    ls.in_test = false;
    print_test_ended();
    return rc;
}

int seq_end(std::int16_t end_code, FooterQuestions footer_questions)
{
    trace_data_log("seq_end()");
    int rc = 0;
    {
        // Held across the whole end of the sequence; logtf and write_record take their own inside
        // it.
        CriticalSection cs;
        if (ls.header_written && logging()) {
            // A test the run left open gets its footer, so that every test
            // of the record is whole.
            if (ls.in_test && logtf(end_code) == -1)
                rc = -1;
            // A file lost to an earlier write error gets no footer: the
            // sequence's record stays unfinished, which is a failure.
            if (!file_open()) {
                // When logtf has failed just above, the loss has already been reported, so it
                // isn't shown again.
                if (rc == 0)
                    rc = write_failure();
            } else if (write_footer(end_code, footer_questions) == -1) {
                rc = -1;
            }
        }
        // Runs whether or not anything was logged, so that the next logsh finds no trace of this
        // sequence and opens its own file.
        close_file();
        ls.header_written = false;
        ls.start_time_text.clear();
        ls.open = OpenBlock::none;
        ls.in_test = false;
        ls.equipment_written = false;
        print_sequence_ended();
    }
    return rc;
}

int log_data_close()
{
    trace_data_log("log_data_close()");
    // The open block is tested first, so with nothing to close a lost file isn't reported here.
    // The test itself goes on, and a later step starts a new block.
    if (ls.open == OpenBlock::none || log_target() != 1)
        return 0;
    return write_record(close_text());
}

const char* Get_dt()
{
    // One buffer serves every call, so a caller that needs the text beyond the next call has to
    // copy it.
    static char text[40];
    const std::time_t now = station_clock().time_of_day();
    std::tm tm {};
    ::localtime_r(&now, &tm);
    // tm_mon counts from 0, hence the + 1.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d%02d%02d", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

const char* end_status_text(std::int16_t end_code)
{
    // Used for the error case alone and overwritten by the next such call. It holds 119
    // characters, and a longer error text is cut.
    static char text[STATUS_TEXT_MAX];
    switch (end_code) {
    case END_PASS: return "1:PASS";
    case END_OPERATOR: return "2:OPERATOR INTERRUPT";
    case END_SIGNAL: return "0:SYSTEM INTERRUPT";
    case END_FAIL: return "0:FAIL";
    default: break;  // 0, 3 and anything unknown: the last recorded error
    }
    std::snprintf(text, sizeof text, "0:%s", current_error_text());
    std::replace(text, text + std::strlen(text), ';', ':');
    return text;
}

// ---- state for the rest of the system and for tests ------------------------------

const std::string& data_log_path() { return ls.path; }

bool log_space(LogSpace* out)
{
    struct statvfs fs {};
    struct stat st {};
    // On failure *out is left as it was.
    if (!file_open() || ::fstatvfs(ls.fd, &fs) != 0 || ::fstat(ls.fd, &st) != 0)
        return false;
    // f_bavail counts the blocks open to ordinary users in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000.
    out->free_bytes = static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
    out->log_bytes = static_cast<long long>(st.st_size);
    return true;
}

void set_log_sync(bool on) { ls.sync = on ? 1 : 0; }

void reset_data_log()
{
    // Closed before ls is replaced, since the descriptor would otherwise be lost while still open.
    close_file();
    // Carried over the reset, so a choice made by set_log_sync stays in force.
    const int sync = ls.sync;
    ls = LogState{};
    ls.sync = sync;
    reset_hardcopy();
}

LogTexts& log_texts()
{
    static LogTexts texts;
    return texts;
}

}  // namespace vrx
