/*
 * Passes raw text between a caller and an instrument. The command word picks a handler from a
 * small table, and the handlers share one signature of id and data buffer. WRITE and WAIT take the
 * buffer as input, READ fills it, and POLL and RESET ignore it; only RESET looks at the id.
 */
#include "instruments/drivers/generic.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "instruments/inst_lang.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx::generic {
namespace {

int write(std::string_view, char* data)
{
    if (!data || !*data)
        return record_error("DRIVER ERROR-> NO ARGUMENT GIVEN FOR DRIVER WRITE COMMAND.");
    return inst_write(data);
}

// `data` holds at least INST_READ_MAX + 1 bytes, as every caller's buffer.
int read(std::string_view, char* data)
{
    if (!data)
        return record_error("DRIVER ERROR-> NO BUFFER GIVEN FOR DRIVER READ COMMAND.");
    std::string reply;
    // A failed read does not return early: the buffer still gets its terminator and whatever the
    // reply holds, while rc carries the failure.
    const int rc = inst_read(&reply);
    // The cap leaves room for the null at data[n] in a buffer of INST_READ_MAX + 1 bytes.
    const std::size_t n = std::min<std::size_t>(reply.size(), INST_READ_MAX);
    std::memcpy(data, reply.data(), n);
    data[n] = '\0';
    return rc;
}

int poll(std::string_view, char*) { return g_wait(0); }

int wait(std::string_view, char* data)
{
    const long seconds = data ? leading_long(data) : 0;
    // The limits come before the cast so that narrowing to int loses nothing: 100000 becomes 86400
    // and -5 becomes -1. No data gives 0, the same call as POLL.
    return g_wait(static_cast<int>(std::clamp<long>(seconds, -1, 86400)));
}

struct ResetRow {
    std::string_view id;
    const char* first;
    const char* then;  // null: nothing more
};
constexpr ResetRow RESETS[] = {
    {"ro81", "INIT", nullptr}, {"ro82", "INIT", nullptr}, {"ro83", "INIT", nullptr},
    {"rh91", "*CLS", "*RST"},  {"rh92", "*CLS", "*RST"},  {"rh93", "*CLS", "*RST"},
};
static_assert(std::size(RESETS) == std::size(IDS));

int reset(std::string_view id, char*)
{
    for (const ResetRow& r : RESETS) {
        if (r.id != id)
            continue;
        if (inst_write(r.first) == -1)
            return -1;
        return r.then ? inst_write(r.then) : 0;
    }
    return 0;
}

struct CommandRow {
    std::string_view word;
    int (*run)(std::string_view id, char* data);
};
constexpr CommandRow COMMANDS[] = {
    {"WRITE", write}, {"READ", read}, {"POLL", poll}, {"WAIT", wait}, {"RESET", reset}, {"", nullptr},
};

}  // namespace

int generic_driver(std::string_view id, std::string_view word, char* data)
{
    for (const CommandRow& c : COMMANDS) {
        // Tested before the comparison, because an empty command word would otherwise match this
        // row and call its null handler.
        if (c.word.empty())
            break;
        if (c.word == word)
            return c.run(id, data);
    }
    const std::string w(word.substr(0, 40));
    return record_error("DRIVER ERROR-> %s COMMAND NOT SUPPORTED IN GENERIC DRIVER", w.c_str());
}

}  // namespace vrx::generic
