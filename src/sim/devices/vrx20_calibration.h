// Where the simulated VRX20's firmware keeps its calibration constants in
// NV RAM, what they do to a reading, and the routines that set them: the
// internal calibration (signal-path compensation, "CALIBRATE INTERNAL"),
// the cold start and the factory's programming of a new unit.
//
// The NV map (byte addresses; a control file names the same numbers):
//   1024        LONG   status word of the internal calibration: 548 passed,
//                      549 failed, 547 after a cold start (spc_addr= moves it)
//   2048 + 8 r  FLOAT  gain of the internal reference in range r (FLOATCONST:
//                      ATOFFSET 2048, r; r = 1 X100, 2 X10, 3 X1), as the
//                      voltage-reference calibration measures it
//   4096 + 2 n  WORD   gain correction of channel c at V/div setting k, with
//                      n = 16 (c - 1) + k (WORDCONSTANT:ATOFFSET 4096, n):
//                      the path's gain is multiplied by 1 + word / 65536
//   4352 + 2 n  WORD   offset correction, same n: word / 1000 division is
//                      taken off the path's offset
// The internal calibration computes both words for every channel and
// setting from the reference, trusting the reference gains stored at 2048;
// a cold start sets them to 0 (no correction).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/devices/vrx20_model.h"
#include "sim/devices/vrx20_nv.h"
#include "sim/devices/vrx20_random.h"

namespace vrx::sim::vrx20 {

constexpr std::uint32_t SPC_STATUS_ADDRESS = 1024;
constexpr std::uint32_t CVR_GAIN_ADDRESS = 2048;
constexpr std::uint32_t SPC_GAIN_ADDRESS = 4096;
constexpr std::uint32_t SPC_OFFSET_ADDRESS = 4352;
constexpr int SPC_CHANNEL_STRIDE = 16;
constexpr double GAIN_WORD_UNIT = 1.0 / 65536.0;
constexpr double OFFSET_WORD_DIV = 0.001;

// The internal reference (CVR): a 12-bit DAC whose full code span stands
// for CVR_VOLTAGE times the range's gain, switched onto channel 2 by
// ":CALIBRATE CVRSETUP"; "setdac 0, <code>" sets it (mid-scale 2048 is 0 V).
constexpr double CVR_VOLTAGE = 2.5;
constexpr int CVR_DAC = 0;
constexpr int DAC_MID = 2048;
// Nominal reference gains, X100, X10, X1 (the X1 gain is a control file's
// DEFAULT_CVR_GAIN).
constexpr std::array<double, 3> CVR_NOMINAL_GAIN = {0.01, 0.1, 1.0};

// The WORDCONSTANT:ATOFFSET offset n of channel c (1..4) at V/div setting k (1..13).
constexpr int spc_offset(int channel, int k) { return SPC_CHANNEL_STRIDE * (channel - 1) + k; }
constexpr std::uint32_t spc_gain_address(int channel, int k)
{
    return SPC_GAIN_ADDRESS + 2u * static_cast<std::uint32_t>(spc_offset(channel, k));
}
constexpr std::uint32_t spc_offset_address(int channel, int k)
{
    return SPC_OFFSET_ADDRESS + 2u * static_cast<std::uint32_t>(spc_offset(channel, k));
}
constexpr std::uint32_t cvr_gain_address(Range r) { return CVR_GAIN_ADDRESS + 8u * static_cast<std::uint32_t>(r); }
static_assert(spc_gain_address(CHANNELS_MAX, VDIV_SETTINGS) + 2 <= SPC_OFFSET_ADDRESS, "the gain table ends before the offset table");
static_assert(cvr_gain_address(Range::x1) + 8 <= SPC_GAIN_ADDRESS, "the reference gains end before the gain table");

// What the present NV constants do to channel c at setting k.
struct Corrections {
    double gain = 1.0;        // factor on the path's gain
    double offset_div = 0.0;  // taken off the path's offset
    // The words that shape the frequency response (vrx20_response.h), with
    // any "setdac" override in force.
    int hf_word = 0;
    int trans_word = 0;
};
Corrections corrections(const NvRam& nv, int channel, int k);

// A write the DUT makes into its own NV RAM.
struct NvWrite {
    std::uint32_t address;
    int size;
    std::uint64_t value;
};

// The reference gain stored for a range, when it is a usable number
// (within 10 % of nominal).
std::optional<double> stored_cvr_gain(const NvRam& nv, Range r);
// The voltage the reference puts on channel 2 at a DAC code.
double cvr_volts(const UnitParams& unit, Range r, int code);

// The internal calibration: the words that make each path's gain what the
// stored reference gains say it is (so true only as far as they are true)
// and its offset nearly 0, each to within what the calibration resolves.
// Nothing when it cannot run: a stored reference gain is unusable.
std::optional<std::vector<NvWrite>> internal_calibration(const UnitParams& unit, const NvRam& nv, int channels,
                                                         Stream& residual);
// The cold start: every correction back to none.
std::vector<NvWrite> cold_start(int channels);
// What the factory programmed into a new unit (the reference gains it
// measured), for an NV RAM that has none.
std::vector<NvWrite> factory_programming(const UnitParams& unit, const NvRam& nv);

}  // namespace vrx::sim::vrx20
