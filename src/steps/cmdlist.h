// DUT command lists and operator texts held in the control file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrx {

// The entries of the control text list `name` at `scope`: 1 read, 0 the
// control file has no such list (no error is left recorded), -1 any other
// failure.
[[nodiscard]] int read_text_list(const char* name, std::int16_t scope, std::vector<std::string>* out);
// Whether a list says "NONE" (in its first entry, any case).
bool says_none(const std::vector<std::string>& entries);

// Sends every entry of the text list `name` (level as the control-file
// scope) to the DUT: "\<digits>" becomes the character of that code (a
// leading 0 reads octal), and with a channel of 0 or more "%d" becomes the
// channel. A list that is missing or holds "NONE" sends nothing. 0 or -1.
[[nodiscard]] int sendCmdList(const char* name, std::int16_t level, std::int16_t channel);
// Shows the text list `name` (level = mode & 3) in the message form that
// mode & ~3 chooses; the number of entries, 0 for "NONE", or -1.
[[nodiscard]] int showTextList(const char* name, std::int16_t mode);

// The "\<digits>" rule of one entry.
std::string expand_escapes(std::string_view text);
// The entry with each "%d" (flags and width allowed) as the channel and
// "%%" as '%'. False for any other conversion.
bool format_channel(std::string_view text, int channel, std::string* out);

}  // namespace vrx
