// The label table of the control-file check: labels per block level, so a
// label may not repeat with the same kind in one block, and leaving a block
// forgets its labels. Fixed pool and entry limits, as on the station.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vrx {

constexpr std::size_t SYMTAB_POOL = 3000;   // bytes of label text, terminators included
constexpr int SYMTAB_ENTRIES = 300;
constexpr int SYMTAB_BUCKETS = 300;

// Current block nesting level: 0 inside the control block, one more inside
// each test, section and step. Below 0 no label may be defined.
extern std::int16_t block_level;

// Label kinds (the keyword index of the block that defines the label).
enum LabelKind : std::int16_t {
    LABEL_VARIABLE = 0,
    LABEL_SECTION = 16,
    LABEL_SPECTYPE = 18,
    LABEL_STEP = 20,
    LABEL_TABLE = 21,
    LABEL_TEST = 22,  // tests and sequences
    LABEL_TEXT = 23,
};

struct SymbolEntry {
    const char* text;
    std::int16_t level;
    std::int16_t kind;
    int next;  // next entry of the same bucket, or -1
};

int symtab_hash(std::string_view label);

// Empties the table; block_level becomes -1.
void symtab_reset();
// Adds a label at block_level. -1 after recording "DUPLICATE LABEL" (with
// the line), "CONTROL ERROR-> STRING TABLE IS FULL", "CONTROL ERROR-> SYMBOL
// TABLE IS FULL" or "CONTROL ERROR-> STRING AT AN INVALID LEVEL".
[[nodiscard]] int symtab_add(std::string_view label, std::int16_t kind, int line);
// The newest entry holding exactly this text, or null.
const SymbolEntry* symtab_find(std::string_view label);
// Forgets the labels of the current level and goes one level out.
void symtab_end_level();

int symtab_count();
std::size_t symtab_pool_used();

}  // namespace vrx
