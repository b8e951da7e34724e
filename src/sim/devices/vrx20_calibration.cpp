/*
 * Turns calibration constants in NV RAM into corrections and works out new ones. The routines that
 * set constants write nothing themselves: they return lists of NvWrite for the caller to carry
 * out, and read NV RAM only through a const reference. corrections() decodes the words
 * internal_calibration() encodes, so the two must keep to the same units and addresses. The
 * calibration depends on the stored reference gains, so an NV RAM without them needs the writes of
 * factory_programming() first.
 */
#include "sim/devices/vrx20_calibration.h"

#include <cmath>
#include <cstring>

namespace vrx::sim::vrx20 {
namespace {

// What the internal calibration leaves: a gain within 0.02 % of what the
// reference says, an offset within 0.002 division (averaged against the
// reference, below one ADC code: a trace centred at one setting stays
// centred within a reference code or two at five times that setting, as
// the voltage-reference calibration's search relies on).
constexpr double GAIN_RESIDUAL = 0.0002;
constexpr double OFFSET_RESIDUAL_DIV = 0.002;
// A fraction of nominal: an X10 gain is accepted from about 0.09 to 0.11.
constexpr double REFERENCE_TRUST = 0.1;

constexpr Range RANGES[] = {Range::x100, Range::x10, Range::x1};

// Range counts from 1 and the gain arrays from 0; a Range of 0 would wrap to a huge index.
std::size_t index_of(Range r) { return static_cast<std::size_t>(r) - 1; }

// A failed read gives 0, which corrections() takes as no correction.
std::int16_t word_at(const NvRam& nv, std::uint32_t address)
{
    std::uint64_t raw = 0;
    if (nv.read(address, 2, &raw) != NvRam::Access::ok)
        return 0;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
}

std::optional<double> float_at(const NvRam& nv, std::uint32_t address)
{
    std::uint64_t raw = 0;
    if (nv.read(address, 8, &raw) != NvRam::Access::ok)
        return std::nullopt;
    double d = 0;
    std::memcpy(&d, &raw, sizeof d);
    return d;
}

std::uint64_t float_bits(double d)
{
    std::uint64_t raw = 0;
    std::memcpy(&raw, &d, sizeof raw);
    return raw;
}

// Going through 16 bits keeps the upper bits clear: -1 becomes 0xFFFF. The caller must check the
// range first, as a larger value would be cut.
std::uint64_t word_bits(long w) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(w))); }

}  // namespace

Corrections corrections(const NvRam& nv, int channel, int k)
{
    Corrections c;
    // A word of 2006 gives a gain factor of about 1.0306. The two frequency-response words keep
    // their default of 0 here.
    c.gain = 1.0 + word_at(nv, spc_gain_address(channel, k)) * GAIN_WORD_UNIT;
    c.offset_div = word_at(nv, spc_offset_address(channel, k)) * OFFSET_WORD_DIV;
    return c;
}

std::optional<double> stored_cvr_gain(const NvRam& nv, Range r)
{
    const auto g = float_at(nv, cvr_gain_address(r));
    const double nominal = CVR_NOMINAL_GAIN[index_of(r)];
    // A NaN would pass the comparison, hence the separate isfinite test. A stored 0 is off by 100
    // % and is refused.
    if (!g || !std::isfinite(*g) || std::fabs(*g / nominal - 1.0) > REFERENCE_TRUST)
        return std::nullopt;
    return g;
}

double cvr_volts(const UnitParams& unit, Range r, int code)
{
    // Uses the unit's actual gain, not the stored one. With gain 1 and no zero error, code 3072
    // gives 2.5 * 1024 / 2048 = 1.25 V.
    return unit.cvr_gain[index_of(r)] * CVR_VOLTAGE * (code - DAC_MID - unit.cvr_zero_codes) / DAC_MID;
}

std::optional<std::vector<NvWrite>> internal_calibration(const UnitParams& unit, const NvRam& nv, int channels,
                                                         Stream& residual)
{
    std::array<double, 3> believed{};
    // One unusable gain stops the calibration before a word is computed.
    for (Range r : RANGES) {
        const auto g = stored_cvr_gain(nv, r);
        if (!g)
            return std::nullopt;
        believed[index_of(r)] = *g;
    }
    std::vector<NvWrite> out;
    for (int c = 1; c <= channels; ++c) {
        const ChannelParams& p = unit.channel[static_cast<std::size_t>(c - 1)];
        for (int k = 1; k <= VDIV_SETTINGS; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            // The path reads the reference as the stored gain says it is.
            const std::size_t r = index_of(range_of(k));
            // An error in the stored gain goes straight into the result: stored 1.01, actual 1.0
            // and path factor 1 want 1.01; with a path gain of 0.98 the word is 2006, leaving the
            // residual aside.
            const double wanted = believed[r] / (unit.cvr_gain[r] * unit.spc_path_gain) *
                                  (1.0 + residual.uniform(-GAIN_RESIDUAL, GAIN_RESIDUAL));
            const long gain_word = std::lround((wanted / p.gain[i] - 1.0) / GAIN_WORD_UNIT);
            // The gain draws from the stream before the offset does; changing that order changes
            // the words a given stream produces.
            const long offset_word =
                std::lround((p.offset_div[i] - residual.uniform(-OFFSET_RESIDUAL_DIV, OFFSET_RESIDUAL_DIV)) / OFFSET_WORD_DIV);
            // Must come before word_bits(), which would wrap. One word out of range drops the
            // whole list, so no partial calibration is returned.
            if (gain_word < -32768 || gain_word > 32767 || offset_word < -32768 || offset_word > 32767)
                return std::nullopt;
            out.push_back({spc_gain_address(c, k), 2, word_bits(gain_word)});
            out.push_back({spc_offset_address(c, k), 2, word_bits(offset_word)});
        }
    }
    return out;
}

std::vector<NvWrite> cold_start(int channels)
{
    std::vector<NvWrite> out;
    for (int c = 1; c <= channels; ++c) {
        for (int k = 1; k <= VDIV_SETTINGS; ++k) {
            out.push_back({spc_gain_address(c, k), 2, 0});
            out.push_back({spc_offset_address(c, k), 2, 0});
        }
    }
    return out;
}

std::vector<NvWrite> factory_programming(const UnitParams& unit, const NvRam& nv)
{
    std::vector<NvWrite> out;
    // All or nothing: a nonzero gain in one range blocks the programming of all three, so stored
    // gains are not overwritten. An unreadable gain counts as absent.
    for (Range r : RANGES) {
        const auto g = float_at(nv, cvr_gain_address(r));
        if (g && *g != 0.0)
            return {};  // programmed already
    }
    for (Range r : RANGES)
        out.push_back({cvr_gain_address(r), 8, float_bits(unit.cvr_factory_gain[index_of(r)])});
    return out;
}

}  // namespace vrx::sim::vrx20
