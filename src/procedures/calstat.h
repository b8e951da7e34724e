// The calibration status words (ICON words) in the DUT's NV RAM and the
// checks of the DUT's hardware around a sequence: at its start the words
// are read (a verification refuses a DUT whose adjustments have not all
// passed), the NV RAM is opened for an adjustment and its size and DIP
// switches checked; every calibration marks its group in progress and
// records its result; at the end the option word is set, the secure erase
// run where the model has one, and the NV RAM protected again.
#pragma once

#include <cstdint>

namespace vrx {

// The labels of the words in the station's messages.
inline constexpr const char* ICON_VOLTAGE_REFERENCE = "Voltage Reference";
inline constexpr const char* ICON_FREQUENCY_RESPONSE = "Frequency Response";
inline constexpr const char* ICON_PULSE_TRIGGER = "Pulse Trigger";
inline constexpr const char* ICON_PROBE_COMP = "Probe Compensation";

constexpr int CVLSECURE_TIMEOUT_S = 30;

// Sequence start: the CAL_START section's addresses and ICON_PARAM_LIST,
// the write protection opened for an adjustment, PASS_CAL, the statuses
// read, the NV size and DIP switches of a full run, and for a verification
// the three words demanded pass. 0 or -1.
[[nodiscard]] int calStart();
// A calibration's start (552) or result (548/549), recorded in its group's
// word as the bookkeeping of the groups says. Names found by containment.
[[nodiscard]] int setCalStatus(const char* name, std::int16_t value);
// Sequence end: the option word and the secure erase of a full run, then
// the write protection closed. 0 or -1.
[[nodiscard]] int calEnd(std::int16_t end_code);

// Writes the word and reads it back: "TESTERROR-> writeCheck(): ICON STATUS
// FOR '%s', NOT SET TO %d" when it did not take.
[[nodiscard]] int writeCheck(const char* label, long address, std::int16_t value);
// Reads the word: "TESTERROR-> readCheck(): ICON STATUS FOR '%s', NOT SET TO
// %d" when it holds another value.
[[nodiscard]] int readCheck(const char* label, long address, std::int16_t value);
// The high NV address holds what is written there and is no mirror of the
// low one; both words are left as they were. "TESTERROR-> chkNVRamSize: NV
// RAM SIZE INCORRECT".
[[nodiscard]] int chkNVRamSize();
// The DIP-switch word is DIP_SWITCH (with TMODE b also ALTERNATE_DIP_SWITCH).
[[nodiscard]] int chkDipSwitches();
// The option word, and on the models that have one the secure erase.
[[nodiscard]] int secureErase(std::int16_t end_code);

}  // namespace vrx
