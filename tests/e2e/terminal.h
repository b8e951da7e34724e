// Runs a program in an 80 x 25 pseudo-terminal and reads its screen through
// a terminal emulator (libvterm), so tests see what an operator sees and type
// what an operator types, function keys included.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace vrx::e2e {

enum class Key {
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Enter, Up, Down, Left, Right, Backspace, Escape, Tab,
    PageUp, PageDown, Home, End, Insert, Delete,
};

struct Options {
    std::vector<std::string> argv;                            // argv[0] is the program path
    std::vector<std::pair<std::string, std::string>> env;     // added to (or replacing in) the environment
    std::string cwd;                                          // empty: the test's own
    int rows = 25;
    int cols = 80;
    std::string term = "xterm";
};

using namespace std::chrono_literals;

class Terminal {
public:
    explicit Terminal(const Options& options);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Input as the keyboard would send it in the terminal's present modes,
    // typed once the program has stopped drawing (see settle()).
    void key(Key k);
    void type(std::string_view text);
    void send(std::string_view raw_bytes);
    // Hangs the terminal up: the program sees end of input and SIGHUP.
    void close_input();
    // Sends a signal to the program.
    void signal(int signo);
    // Gives the terminal a new size, as a window being resized does (the
    // program gets SIGWINCH).
    void resize(int rows, int cols);

    // Polls the program's output until the screen holds `text` (or the row
    // holds it) or the limit passes. Returns whether it appeared.
    bool wait_for(std::string_view text, std::chrono::milliseconds limit = 15s);
    bool wait_for_row(int row, std::string_view text, std::chrono::milliseconds limit = 15s);
    // Polls until an input prompt is ready for keys: the row holds `prompt`
    // with nothing typed after it, and the cursor stands one blank after it.
    // A prompt drops keys typed before it is drawn, never after, so a key
    // typed once this is true is not lost.
    bool wait_for_prompt(int row, std::string_view prompt, std::chrono::milliseconds limit = 15s);
    // Polls until `text` is no longer on the screen.
    bool wait_gone(std::string_view text, std::chrono::milliseconds limit = 15s);

    std::string row(int r);            // one screen row, trailing blanks kept
    std::string screen();              // all rows joined with '\n'
    std::string text_at(int r, int c, int len);
    bool is_bold(int r, int c);
    bool is_reverse(int r, int c);
    int cursor_row();
    int cursor_col();

    // Waits for the program to end; its exit status, 128+signal when killed
    // by a signal, or -1 when it is still running after the limit.
    int wait_exit(std::chrono::milliseconds limit = 15s);
    bool running();
    int pid() const { return pid_; }

    // Waits until the program has written nothing for a moment (at most 2 s).
    void settle();

private:
    void pump(std::chrono::milliseconds wait);
    static void output_cb(const char* s, size_t len, void* user);

    int master_ = -1;
    int pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
    int rows_, cols_;
    VTerm* vt_ = nullptr;
    VTermScreen* vs_ = nullptr;
};

}  // namespace vrx::e2e
