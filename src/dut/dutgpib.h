// The DUT link over GPIB, on board 1: finding the DUT on the bus, deciding
// how its status is read, the serial poll on SRQ, framed reads and writes,
// and the bus time limits the DUT needs. Every operation unaddresses the
// bus when it is done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dut/dutintfc.h"
#include "dut/gpib/gpib.h"
#include "platform/clock.h"

namespace vrx {

constexpr std::int16_t DUT_BOARD = -2;  // board 1
constexpr std::int32_t DUT_SCAN_LIMIT_MS = 100;

// d_open_comm on GPIB. The first time: board 1 reset and cleared. Every
// time: the DUT located and its status mode chosen. 0 or -1.
[[nodiscard]] int gpib_dut_open();
// Takes boards 0, 1 and 2 offline. 0 or -1.
[[nodiscard]] int gpib_dut_close();
// Device clear of board 1. 0 or -1.
[[nodiscard]] int gpib_dut_init();
// Device clear, then "EVENT?" at the DUT entry's address; failing that a
// scan of every address with a short limit, the address found written back
// to the entry. 0, or -1 with "DUT I/O ERROR->  NO DUT FOUND ON THE BUS".
[[nodiscard]] int locate_dut();
// "*STB?", 2 s, then its reply: a letter or digit first is status mode 2.
void choose_status_mode();
// d_poll on GPIB (see dutintfc.h).
[[nodiscard]] int gpib_dut_poll(int* event, std::string* text, Micros deadline_us);
[[nodiscard]] int readGPIB(std::string* data, int count);
[[nodiscard]] int writeGPIB(std::string_view data);
[[nodiscard]] int gpib_dut_bus_command(DutBusCommand command);

// The bus time limit of a DUT timeout class: 1, 3, 4 and 5 give 10, 20, 25
// and 30 s, any other 15 s.
constexpr std::int32_t timeout_class_ms(int timeout_class)
{
    switch (timeout_class) {
    case 1: return 10000;
    case 3: return 20000;
    case 4: return 25000;
    case 5: return 30000;
    default: return 15000;
    }
}

// A DUT timeout class in force for a scope.
class DutTimeoutClass : public BusTimeLimit {
public:
    explicit DutTimeoutClass(int timeout_class) : BusTimeLimit(timeout_class_ms(timeout_class)) {}
};

}  // namespace vrx
