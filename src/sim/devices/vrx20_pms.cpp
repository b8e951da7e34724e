/*
 * Draws the thresholds and jitter of the two PMS circuits, keeps the board's three mode words, and
 * combines both into the status word. TriggerBoard stores only the mode words; status() takes the
 * drawn parameters, the frequency and a random draw as arguments, so equal inputs give an equal
 * word. pms_holds() compares with the threshold alone and looks at no mode word, so the mode is
 * for its caller to check.
 */
#include "sim/devices/vrx20_pms.h"

#include <algorithm>

#include "sim/devices/vrx20_model.h"
#include "sim/devices/vrx20_random.h"

namespace vrx::sim::vrx20 {
namespace {

constexpr std::uint64_t PMS_STREAM = 0x504D53ull;
// Where f_pms belongs: a little above the bandwidth, no higher than the
// circuit reaches on the fastest models.
constexpr double THRESHOLD_PER_BANDWIDTH = 1.2;
constexpr double THRESHOLD_MAX_HZ = 400e6;
constexpr double THRESHOLD_SPREAD = 0.08;
// The jitter of a circuit at its design threshold; it grows with the square
// of the resolving time.
constexpr double DESIGN_JITTER_PS = 20.0;

int index_of(std::uint32_t address)
{
    switch (address) {
    case BTL_MAIN1_ADDRESS:
        return 0;
    case BTL_MAIN2_ADDRESS:
        return 1;
    case BTL_DELAY_ADDRESS:
        return 2;
    default:
        return -1;
    }
}

}  // namespace

void draw_pms(std::uint32_t seed, std::string_view unit, const ModelInfo& model, double low_percent, PmsParams* p)
{
    Stream s(Stream::mix(Stream::mix(seed, Stream::hash(unit)), PMS_STREAM));
    const double design = std::min(model.bandwidth_hz * THRESHOLD_PER_BANDWIDTH, THRESHOLD_MAX_HZ);
    for (std::size_t t = 0; t < 2; ++t) {
        // One draw per trigger, main first; another draw ahead of these would shift both
        // thresholds for every seed.
        const double f = design * (1.0 + s.uniform(-THRESHOLD_SPREAD, THRESHOLD_SPREAD)) * (1.0 - low_percent / 100.0);
        p->threshold_hz[t] = f;
        // The spread and the knob both act here: with no spread and low_percent 20, f is 0.8 of
        // design, slow is 1.25 and the jitter is 20 * 1.5625 = 31.25 ps.
        const double slow = design / f;
        p->jitter_ps[t] = DESIGN_JITTER_PS * slow * slow;
    }
}

bool TriggerBoard::owns(std::uint32_t address) { return index_of(address) >= 0 || address == PMS_STATUS_ADDRESS; }

bool TriggerBoard::write(std::uint32_t address, std::uint16_t value)
{
    const int i = index_of(address);
    // The status address ends here too, although owns() accepts it.
    if (i < 0)
        return false;
    words_[static_cast<std::size_t>(i)] = value;
    return true;
}

std::uint16_t TriggerBoard::word(std::uint32_t address) const
{
    const int i = index_of(address);
    return i < 0 ? 0 : words_[static_cast<std::size_t>(i)];
}

bool TriggerBoard::pms_mode(PmsTrigger t) const
{
    if (t == PMS_MAIN)
        return (words_[0] & BTL_PMS_MODE) && (words_[1] & BTL_PMS_MODE);
    return (words_[2] & BTL_PMS_MODE) != 0;
}

std::uint16_t TriggerBoard::status(const PmsParams& p, double hz, double draw) const
{
    std::uint16_t w = 0;
    for (PmsTrigger t : {PMS_MAIN, PMS_DELAY}) {
        if (!pms_mode(t))
            continue;
        // Certainly set below the band, certainly clear above it.
        const double f = p.threshold_hz[static_cast<std::size_t>(t)];
        // Falls linearly across the band: 1 at f - 1 MHz, 0.5 at f, 0.25 at f + 0.5 MHz, 0 from f
        // + 1 MHz up. Both triggers are compared with the same draw, so their bits are not
        // independent.
        const double set_chance = std::clamp((f + PMS_BAND_HZ - hz) / (2.0 * PMS_BAND_HZ), 0.0, 1.0);
        if (draw < set_chance)
            w |= t == PMS_MAIN ? PMS_MAIN_BIT : PMS_DELAY_BIT;
    }
    return w;
}

bool pms_holds(const PmsParams& p, PmsTrigger t, double hz) { return hz < p.threshold_hz[static_cast<std::size_t>(t)]; }

}  // namespace vrx::sim::vrx20
