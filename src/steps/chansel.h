// The channel and section selection that drives a procedure's loops: the
// channels of a section (CHANNELS) and of a step (VALID_CH), the channel of
// each pass, the operator's channel menu and section question in the
// select-tests mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrx {

enum ChannelLevel : std::int16_t { CHANNELS_OF_SECTION = 1, CHANNELS_OF_STEP = 2 };

// The channels a CHANNELS text's entries name, as getChannels reads them,
// for a DUT of `count` channels; false for a number outside 1..count.
bool channels_named(const std::vector<std::string>& entries, int count, std::vector<std::int16_t>* out);
// Reads the control text `name` at the level into the section (level 1) or
// step (level 2) channel list: missing or "NONE" channel 1, "ALL" every
// channel of the DUT, else blank-separated numbers 1..DUT channel count.
// 0 or -1.
[[nodiscard]] int getChannels(const char* name, std::int16_t level);
// A section's channels before its channel loop: CHANNELS, the channel base
// added; the menu case primes the channel menu. 0 or -1.
[[nodiscard]] int sectionChannels();
// The channel of pass *counter: 1 run the pass, 0 leave the section (the
// operator chose RETURN), -1 error.
[[nodiscard]] int selectChannel(std::int16_t* counter, const char* section);
// *flag 1 when the current channel is one of the step's (VALID_CH; a step
// without it is valid on every channel). 0 or -1.
[[nodiscard]] int isValidChannel(std::int16_t* flag);
// 1 run the section, 0 skip it (the operator's choice in the menu case).
int selectSection(const char* name);
// Whether the operator chooses channels and sections (letter c in the
// select-tests run mode, or a manual source mode).
bool channel_menu_case();

}  // namespace vrx
