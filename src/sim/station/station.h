// The simulated station: its boards, buses and devices, built from a station
// description file, and its attachment to the driver's seams (port I/O and
// DMA memory).
//
// Description: one statement per line, '#' starts a comment, words are
// separated by blanks, a value with blanks is written key="a value".
//   board <n> [absent] [setting="PC2 1 5 87"]
//   device <board> <address>[.<secondary>] <type> [key=value ...]
//   reply <message> <answer>   (a script row of the scripted device above it)
//   wiring <file>              (the wiring description, see sim/world/wiring.h;
//                               a relative path is taken from the description's folder)
//   operator obey|ignore|wrong_port [switch=obey|ignore|refuse] [switch_asks=N]
//                              (how the simulated operator follows instructions)
//   seed <number>
//   loss_error <dB> [<port-a> <port-b>]   (more path loss than the wiring's, on
//                               every LOSS or on the one between two ports)
// A board named by a board or device line exists; the others are absent. A
// board's setting is exported as GPIBn when that is unset or empty, so the
// driver and the emulator place it alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "sim/board/sim_ports.h"
#include "sim/bus/bus_trace.h"
#include "sim/bus/device.h"
#include "sim/world/sim_operator.h"
#include "sim/world/world.h"

namespace vrx::sim {

class Station {
public:
    Station() = default;
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Returns 0, or -1 after record_error naming the line.
    [[nodiscard]] int load_file(const std::string& host_path);
    // `base_dir` is where a relative wiring path is looked for ("" = here).
    [[nodiscard]] int load_text(std::string_view text, const std::string& name = "STATION",
                                const std::string& base_dir = "");

    [[nodiscard]] int add_device(int board, int primary, int secondary, std::unique_ptr<Device> device);
    // Declares board n present (with an optional GPIBn value to export).
    void declare_board(int n, const std::string& setting = "");

    SimBoard& board(int n) { return ports_.board(n); }
    Bus& bus(int n) { return ports_.board(n).bus; }
    Upd7210& chip(int n) { return ports_.board(n).chip; }
    SimPortIo& ports() { return ports_; }
    DmaArena& arena() { return ports_.arena(); }
    Dma8237& dma() { return ports_.dma(); }
    // What is wired to what, and the signals on it.
    World& world() { return world_; }
    // Who carries out the router's instructions for manual connections on
    // that wiring (the instruction box hands it the lines on confirmation).
    SimOperator& sim_operator() { return operator_; }

    // Places every present board at the ports its GPIBn setting gives.
    // Returns -1 after record_error when a setting is refused or two boards
    // would share ports.
    [[nodiscard]] int place_boards();

    std::uint32_t seed = 1;
    int error_line = 0;  // the line a refused description stopped at (0: none)

    // Writes every bus byte of every board to a trace file (host path),
    // one line per byte. Returns 0, or -1 after record_error.
    [[nodiscard]] int trace_to_file(const std::string& host_path);

private:
    friend struct StationParser;
    std::string settings_[GPIB_BOARDS];
    bool absent_[GPIB_BOARDS] = {false, false, false};
    World world_;  // before ports_: the devices on the buses use it until they go
    SimOperator operator_{world_};
    SimPortIo ports_;
    std::FILE* trace_file_ = nullptr;
    std::unique_ptr<BusTraceWriter> trace_writer_;
};

// Makes `station` the one in use: places its boards and plugs it into the
// port-I/O and DMA-memory seams. Returns 0 or -1 (recorded).
[[nodiscard]] int attach_station(std::unique_ptr<Station> station);
// Loads a description file and attaches it.
[[nodiscard]] int attach_station_file(const std::string& host_path);
// VRXSIM names the description file (host path): when it is set the station
// is loaded and attached; otherwise the host's real ports are used. With
// VRXBUSTRACE also set, every bus byte goes to that file. 0 or -1.
[[nodiscard]] int attach_station_from_env();
// Unplugs the station (the driver is back on the host's ports).
void detach_station();
Station* current_station();

}  // namespace vrx::sim
