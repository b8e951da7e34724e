/*
 * Labels live on two stacks, one of entries and one of text bytes, while hash buckets chain the
 * entries with the newest first. symtab_add pushes at the current block_level and symtab_end_level
 * pops what that level pushed. Nothing here raises block_level: the code that enters a block has
 * to do it before adding labels. The state is one table for the whole program, so symtab_reset
 * must come before the check of another file.
 */
#include "control/cntl_symtab.h"

#include <array>
#include <cstring>

#include "control/cntl_lex.h"
#include "platform/error.h"

namespace vrx {

std::int16_t block_level = -1;

namespace {

struct SymbolTable {
    SymbolTable() { heads.fill(-1); }
    std::array<char, SYMTAB_POOL> pool{};
    std::size_t pool_pos = 0;
    std::array<SymbolEntry, SYMTAB_ENTRIES> entries{};
    int count = 0;
    std::array<int, SYMTAB_BUCKETS> heads{};
};
SymbolTable table;

// The view carries no terminator, so the comparison is bounded by its size. The NUL test then
// rejects a longer entry: "STEP" does not match "STEP1".
bool same_text(const SymbolEntry& e, std::string_view label)
{
    return std::strncmp(e.text, label.data(), label.size()) == 0 && e.text[label.size()] == '\0';
}

}  // namespace

int symtab_hash(std::string_view label)
{
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        // The weight drops by one per character, so order counts: "AB" gives 65*57 + 66*56 = 7401,
        // bucket 201, and "BA" gives 7402, bucket 202.
        const int product = static_cast<signed char>(label[i]) * (57 - static_cast<int>(i));
        sum += static_cast<std::int16_t>(product);
    }
    if (sum < 0)
        sum = -sum;
    return static_cast<int>(sum % SYMTAB_BUCKETS);
}

void symtab_reset()
{
    table.heads.fill(-1);
    for (auto& e : table.entries)
        e = SymbolEntry{nullptr, 0, 0, -1};
    table.pool.fill('\0');
    table.pool_pos = 0;
    table.count = 0;
    block_level = -1;
}

const SymbolEntry* symtab_find(std::string_view label)
{
    if (table.count == 0)
        return nullptr;
    for (int i = table.heads[static_cast<std::size_t>(symtab_hash(label))]; i >= 0;
         i = table.entries[static_cast<std::size_t>(i)].next) {
        if (same_text(table.entries[static_cast<std::size_t>(i)], label))
            return &table.entries[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

int symtab_add(std::string_view label, std::int16_t kind, int line)
{
    if (block_level < 0)
        return record_error("CONTROL ERROR-> STRING AT AN INVALID LEVEL");
    const int bucket = symtab_hash(label);
    // Every entry of the text is looked at, not only the newest: a text label
    // between two variables of the same name must not hide the duplicate.
    for (int i = table.heads[static_cast<std::size_t>(bucket)]; i >= 0;
         i = table.entries[static_cast<std::size_t>(i)].next) {
        const SymbolEntry& e = table.entries[static_cast<std::size_t>(i)];
        if (e.level == block_level && e.kind == kind && same_text(e, label))
            return line_error(line, "DUPLICATE LABEL");
    }
    if (label.size() + 1 > SYMTAB_POOL - table.pool_pos)
        return record_error("CONTROL ERROR-> STRING TABLE IS FULL");
    char* text = table.pool.data() + table.pool_pos;
    std::memcpy(text, label.data(), label.size());
    text[label.size()] = '\0';
    if (table.count >= SYMTAB_ENTRIES)
        return record_error("CONTROL ERROR-> SYMBOL TABLE IS FULL");
    // The text is claimed only here. When the entry table is full, the bytes just copied lie
    // beyond pool_pos and are free to be overwritten.
    table.pool_pos += label.size() + 1;
    SymbolEntry& e = table.entries[static_cast<std::size_t>(table.count)];
    e = SymbolEntry{text, block_level, kind, table.heads[static_cast<std::size_t>(bucket)]};
    table.heads[static_cast<std::size_t>(bucket)] = table.count;
    ++table.count;
    return 0;
}

void symtab_end_level()
{
    if (block_level < 0)
        return;
    while (table.count > 0) {
        SymbolEntry& e = table.entries[static_cast<std::size_t>(table.count - 1)];
        if (e.level != block_level)
            break;
        // The last entry added heads its bucket, so e.next restores the chain. The hash needs the
        // text, so this comes before the wipe below.
        table.heads[static_cast<std::size_t>(symtab_hash(e.text))] = e.next;
        const std::size_t at = static_cast<std::size_t>(e.text - table.pool.data());
        std::memset(table.pool.data() + at, 0, table.pool_pos - at);
        table.pool_pos = at;
        e = SymbolEntry{nullptr, 0, 0, -1};
        --table.count;
    }
    // Level 0 is the floor: ending it drops its labels but leaves block_level at 0.
    if (block_level > 0)
        --block_level;
}

int symtab_count() { return table.count; }

std::size_t symtab_pool_used() { return table.pool_pos; }

}  // namespace vrx
