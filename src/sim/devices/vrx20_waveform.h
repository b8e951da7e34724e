// How the simulated VRX20 sends a waveform record for ":CURVE?": points
// DATA:START..DATA:STOP of a record in 2-byte codes (6400 a division), as a
// definite-length block "#<digits><length><bytes>" in the binary encodings
// (RIBINARY/RPBINARY most significant byte first, SRIBINARY/SRPBINARY least
// significant first, the P forms offset to unsigned; width 1 sends the high
// byte), or as comma-separated codes in ASCII.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrx::sim::vrx20 {

struct CurveFormat {
    long start = 1, stop = 500;  // 1-based; cut to the record
    int width = 1;
    std::string encoding = "RIBINARY";
    bool hash = true;     // false: the block comes without its '#'
    bool whole = true;    // false: the block is cut to half its data
};

std::string curve_data(const std::vector<std::int16_t>& record, const CurveFormat& f);

}  // namespace vrx::sim::vrx20
