// What the measurement library and the first procedures read out of the
// DUT's replies: any text as a number, a ":CURVE?" block of 1- and 2-byte
// points, a serial-number reply, a diagnostic log and a record of pulse
// levels, read or refused, never a crash and never past its data; the
// numbers the manual sources take out of a control file's source command;
// the effective bits of a record, or a refusal, never a value that is no
// number and never a fit that does not end.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dut/rdutlib.h"
#include "procedures/diags.h"
#include "procedures/errlog.h"
#include "procedures/getsn.h"
#include "procedures/mansrc.h"
#include "procedures/pmeasure.h"
#include "procedures/sinefit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    double value = 0;
    if (vrx::reply_number(text, &value) && !(value == value))
        __builtin_trap();  // a NaN is no reading
    const int count = size > 0 ? data[0] % 64 + 1 : 1;
    for (int width : {1, 2}) {
        std::vector<std::int16_t> points;
        if (vrx::decode_curve(text, count, width, &points) && points.size() != static_cast<std::size_t>(count))
            __builtin_trap();
    }
    const double first = size > 1 ? data[1] % 16 : 0, last = size > 2 ? data[2] % 32 : 7;
    if (vrx::dut_serial_from_reply(text, first, last).size() > 20)
        __builtin_trap();
    (void)vrx::diag_failures(text, {"Front Panel"});
    (void)vrx::diag_log_serious(text, {"Front Panel"});

    std::vector<std::int16_t> record;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        record.push_back(static_cast<std::int16_t>(data[i] | data[i + 1] << 8));
    vrx::EnobResult bits;
    if (vrx::getbits(record, &bits, size % 2 + 1, -1.0) == 0 &&
        !(std::isfinite(bits.enob) && std::isfinite(bits.amplitude) && std::isfinite(bits.phase) &&
          std::isfinite(bits.offset) && std::isfinite(bits.frequency) && std::isfinite(bits.sinad) &&
          std::isfinite(bits.peak)))
        __builtin_trap();
    vrx::PulseResult pulse;
    (void)vrx::pulse_parameters(&record, size > 3 ? data[3] % 200 : 128, 1.0 / 6400.0, 1e-9, &pulse, 50e-9, 1e-9);
    (void)vrx::crossing_index(record, size > 4 ? data[4] * 100.0 - 12800.0 : 0.0, size % 2, 50.0);
    for (const char* word : {"VOLTS", "FREQ"}) {
        double v = 0.0;
        if (vrx::command_value(std::string(text), word, &v) && !std::isfinite(v))
            __builtin_trap();
    }
    return 0;
}
