/*
 * Runs a program on a pseudo-terminal and feeds its output to libvterm, so a test can type at it
 * and read the screen a person would see. Output reaches the emulated screen only through pump(),
 * which settle() and the waiting functions call in a loop; the row, cursor and attribute queries
 * just read the grid as last pumped. Keys go the other way: libvterm encodes them and output_cb()
 * writes the bytes to master_. A master_ of -1 means the terminal is closed, and reaped_ means
 * pid_ must no longer be signalled or waited for.
 */
#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

namespace vrx::e2e {
namespace {

void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+2500, a horizontal frame line, becomes E2 94 80.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

Terminal::Terminal(const Options& o) : rows_(o.rows), cols_(o.cols)
{
    // Checked before the fork, because the child uses args[0] unconditionally.
    if (o.argv.empty())
        throw std::invalid_argument("Terminal: no program");
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0)
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) {
        setenv("TERM", o.term.c_str(), 1);
        // Inherited values could override the window size set above in a curses program.
        unsetenv("COLUMNS");
        unsetenv("LINES");
        for (const auto& [k, v] : o.env)
            setenv(k.c_str(), v.c_str(), 1);
        // _exit skips the exit handlers and stdio buffers copied from the test process.
        // wait_exit() then reports 126 for a bad directory and 127 for a failed exec.
        if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0)
            _exit(126);
        std::vector<char*> args;
        for (const auto& a : o.argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // No PATH search: argv[0] must be a path, and a relative one is resolved after the chdir.
        execv(args[0], args.data());
        _exit(127);
    }
    // pump() reads until nothing is left, which would hang on a blocking descriptor.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Terminal::output_cb, this);
    vs_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(vs_, 1);
}

Terminal::~Terminal()
{
    if (!reaped_ && pid_ > 0) {
        // The program leads its own session: take its children with it.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        // Collects the killed child so that no zombie stays behind in a long test run.
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
    if (vt_)
        vterm_free(vt_);
}

// Also carries the replies libvterm makes by itself to queries from the program, so pumping output
// can write input.
void Terminal::output_cb(const char* s, size_t len, void* user)
{
    auto* self = static_cast<Terminal*>(user);
    if (self->master_ >= 0) {
        ssize_t n = write(self->master_, s, len);
        (void)n;
    }
}

// Waits up to `wait` for the first output only, then drains what is there without waiting further.
void Terminal::pump(std::chrono::milliseconds wait)
{
    if (master_ < 0)
        return;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0)
        return;
    char buf[4096];
    for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        // Ends on an empty buffer as well as on the read error that follows when the program's
        // side has closed.
        if (n <= 0)
            break;
        vterm_input_write(vt_, buf, static_cast<size_t>(n));
    }
}

void Terminal::settle()
{
    // Keys typed while the program is still drawing may be discarded by its
    // next prompt, as on the real station; an operator types once the screen
    // is quiet, and so do the tests.
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (master_ >= 0 && std::chrono::steady_clock::now() < end) {
        pollfd p{master_, POLLIN, 0};
        // 60 ms without output counts as quiet; the 2 s limit lets a program that never stops
        // drawing be typed at anyway.
        if (poll(&p, 1, 60) <= 0)
            return;
        pump(0ms);
    }
}

void Terminal::key(Key k)
{
    settle();
    static constexpr VTermKey fixed[] = {
        VTERM_KEY_ENTER, VTERM_KEY_UP, VTERM_KEY_DOWN, VTERM_KEY_LEFT, VTERM_KEY_RIGHT,
        VTERM_KEY_BACKSPACE, VTERM_KEY_ESCAPE, VTERM_KEY_TAB, VTERM_KEY_PAGEUP,
        VTERM_KEY_PAGEDOWN, VTERM_KEY_HOME, VTERM_KEY_END, VTERM_KEY_INS, VTERM_KEY_DEL,
    };
    const int i = static_cast<int>(k);
    // Function keys count from 0, so value 0 is function key 1. The others are indexed by their
    // distance from Key::Enter, so `fixed` must keep the order of the Key enumerators.
    if (k <= Key::F12)
        vterm_keyboard_key(vt_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(i + 1)), VTERM_MOD_NONE);
    else
        vterm_keyboard_key(vt_, fixed[i - static_cast<int>(Key::Enter)], VTERM_MOD_NONE);
}

// Each byte is sent as a character of its own, so the text must be ASCII.
void Terminal::type(std::string_view text)
{
    settle();
    for (unsigned char c : text)
        vterm_keyboard_unichar(vt_, c, VTERM_MOD_NONE);
}

// Neither settles nor encodes, so it can interrupt a busy program: "\x03" goes to the terminal
// driver, which turns it into SIGINT if the program has left that enabled.
void Terminal::send(std::string_view raw)
{
    if (master_ >= 0) {
        ssize_t n = write(master_, raw.data(), raw.size());
        (void)n;
    }
}

// Closing the master hangs up the whole terminal: output stops too, and the screen stays as last
// pumped.
void Terminal::close_input()
{
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

void Terminal::resize(int rows, int cols)
{
    // Output drawn for the old size must be taken in before the emulator changes. The emulator is
    // resized before the ioctl, whose SIGWINCH may trigger a redraw for the new size.
    settle();
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
    if (master_ >= 0) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(master_, TIOCSWINSZ, &ws);
    }
}

void Terminal::signal(int signo)
{
    if (pid_ > 0 && !reaped_)
        kill(pid_, signo);
}

// Looks at least once, even with a zero limit. Rows are joined by newlines, so text that wraps
// onto a second row is not found.
bool Terminal::wait_for(std::string_view text, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pump(20ms);
        if (screen().find(text) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
}

bool Terminal::wait_for_row(int r, std::string_view text, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pump(20ms);
        if (row(r).find(text) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
}

bool Terminal::wait_for_prompt(int r, std::string_view prompt, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pump(20ms);
        // One byte per column: the cell's character where it is ASCII, else
        // '#' (the frame's line characters).
        std::string cells;
        // Keeps string offsets equal to column numbers; in the UTF-8 of row() a frame character
        // would take three bytes and shift them.
        for (int c = 0; c < cols_; ++c) {
            const std::string cell = text_at(r, c, 1);
            cells += cell.size() == 1 ? cell[0] : '#';
        }
        const auto at = cells.find(prompt);
        if (at != std::string::npos) {
            const std::size_t after = at + prompt.size();
            const bool nothing_typed = cells.find_first_not_of(" #", after) == std::string::npos;
            // The cursor must stand one blank past the prompt: "INPUT:" found at column 2 gives
            // `after` 8, so column 9 is expected.
            if (nothing_typed && cursor_row() == r && cursor_col() == static_cast<int>(after) + 1)
                return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
}

// Succeeds at once if the text has not been drawn yet, so wait for it to appear first.
bool Terminal::wait_gone(std::string_view text, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pump(20ms);
        if (screen().find(text) == std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
}

std::string Terminal::row(int r)
{
    std::string out;
    for (int c = 0; c < cols_; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(vs_, VTermPos{r, c}, &cell);
        // Empty cells become spaces, which keeps the gaps between words and the blanks at the end
        // of the row.
        if (cell.chars[0] == 0) {
            if (cell.width != 0)
                out += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
            append_utf8(out, cell.chars[i]);
    }
    return out;
}

std::string Terminal::screen()
{
    std::string out;
    for (int r = 0; r < rows_; ++r) {
        out += row(r);
        out += '\n';
    }
    return out;
}

// Takes one character per cell, leaving out combining marks, and stops at the right edge. An ASCII
// or empty cell thus gives exactly one byte, which wait_for_prompt() relies on.
std::string Terminal::text_at(int r, int c, int len)
{
    std::string out;
    for (int i = 0; i < len && c + i < cols_; ++i) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(vs_, VTermPos{r, c + i}, &cell);
        if (cell.chars[0] == 0)
            out += ' ';
        else
            append_utf8(out, cell.chars[0]);
    }
    return out;
}

bool Terminal::is_bold(int r, int c)
{
    VTermScreenCell cell{};
    vterm_screen_get_cell(vs_, VTermPos{r, c}, &cell);
    return cell.attrs.bold;
}

bool Terminal::is_reverse(int r, int c)
{
    VTermScreenCell cell{};
    vterm_screen_get_cell(vs_, VTermPos{r, c}, &cell);
    return cell.attrs.reverse;
}

int Terminal::cursor_row()
{
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
}

int Terminal::cursor_col()
{
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col;
}

bool Terminal::running()
{
    if (reaped_)
        return false;
    int st = 0;
    // The status can be collected only once, so it is kept for later calls. Exit code 1 is stored
    // as 1, death by SIGKILL as 128 + 9 = 137.
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

// Returns -1 at the limit and leaves the program running.
int Terminal::wait_exit(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
        // A program whose output is not read can block in a write and never reach its exit.
        pump(20ms);
        if (std::chrono::steady_clock::now() >= end)
            return -1;
    }
    // Takes in what the program wrote just before it ended, so the final screen can be checked.
    pump(0ms);
    return status_;
}

}  // namespace vrx::e2e
