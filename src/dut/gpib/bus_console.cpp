/*
 * Runs a line-driven console for the GPIB boards: run_console reads a line, console_line splits it
 * into a command word and the rest, and the matching gpib_ call does the work, with results and
 * errors printed to the given stream. ConsoleState carries the selected board, the device address
 * and the failed flag from line to line. Nothing here clears that flag, so a single failed line
 * decides the final result of run_console. A break cancels the current line only, while a hangup
 * caught during a command ends the loop.
 */
#include "dut/gpib/bus_console.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dut/gpib/gpib.h"
#include "dut/gpib/gpib_board.h"
#include "platform/brk.h"
#include "platform/text.h"

namespace vrx {
namespace {

constexpr int READ_MAX = 65535;
constexpr std::size_t CONSOLE_LINE_MAX = 4096;

// Shows received bytes: printable text as it is, anything else as \xNN; a
// final line feed is dropped.
std::string printable(const char* data, int n)
{
    // Only one line feed is dropped; a carriage return before it stays visible, so "OK\r\n" shows
    // as OK\x0D.
    if (n > 0 && data[n - 1] == '\n')
        --n;
    std::string text;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

void show_status(std::FILE* out, const char* what, std::uint16_t st, const ConsoleState& s)
{
    std::fprintf(out, "%s: status 0x%04X %s\n", what, st, gpib_status_words(st).c_str());
    // Only the first matching cause is explained, with a board that does not respond tested ahead
    // of the rest. The status words printed above still name the whole status.
    if (st & GPIB_ENEB) {
        const std::string why = gpib_board_problem(s.board);
        std::fprintf(out, "  board %d does not respond%s%s\n", s.board, why.empty() ? "" : ": ",
                     why.c_str());
    } else if (st & GPIB_EPAD) {
        std::fprintf(out, "  invalid primary address\n");
    } else if (st & GPIB_ESAD) {
        std::fprintf(out, "  invalid secondary address\n");
    } else if (st & GPIB_ENOL) {
        std::fprintf(out, "  no listener on the bus\n");
    } else if (st & GPIB_TIMO) {
        std::fprintf(out, "  no answer within %d ms\n", static_cast<int>(gpib_timeout_ms));
    }
}

// A status-word operation: reports a failure, returns the word.
std::uint16_t report(ConsoleState& s, std::FILE* out, const char* what, std::int16_t word)
{
    // Made unsigned before it is tested and printed: a word with its top bit set is negative as
    // int16_t and would print as eight hex digits instead of four.
    const std::uint16_t st = static_cast<std::uint16_t>(word);
    if (st & GPIB_ERR) {
        s.failed = true;
        show_status(out, what, st, s);
    }
    return st;
}

// For driver calls that return no status word; the cause is taken from the board's current status
// instead.
void fail(ConsoleState& s, std::FILE* out, const char* what)
{
    s.failed = true;
    show_status(out, what, gpib_status(s.board), s);
}

void do_write(ConsoleState& s, std::FILE* out, const std::string& text)
{
    // Empty text is reported but does not set s.failed.
    if (text.empty()) {
        std::fprintf(out, "write: nothing to send\n");
        return;
    }
    if (gpib_write_string(text.c_str(), console_device(s)) == 0)
        fail(s, out, "write failed");
}

void do_read(ConsoleState& s, std::FILE* out, int count)
{
    std::vector<char> buf(static_cast<std::size_t>(count) + 1);
    if (!gpib_read_string(buf.data(), count, console_device(s))) {
        fail(s, out, "read failed");
        return;
    }
    // The length comes from gpib_count, not from a terminator, so zero bytes inside a reply are
    // shown as \x00.
    std::fprintf(out, "%s\n", printable(buf.data(), static_cast<int>(gpib_count)).c_str());
    if (gpib_status(s.board) & GPIB_NEND)
        std::fprintf(out, "(%d bytes, no END: more may follow)\n", static_cast<int>(gpib_count));
}

// Command bytes: hex numbers (0x optional) or "quoted text".
bool parse_command_bytes(const std::string& rest, std::string* bytes)
{
    // Quoted text and hex numbers may be mixed: 3F 0x5F "AB" gives the four bytes 3F 5F 41 42. On
    // failure the bytes parsed so far are left in the output, so the caller must not use them.
    std::size_t i = 0;
    while (i < rest.size()) {
        if (std::isspace(static_cast<unsigned char>(rest[i]))) {
            ++i;
            continue;
        }
        if (rest[i] == '"') {
            const std::size_t close = rest.find('"', i + 1);
            if (close == std::string::npos)
                return false;
            *bytes += rest.substr(i + 1, close - i - 1);
            i = close + 1;
            continue;
        }
        // A number runs to the next white space, so a quote directly after it belongs to the
        // number and makes it invalid.
        std::size_t end = i;
        while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end])))
            ++end;
        std::string tok = rest.substr(i, end - i);
        // The prefix goes only when digits follow; a bare 0x is left whole for parse_long to
        // judge.
        if (tok.size() > 2 && (tok[1] == 'x' || tok[1] == 'X') && tok[0] == '0')
            tok = tok.substr(2);
        long v = 0;
        // Each number is one byte, so 3F5F is refused and has to be written 3F 5F.
        if (!parse_long(tok, 16, 0, 0xFF, &v))
            return false;
        *bytes += static_cast<char>(v);
        i = end;
    }
    // An empty line or a lone pair of quotes yields no bytes and counts as an error.
    return !bytes->empty();
}

constexpr const char* HELP_TEXT =
    "board N           use board N (0-2)\n"
    "device A[.S]      use primary address A (0-29), secondary S (0-30)\n"
    "write TEXT        send TEXT (line feed and EOI appended)\n"
    "read [N]          read a reply of at most N bytes (default 255)\n"
    "query TEXT        write TEXT, then read the reply\n"
    "poll              serial-poll the device\n"
    "clear             selected device clear (SDC)\n"
    "dcl               device clear of the whole bus (DCL)\n"
    "trigger           group execute trigger of the device (GET)\n"
    "local / llo       go to local / local lockout\n"
    "rst               reset the device (*RST)\n"
    "ifc               reset the board: REN and interface clear\n"
    "offline           take the board offline\n"
    "srq               is SRQ asserted?\n"
    "cmd B ...         send command bytes under ATN: hex (3F 0x5F) or \"text\"\n"
    "timeout MS        time limit of each bus phase\n"
    "status            the board's status word\n"
    "quit              leave\n"
    "Any other line is sent to the device; with a '?' in it the reply is read.\n";

}  // namespace

std::int16_t console_device(const ConsoleState& s)
{
    // The low byte holds board and address in decimal, the high byte the secondary address plus
    // 0x60. Board 1, address 5, secondary 2 gives 105 + 0x6200 = 25193. With the ranges the
    // console accepts, the low part is at most 229 and the whole at most 32485, so neither the
    // byte nor the int16_t overflows.
    int handle = s.board * 100 + s.address;
    if (s.secondary >= 0)
        handle += (0x60 + s.secondary) << 8;
    return static_cast<std::int16_t>(handle);
}

// Returns 1 only for a request to leave; a failed command also returns 0 and is recorded in
// s.failed.
int console_line(ConsoleState& s, const std::string& raw, std::FILE* out)
{
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#')
        return 0;
    const std::size_t sp = line.find_first_of(" \t");
    // Only the command word is lower-cased; the rest keeps its case because it may be text for the
    // device.
    const std::string word = lower_case(line.substr(0, sp));
    const std::string rest = sp == std::string::npos ? std::string() : trim(line.substr(sp + 1));
    // Whole-board calls take a negative handle: boards 0, 1 and 2 become -1, -2 and -3.
    const std::int16_t board_handle = static_cast<std::int16_t>(-s.board - 1);
    long v = 0;

    if (word == "quit" || word == "exit" || word == "q") {
        return 1;
    } else if (word == "help" || word == "?") {
        std::fputs(HELP_TEXT, out);
    } else if (word == "board") {
        if (!parse_long(rest, 10, 0, GPIB_BOARDS - 1, &v)) {
            std::fprintf(out, "board: give 0, 1 or 2\n");
            s.failed = true;
        } else {
            s.board = static_cast<int>(v);
        }
    } else if (word == "device" || word == "dev") {
        const std::size_t dot = rest.find('.');
        // Stays -1 when no secondary is given, which console_device reads as none. Both numbers
        // are parsed before either is stored, so a bad entry keeps the previous device.
        long sec = -1;
        if (!parse_long(rest.substr(0, dot), 10, 0, 29, &v) ||
            (dot != std::string::npos && !parse_long(rest.substr(dot + 1), 10, 0, 30, &sec))) {
            std::fprintf(out, "device: give an address 0-29, optionally .secondary 0-30\n");
            s.failed = true;
        } else {
            s.address = static_cast<int>(v);
            s.secondary = static_cast<int>(sec);
        }
    } else if (word == "write" || word == "w") {
        do_write(s, out, rest);
    } else if (word == "read" || word == "r") {
        long n = s.read_count;
        if (!rest.empty() && !parse_long(rest, 10, 1, READ_MAX, &n)) {
            std::fprintf(out, "read: give a count 1-%d\n", READ_MAX);
            s.failed = true;
            return 0;
        }
        do_read(s, out, static_cast<int>(n));
    } else if (word == "query") {
        do_write(s, out, rest);
        // After a failed write no reply is due, and a read would only add a second error.
        if (!(gpib_status(s.board) & GPIB_ERR))
            do_read(s, out, s.read_count);
    } else if (word == "poll" || word == "spoll") {
        // Starts at -1 so that a poll which delivers no byte prints nothing. Bit 0x40 is the
        // request-service bit of the status byte: 0x50 prints as 0x50 (80) RQS.
        int byte = -1;
        const std::uint16_t st = report(s, out, "poll failed", gpib_serial_poll(console_device(s), &byte));
        if (!(st & GPIB_ERR) && byte >= 0)
            std::fprintf(out, "poll byte 0x%02X (%d)%s\n", byte, byte, (byte & 0x40) ? " RQS" : "");
    } else if (word == "clear") {
        (void)report(s, out, "clear failed", gpib_clear(console_device(s)));
    } else if (word == "dcl") {
        (void)report(s, out, "dcl failed", gpib_clear(board_handle));
    } else if (word == "trigger") {
        (void)report(s, out, "trigger failed", gpib_trigger(console_device(s)));
    } else if (word == "local") {
        (void)report(s, out, "local failed", gpib_local(console_device(s)));
    } else if (word == "llo") {
        (void)report(s, out, "llo failed", gpib_remote_lockout(console_device(s)));
    } else if (word == "rst") {
        (void)report(s, out, "rst failed", gpib_reset(console_device(s)));
    } else if (word == "ifc") {
        (void)report(s, out, "ifc failed", gpib_reset(board_handle));
    } else if (word == "offline") {
        (void)gpib_offline(board_handle);
        std::fprintf(out, "board %d offline\n", s.board);
    } else if (word == "srq") {
        const std::uint16_t st = report(s, out, "srq failed", gpib_srq(board_handle));
        if (!(st & GPIB_ERR))
            std::fprintf(out, "SRQ %s\n", (st & GPIB_SRQ) ? "asserted" : "not asserted");
    } else if (word == "cmd") {
        std::string bytes;
        if (!parse_command_bytes(rest, &bytes)) {
            std::fprintf(out, "cmd: give hex bytes (3F 0x5F) or \"text\"\n");
            s.failed = true;
        } else if (gpib_command(board_handle, bytes.data(), static_cast<int>(bytes.size())) < 0) {
            fail(s, out, "cmd failed");
        }
    } else if (word == "timeout") {
        // The upper limit is 24 hours in milliseconds and fits an int32_t, so the cast below loses
        // nothing.
        if (!parse_long(rest, 10, 1, 86400000, &v)) {
            std::fprintf(out, "timeout: give milliseconds 1-86400000\n");
            s.failed = true;
        } else {
            gpib_set_timeout(static_cast<std::int32_t>(v));
        }
    } else if (word == "status") {
        // Shows the word as it stands; an error bit in it does not set s.failed.
        const std::uint16_t st = gpib_status(s.board);
        std::fprintf(out, "status 0x%04X %s\n", st, gpib_status_words(st).c_str());
    } else {
        // An unknown word is device text, so the untouched line is sent, not the lower-cased word.
        // "*IDN?" is written and, because of its question mark, read back.
        do_write(s, out, line);
        if (line.find('?') != std::string::npos && !(gpib_status(s.board) & GPIB_ERR))
            do_read(s, out, s.read_count);
    }
    // Fetched after the command so that a driver notice appears under the line that led to it.
    const std::string notice = gpib_take_notice();
    if (!notice.empty())
        std::fprintf(out, "%s\n", notice.c_str());
    return 0;
}

bool console_board_answers(const ConsoleState& s, std::string* why)
{
    // This is an active test: it resets the board. Only GPIB_ENEB counts as no answer; with any
    // other error the board is taken as present, and *why is left alone.
    const std::uint16_t st =
        static_cast<std::uint16_t>(gpib_reset(static_cast<std::int16_t>(-s.board - 1)));
    if (!(st & GPIB_ENEB))
        return true;
    const RegisterPorts ports = gpib_ports(s.board);
    const std::string problem = gpib_board_problem(s.board);
    char text[200];
    char where[48] = "";
    // A first port of 0 leaves the port out of the message.
    if (ports[0] != 0)
        std::snprintf(where, sizeof where, " at port 0x%X", static_cast<unsigned>(ports[0]));
    std::snprintf(text, sizeof text, "no GPIB board answers as board %d%s (%s)%s%s", s.board, where,
                  gpib_setting_name(s.board).c_str(), problem.empty() ? "" : ": ", problem.c_str());
    *why = text;
    return false;
}

int run_console(ConsoleState& s, std::FILE* in, std::FILE* out, bool prompt)
{
    std::string line;
    for (;;) {
        // A break left over from the previous line must not cancel the next one.
        clear_break();
        if (prompt) {
            std::fprintf(out, "vrxbus %d:%d> ", s.board, s.address);
            std::fflush(out);
        }
        line.clear();
        // An int, so that EOF stays distinct from a byte of 0xFF.
        int c;
        bool too_long = false;
        // An overlong line is still read to its end; otherwise its tail would run as a command of
        // its own.
        while ((c = std::fgetc(in)) != EOF && c != '\n') {
            if (line.size() < CONSOLE_LINE_MAX)
                line += static_cast<char>(c);
            else
                too_long = true;
        }
        // A last line without a line feed is still carried out; the EOF test at the bottom then
        // ends the loop.
        if (c == EOF && line.empty())
            break;
        if (too_long) {
            std::fprintf(out, "line longer than %zu characters ignored\n", CONSOLE_LINE_MAX);
            s.failed = true;
        } else if (break_pending()) {
            // Broken while the line was typed: the line is cancelled.
            clear_break();
            std::fprintf(out, "interrupted\n");
            s.failed = true;
        } else {
            try {
                if (console_line(s, line, out))
                    break;
            } catch (const BreakSignal& b) {
                std::fprintf(out, "interrupted\n");
                s.failed = true;
                if (b.cause == BreakCause::hangup)
                    break;
                // Leave the bus unaddressed, as after any interrupt. A second
                // break here (a key pressed twice) only cuts the unaddressing.
                const std::int16_t board_handle = static_cast<std::int16_t>(-s.board - 1);
                // The two characters are the bus commands 0x5F (untalk) and 0x3F (unlisten).
                try {
                    (void)gpib_command(board_handle, "_?", 2);
                } catch (const BreakSignal& again) {
                    if (again.cause == BreakCause::hangup)
                        break;
                }
            }
        }
        // Flushed after each line so that output appears in step with the commands when it goes to
        // a pipe or file.
        std::fflush(out);
        if (c == EOF)
            break;
    }
    return s.failed ? 1 : 0;
}

}  // namespace vrx
