// The VRX20 models the simulated DUT can be, and the seam through which the
// measurement physics will give each channel its signal. Until the physics
// is built every channel is NoSignal: nothing reaches it that the DUT could
// trigger on or measure, so the trigger never fires on a signal (only AUTO
// mode acquires), an immediate measurement answers 9.9E37 ("cannot
// measure") and no waveform record exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/devices/vrx20_settings.h"

namespace vrx::sim::vrx20 {

struct ModelInfo {
    const char* name;     // the DUT type, as in the DUT list: "VRX24"
    const char* id_name;  // in the identity reply: "VRX 24"
    int channels;
    double bandwidth_hz;
};

// VRX21 2 channels 100 MHz; VRX24 4 / 200 MHz; VRX28 4 / 500 MHz; VRX29 4 / 1 GHz.
std::optional<ModelInfo> find_model(std::string_view name);

// The value the DUT answers for a measurement it cannot make.
constexpr double CANNOT_MEASURE = 9.9e37;

class ChannelModel {
public:
    virtual ~ChannelModel() = default;
    // Whether this channel, as the trigger source, gives trigger events with
    // the present settings.
    virtual bool triggers(const Settings& settings, int channel) = 0;
    // An immediate measurement ("MEAN", "PK2PK", ...) of the present record,
    // or nothing when it cannot be made.
    virtual std::optional<double> measure(const Settings& settings, int channel, std::string_view type,
                                          bool histogram) = 0;
    // The present record, RECORDLENGTH points in 2-byte codes (6400 per
    // division), or nothing when there is none.
    virtual std::optional<std::vector<std::int16_t>> record(const Settings& settings, int channel) = 0;
};

class NoSignal final : public ChannelModel {
public:
    bool triggers(const Settings&, int) override { return false; }
    std::optional<double> measure(const Settings&, int, std::string_view, bool) override { return std::nullopt; }
    std::optional<std::vector<std::int16_t>> record(const Settings&, int) override { return std::nullopt; }
};

}  // namespace vrx::sim::vrx20
