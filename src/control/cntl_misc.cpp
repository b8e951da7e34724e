/*
 * Converts number tokens, keeps lists that map labels to byte offsets, moves the lexer past
 * unwanted parts of a control file, and owns heap blocks until one call frees them. The skipping
 * routines work on a shared TokenState and leave the token they stop on current, so the caller
 * parses on from there. The block list is a single global, changed under a CriticalSection.
 */
#include "control/cntl_misc.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/settings.h"
#include "core/trace.h"
#include "platform/brk.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx {

namespace {

// Owns its blocks: cntl_free() frees each entry and nothing here looks for duplicates, so a block
// must be registered only once.
std::vector<void*> memory_list;

}  // namespace

int token_number(int kind, const char* text, double* value)
{
    if (kind == NUM_INTEGER) {
        // The result travels as a double, which holds any 32-bit integer exactly; 2147483648 is
        // one past the range and is refused. *value is written only on success.
        long n = 0;
        if (!parse_long(text, 10, INT32_MIN, INT32_MAX, &n))
            return record_error("CONTROL ERROR-> UNABLE TO CONVERT %s TO INTEGER", text);
        *value = static_cast<double>(n);
        return 0;
    }
    if (kind == NUM_FRACTION || kind == NUM_EXPONENT) {
        double d = 0;
        if (!parse_double(text, &d))
            return record_error("CONTROL ERROR-> UNABLE TO CONVERT %s TO FLOATING POINT", text);
        *value = d;
        return 0;
    }
    // Not a number at all: a failure, whatever the caller hoped for.
    return record_error("CONTROL ERROR-> INVALID TOKEN CLASS TO CONVERT: %s", text);
}

int token_offset(const TokenState& ts, std::int32_t* offset)
{
    if (!ts.stream)
        return record_error("CONTROL ERROR-> OFFSET FAILS FOR %s TOKEN", ts.text);
    // Offsets are kept in 32 bits, so a token that starts beyond byte 2147483647 is refused rather
    // than cut short by the cast.
    if (ts.offset < 0 || ts.offset > INT32_MAX)
        return record_error("CONTROL ERROR-> ILLEGAL BYTE OFFSET FOR %s TOKEN", ts.text);
    *offset = static_cast<std::int32_t>(ts.offset);
    return 0;
}

int add_test_label(LabelIndex& list, std::string_view label, std::int32_t offset, int line)
{
    if (find_label(list, label))
        return record_error("CONTROL ERROR-> DUPLICATE TEST LABELS");
    try {
        list.push_back(LabelNode{std::string(label), offset, line});
    } catch (const std::bad_alloc&) {
        return record_error("CONTROL ERROR-> OUT OF MEMORY FOR THE LABEL INDEX");
    }
    return 0;
}

// Compares exactly, case included. The pointer goes into the vector and may dangle once another
// label is added.
const LabelNode* find_label(const LabelIndex& list, std::string_view label)
{
    for (const LabelNode& node : list) {
        if (node.label == label)
            return &node;
    }
    return nullptr;
}

int skip_to_rparen(TokenState& ts)
{
    // Counting starts after the current token: if `a (b) c)` comes next, depth goes 0, 1, 0 and
    // the last ')' returns.
    int depth = 0;
    for (;;) {
        if (get_token(ts, 0) != 0)
            return -1;
        switch (ts.cls) {
        case TOK_EOF: return record_error("CONTROL ERROR-> MISSING RIGHT PARENTHESIS");
        case TOK_LPAREN: ++depth; break;
        case TOK_RPAREN:
            if (depth == 0)
                return 0;
            --depth;
            break;
        default: break;
        }
    }
}

int skip_checked_block(TokenState& ts)
{
    CntlStream& in = *ts.stream;
    int depth = 0;
    // The lexer has already taken one character ahead; starting with in.get() would lose it, and
    // it may be the very ')' sought.
    for (int c = ts.held;; c = in.get()) {
        switch (c) {
        case EOF: return -1;
        case '\n': ts.count_line(); break;
        case '"':
            for (c = in.get(); c != '"'; c = in.get()) {
                if (c == EOF)
                    return -1;
                if (c == '\n')
                    ts.count_line();
            }
            break;
        case '#':
            while (c != '\n' && c != EOF)
                c = in.get();
            if (c == EOF)
                return -1;
            ts.count_line();
            break;
        case '(': ++depth; break;
        case ')':
            if (depth-- == 0) {
                // Builds the ')' token by hand. The offset must be taken before held is refilled,
                // while the stream still stands just past the ')'.
                ts.cls = TOK_RPAREN;
                ts.kind = 0;
                ts.length = 0;
                ts.text[0] = '\0';
                ts.offset = in.tell() - 1;
                ts.held = in.get();
                return 0;
            }
            break;
        default: break;
        }
    }
}

int skip_to_major_block(TokenState& ts)
{
    for (;;) {
        if (ts.cls == TOK_EOF)
            return record_error("CONTROL ERROR-> MISSING MAJOR BLOCK");
        if (ts.cls == TOK_KEYWORD && (ts.kind == KW_IDENTIFY || ts.kind == KW_LEGAL ||
                                      ts.kind == KW_TEST || ts.kind == KW_SEQUENCE))
            return 0;
        if (get_token(ts, 0) != 0)
            return -1;
    }
}

int skip_to_keyword(TokenState& ts, Keyword keyword)
{
    // The current token counts too: standing on a '(' puts depth at 1, and its contents are passed
    // over up to the matching ')'.
    int depth = 0;
    for (;;) {
        switch (ts.cls) {
        case TOK_EOF: return -1;
        case TOK_LPAREN: ++depth; break;
        case TOK_RPAREN:
            if (depth == 0)
                return -1;
            --depth;
            break;
        case TOK_KEYWORD:
            if (depth == 0 && ts.kind == keyword)
                return 0;
            break;
        default: break;
        }
        if (get_token(ts, 0) != 0)
            return -1;
    }
}

// ---- the memory list ---------------------------------------------------------------

int cntl_add_mem(void* block)
{
    if (!block)
        return record_error("CONTROL ERROR-> ILLEGAL MEMORY ADDRESS IS ALLOCATED");
    CriticalSection cs;
    try {
        memory_list.push_back(block);
    } catch (const std::bad_alloc&) {
        std::free(block);
        return record_error("CONTROL ERROR-> ILLEGAL MEMORY ADDRESS IS ALLOCATED");
    }
    trace_monitor("cntl_add_mem()");  // after the block is listed: a trace may wait
    return 0;
}

void* cntl_alloc(std::size_t n)
{
    // calloc may return null for zero bytes, which would be recorded as a failure, so zero becomes
    // one.
    void* block = std::calloc(1, n ? n : 1);
    return cntl_add_mem(block) == 0 ? block : nullptr;
}

char* cntl_strdup(std::string_view text)
{
    char* copy = static_cast<char*>(cntl_alloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.data(), text.size());
    return copy;
}

void cntl_free()
{
    trace_monitor("cntl_free()");
    CriticalSection cs;
    for (void* block : memory_list)
        std::free(block);
    // Freed pointers must leave the list, or the next call would free them again.
    memory_list.clear();
}

std::size_t cntl_mem_count() { return memory_list.size(); }

}  // namespace vrx
