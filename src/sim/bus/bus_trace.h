// A byte-level trace of the emulated buses written to a file for an
// engineer: one line per bus byte with the virtual time, the board, the
// talker (or ATN), EOI, the byte in hex, and what it means: the interface
// message of a command byte, the character of a data byte, and on the first
// byte of each data message the whole message as text.
//
//     12.345678 b1 ATN      3F  UNL
//     12.345690 b1 30>      45  'E'  "EVENT?\n"
//     12.345702 b1 30> EOI  0A  LF
//     12.400000 b1 1> POLL  60  STB RQS
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/bus/bus.h"

namespace vrx::sim {

class BusTraceWriter {
public:
    // Writes to `file` (kept open until the writer goes; not closed by it).
    explicit BusTraceWriter(std::FILE* file);
    ~BusTraceWriter();
    BusTraceWriter(const BusTraceWriter&) = delete;
    BusTraceWriter& operator=(const BusTraceWriter&) = delete;

    void byte(int board, const BusEvent& e);
    // Writes out the data bytes still held for their message's text.
    void flush();

    // The interface message a command byte is ("UNL", "LAD 5", "SPE").
    static std::string command_name(std::uint8_t byte);

private:
    struct Held {
        BusEvent event;
        bool poll;
    };
    struct BoardState {
        int talker = -1;  // primary address of the talker, -1 none
        bool polling = false;
        std::vector<Held> data;  // a data message not yet written
    };
    void flush_board(int board);
    void line(int board, const BusEvent& e, bool poll, const std::string& note);

    std::FILE* file_;
    std::array<BoardState, 3> boards_;
};

}  // namespace vrx::sim
