// The trigger board's PMS test of the simulated VRX20. Each trigger (main,
// delayed) has a PMS circuit that holds the trigger off while the frequency
// it receives is below the unit's own threshold f_pms; its status bit shows
// that, within 1 MHz either side of f_pms now set, now clear. The station
// reaches the board through ADDRESS / WORD: three mode words (MAIN1 and
// MAIN2 together put the main trigger in PMS mode, DELAY the delayed one)
// and the status word. In PMS mode a trigger that holds off slows the
// acquisitions it times, and one that runs just above its threshold jitters
// by its resolving time: the slower the circuit (the lower its f_pms), the
// wider the trace.
//
// Fault knob: pms_low=P (both thresholds P percent below where they belong,
// a slow PMS circuit: the trace at the threshold is too wide).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vrx::sim::vrx20 {

struct UnitParams;
struct ModelInfo;

// The board's addresses (beyond the NV window) and words.
constexpr std::uint32_t BTL_MAIN1_ADDRESS = 0xC00000;
constexpr std::uint32_t BTL_MAIN2_ADDRESS = 0xC00002;
constexpr std::uint32_t BTL_DELAY_ADDRESS = 0xC00004;
constexpr std::uint32_t PMS_STATUS_ADDRESS = 0xC00010;
constexpr std::uint16_t BTL_PMS_MODE = 0x0100;  // the mode word's PMS bit
constexpr std::uint16_t PMS_MAIN_BIT = 0x0001;
constexpr std::uint16_t PMS_DELAY_BIT = 0x0002;
// The band about f_pms in which the bit is uncertain.
constexpr double PMS_BAND_HZ = 1e6;
// How much slower a trigger that holds off lets acquisitions come.
constexpr double PMS_HOLDOFF_FACTOR = 8.0;

enum PmsTrigger { PMS_MAIN = 0, PMS_DELAY = 1 };

struct PmsParams {
    std::array<double, 2> threshold_hz{};  // f_pms of the main and the delayed trigger
    std::array<double, 2> jitter_ps{};     // rms, running just above f_pms
};

// Drawn from the unit's seed for the model's bandwidth, then the knob.
void draw_pms(std::uint32_t seed, std::string_view unit, const ModelInfo& model, double low_percent,
              PmsParams* p);

class TriggerBoard {
public:
    static bool owns(std::uint32_t address);
    // A mode word written; false for the status word (read only) or an
    // address not on the board.
    bool write(std::uint32_t address, std::uint16_t value);
    bool pms_mode(PmsTrigger t) const;
    // The status word for a trigger receiving `hz`; `draw` in [0, 1) decides
    // a bit within the band.
    std::uint16_t status(const PmsParams& p, double hz, double draw) const;
    // The mode word at `address` (0 for the status word's own address: the status is read with status()).
    std::uint16_t word(std::uint32_t address) const;
    void reset() { words_ = {}; }

private:
    std::array<std::uint16_t, 3> words_{};
};

// Whether trigger t, in PMS mode, holds off at `hz`.
bool pms_holds(const PmsParams& p, PmsTrigger t, double hz);

}  // namespace vrx::sim::vrx20
