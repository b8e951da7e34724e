// DUT preparation once a sequence is chosen: the operator's warm-up texts
// and environment readings, the DUT's identity and firmware compared with
// the chosen DUT type, and the DUT's factory set-up.
#pragma once

#include <string>
#include <string_view>

namespace vrx {

// Firmware check results.
enum FirmwareVerdict : int {
    FIRMWARE_NOT_SHIPPABLE = 0,
    FIRMWARE_ACCEPTED = 1,
    FIRMWARE_PILOT = 2,
    FIRMWARE_PILOT_WRONG = 3,
};
constexpr int ENVIRONMENT_ASKS = 3;

// The SETUP_DUT section: environment readings, identity and firmware check,
// the DUT's factory set-up, the station settings of the DUT set-up. 0 or -1.
[[nodiscard]] int setupdut();

// "ID?" against the DUT type: "DUT ID DOES NOT MATCH SELECTED DUT TYPE",
// "PILOT FIRMWARE REVISION IS NOT CORRECT", "FIRMWARE REVISION IS NOT
// SHIPPABLE"; the firmware revision is kept. 0 or -1.
[[nodiscard]] int dut_id_check(const std::string& dut_type);
// The pattern a type's identity holds: "VRX21" -> "VRX 21".
std::string id_pattern(std::string_view dut_type);
// Whether an identity reply names the type: the pattern, not followed by a
// letter or a digit.
bool id_matches(std::string_view reply, std::string_view dut_type);

}  // namespace vrx
