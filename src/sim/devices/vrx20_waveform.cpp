/*
 * Turns the requested stretch of a 16-bit record into the text or binary block of a curve
 * transfer, reducing samples to their high byte for width 1.
 */
#include "sim/devices/vrx20_waveform.h"

#include <algorithm>

namespace vrx::sim::vrx20 {

std::string curve_data(const std::vector<std::int16_t>& record, const CurveFormat& f)
{
    const long length = static_cast<long>(record.size());
    if (length == 0)
        return "";
    // Points count from 1 and both ends are included. The empty record has already returned, so
    // the clamp bounds are valid and at least one point is sent: start 600 of 500 sends point 500.
    const long start = std::clamp(f.start, 1L, length);
    const long stop = std::clamp(f.stop, start, length);
    std::string data;
    if (f.encoding == "ASCII") {
        for (long i = start; i <= stop; ++i) {
            const int code = record[static_cast<std::size_t>(i - 1)];
            if (i > start)
                data += ',';
            data += std::to_string(f.width == 1 ? code >> 8 : code);  // as the binary width 1
        }
        return data;
    }
    const bool lsb_first = f.encoding == "SRIBINARY" || f.encoding == "SRPBINARY";
    const bool positive = f.encoding == "RPBINARY" || f.encoding == "SRPBINARY";
    for (long i = start; i <= stop; ++i) {
        const int code = record[static_cast<std::size_t>(i - 1)];
        if (f.width == 1) {
            const int b = (code >> 8) + (positive ? 128 : 0);
            data += static_cast<char>(static_cast<std::uint8_t>(b & 0xFF));
        } else {
            const auto w = static_cast<std::uint16_t>(code + (positive ? 32768 : 0));
            const char hi = static_cast<char>(w >> 8), lo = static_cast<char>(w & 0xFF);
            data += lsb_first ? lo : hi;
            data += lsb_first ? hi : lo;
        }
    }
    // Cut before the length is taken, so the header matches the bytes that follow.
    if (!f.whole)
        data.resize(data.size() / 2);
    const std::string len = std::to_string(data.size());
    // The digit count precedes the length: 1000 bytes give #41000.
    return std::string(f.hash ? "#" : "") + std::to_string(len.size()) + len + data;
}

}  // namespace vrx::sim::vrx20
