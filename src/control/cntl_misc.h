// Small routines of the control-file language: number conversion, token
// offsets, the label indexes, skipping over tokens, and the memory list that
// holds everything the interface hands out until the test ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "control/cntl_lex.h"

namespace vrx {

// Converts a number token: kind NUM_INTEGER as a 32-bit integer, the others
// as a double. -1 after "CONTROL ERROR-> UNABLE TO CONVERT %s TO INTEGER",
// "... TO FLOATING POINT" (also on overflow) or "CONTROL ERROR-> INVALID
// TOKEN CLASS TO CONVERT: %s".
[[nodiscard]] int token_number(int kind, const char* text, double* value);

// The byte offset of the current token's first character. -1 after "CONTROL
// ERROR-> ILLEGAL BYTE OFFSET FOR %s TOKEN" (or "OFFSET FAILS FOR %s TOKEN").
[[nodiscard]] int token_offset(const TokenState& ts, std::int32_t* offset);

// One label of the sequence or test index and the byte offset of its token.
struct LabelNode {
    std::string label;
    std::int32_t offset;
    int line = 1;  // the line of the label, for messages after a seek
};
using LabelIndex = std::vector<LabelNode>;

// Appends a label; -1 after "CONTROL ERROR-> DUPLICATE TEST LABELS".
[[nodiscard]] int add_test_label(LabelIndex& list, std::string_view label, std::int32_t offset,
                                 int line = 1);
const LabelNode* find_label(const LabelIndex& list, std::string_view label);

// Reads tokens, from the next one on, until the ')' that closes the current
// level. 0 with that ')' as the current token; -1 on a lexer error or at end
// of file ("CONTROL ERROR-> MISSING RIGHT PARENTHESIS").
[[nodiscard]] int skip_to_rparen(TokenState& ts);
// The same as skip_to_rparen for a file that has passed its check, but
// reading bytes instead of tokens (only strings, comments and parentheses
// matter there), which is what makes the run-time searches fast. -1 at end of
// file, recording nothing.
[[nodiscard]] int skip_checked_block(TokenState& ts);
// Looks at the current token and those after it until a keyword IDENTIFY,
// LEGAL, TEST or SEQUENCE. -1 at end of file ("CONTROL ERROR-> MISSING MAJOR
// BLOCK") or on a lexer error.
[[nodiscard]] int skip_to_major_block(TokenState& ts);
// Looks at the current token and those after it until the keyword at the
// current depth (0), or -1 at the ')' that closes the level, at end of file
// or on a lexer error. Records nothing of its own.
[[nodiscard]] int skip_to_keyword(TokenState& ts, Keyword keyword);

// ---- the memory list ---------------------------------------------------------------

// Registers a block allocated with std::malloc. -1 after "CONTROL ERROR->
// ILLEGAL MEMORY ADDRESS IS ALLOCATED" when it is null or cannot be listed
// (the block is then freed).
[[nodiscard]] int cntl_add_mem(void* block);
// A listed copy of the text, or null.
char* cntl_strdup(std::string_view text);
// A listed, zeroed block of n bytes, or null.
void* cntl_alloc(std::size_t n);
// Frees every listed block.
void cntl_free();
std::size_t cntl_mem_count();

}  // namespace vrx
