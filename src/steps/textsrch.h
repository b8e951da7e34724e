// Number and word search in texts, and the instrument id of a g_config name.
#pragma once

namespace vrx {

// The driver id of the first g_config instrument whose name matches
// `prefix` over n characters, or null.
const char* findInstrumentId(const char* prefix, int n);
// 1 when the texts are equal over n characters (case ignored), else 0.
int prefixEqual(const char* a, const char* b, int n);
// 1 when `part` occurs in `text` (case ignored), else 0.
int containsText(const char* text, const char* part);
// Where `word` stands as a whole item of the `separator`-separated list,
// or null.
const char* findWord(const char* list, const char* word, char separator);
// The number that begins at the first digit from 1-based position `start`
// (with the '-' and '.' right before it, not before `start`). 0 or -1.
[[nodiscard]] int strNum(const char* text, int start, double* value);

}  // namespace vrx
