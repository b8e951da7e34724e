// What the verification steps share: their parameter table read as numbers
// and texts, commands formatted into the 100-character command buffer and
// sent to the DUT, an instrument or the router, and the measured value
// stored scaled into the step's unit (never a value that is no number).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vrx {

constexpr std::size_t COMMAND_BUFFER = 100;

// The step's PTABLE of exactly `count` entries.
class Ptable {
public:
    [[nodiscard]] int read(std::size_t count);
    // Entry i (0-based) as a number / a whole number (toward zero) / the
    // text; an entry that is no number: "CONTROL FILE ERROR: TABLE ENTRY ERROR".
    [[nodiscard]] int number(std::size_t i, double* out) const;
    [[nodiscard]] int integer(std::size_t i, long* out) const;
    const std::string& text(std::size_t i) const { return entries_.at(i); }

private:
    std::vector<std::string> entries_;
};

// The command formatted, then sent. 0 or -1 (a command longer than the
// buffer is refused: "TESTERROR-> runStep: COMMAND TOO LONG").
[[nodiscard]] int dut_send(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[nodiscard]] int sg_send(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[nodiscard]] int fg_send(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[nodiscard]] int ps_send(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[nodiscard]] int route_send(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A multimeter setting (unit 1) whose reading, if any, is not wanted: the
// meter's family always hands one back.
[[nodiscard]] int dm_set(const char* command);
// A DUT query formatted, its reply a number.
[[nodiscard]] int dut_number(double* value, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// MF_SET_LOC of the step with the current channel.
[[nodiscard]] int send_set_loc();
// The channel's label ("CH1") for measurements.
std::string channel_source();
// The measured value in base units, scaled into the step's unit and stored.
// A value that is no number fails the step with "TESTERROR-> runStep:
// MEASUREMENT IS NOT A NUMBER" instead of reaching the data log.
[[nodiscard]] int store_measured(double value);
// The same without scaling (percent, dB, bits, ratios).
[[nodiscard]] int store_plain(double value);
// The step's limits (the low and high the limit check uses for this run's limit type).
[[nodiscard]] int step_limits(double* low, double* high);

}  // namespace vrx
