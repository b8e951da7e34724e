// The bus console behind vrxbus: one command per line, on a chosen board and
// device. A line that is not a console command is a message for the device;
// when it holds a '?' the reply is read and printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vrx {

struct ConsoleState {
    int board = 0;
    int address = 0;     // primary address 0-29
    int secondary = -1;  // -1 none, else 0-30
    int read_count = 255;
    bool failed = false;  // some operation failed (for the exit status)
};

// The device handle of the state's board, address and secondary address.
std::int16_t console_device(const ConsoleState& s);

// Runs one line; returns 1 when the line asks to quit.
int console_line(ConsoleState& s, const std::string& line, std::FILE* out);

// Brings the state's board up and tells whether a chip answers there; when
// none does (no board at the ports its setting gives, no access to them)
// *why says so.
bool console_board_answers(const ConsoleState& s, std::string* why);

// Reads lines until the end of input or "quit"; with `prompt` a prompt is
// shown before each. Returns 0, or 1 when any operation failed.
int run_console(ConsoleState& s, std::FILE* in, std::FILE* out, bool prompt);

}  // namespace vrx
