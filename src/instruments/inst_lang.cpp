#include "instruments/inst_lang.h"

#include <cstdint>

#include "dut/gpib/gpib.h"
#include "instruments/inst_config.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"
#include "ui/errshow.h"

namespace vrx {
namespace {

constexpr std::string_view BLANKS = " \t\n\r";
constexpr std::string_view ROUTER = "ROUTER";

// A reply's tail is read in slices of this size, at most this many, each
// with a short time limit: its talker is already sending.
constexpr int TAIL_SLICES = 16;
constexpr std::int32_t TAIL_TIMEOUT_MS = 500;
constexpr Micros G_WAIT_STEP_US = 1000;

// The next token of `text` from `*pos` as strtok finds it: delimiters
// skipped, then up to the next delimiter, *pos left on that delimiter.
bool next_token(std::string_view text, std::size_t* pos, std::string_view delimiters, std::string_view* token)
{
    const std::size_t start = text.find_first_not_of(delimiters, *pos);
    if (start == std::string_view::npos) {
        *pos = text.size();
        return false;
    }
    std::size_t end = text.find_first_of(delimiters, start);
    if (end == std::string_view::npos)
        end = text.size();
    *token = text.substr(start, end - start);
    *pos = end;
    return true;
}

int run_statement(std::string_view display, std::string_view statement, std::span<const CommandRow> table,
                  const DriverCall& call, std::string_view arg_delimiters)
{
    std::size_t pos = 0;
    std::string_view word;
    // A statement of blanks alone (after a trailing "; ") has nothing to do.
    if (!next_token(statement, &pos, BLANKS, &word))
        return 0;
    Args args;
    args.v[0] = std::string(word);
    args.count = 1;
    // The delimiter that ended the command word is consumed with it.
    if (pos < statement.size())
        ++pos;
    std::string_view arg;
    while (args.count < ARGS_MAX && next_token(statement, &pos, arg_delimiters, &arg))
        args.v[args.count++] = std::string(arg);
    for (const CommandRow& row : table) {
        if (row.word.empty())
            break;
        if (row.word == word)
            return row.handler(args, call);
    }
    const std::string w(word.substr(0, 40));
    const std::string d(display);
    return record_error("DRIVER ERROR-> %s COMMAND <%s> NOT SUPPORTED", d.c_str(), w.c_str());
}

std::int16_t device() { return inst_state().current_address; }

int board_of(std::int16_t dev) { return (static_cast<std::uint16_t>(dev) & 0xFF) / 100; }

const char* instrument_name()
{
    const InstRecord* r = inst_state().current_instrument;
    return r && r->name ? r->name->c_str() : "";
}


// After a read ended by its count the talker still holds the rest of its
// reply; read it away so it does not come back as the next reply.
void drop_reply_tail(std::int16_t dev)
{
    const int board = board_of(dev);
    if (!(gpib_status(board) & GPIB_NEND))
        return;
    BusTimeLimit limit(TAIL_TIMEOUT_MS);
    char scratch[INST_READ_MAX + 1];
    for (int slice = 0; slice < TAIL_SLICES; ++slice) {
        if (gpib_read(dev, scratch, INST_READ_MAX) < 0 || !(gpib_status(board) & GPIB_NEND))
            return;
    }
}

}  // namespace

int inst_bus_failure()
{
    inst_unaddress();
    (void)record_error("DRIVER ERROR-> %s WON'T COMMUNICATE", instrument_name());
    return show_system_error();
}

int drv_command(std::string_view display, const char* command, std::span<const CommandRow> table,
                const DriverCall& call)
{
    std::string text = command ? command : "";
    to_upper(text);
    const std::string_view delimiters = display == ROUTER ? std::string_view(",") : BLANKS;
    std::size_t pos = 0, taken = 0;
    std::string_view statement;
    int rc = 0;
    while (taken < STATEMENTS_MAX && next_token(text, &pos, ";", &statement)) {
        ++taken;
        rc = run_statement(display, statement, table, call, delimiters);
        if (rc != 0)
            break;
    }
    return rc;
}

int drv_statement(std::string_view display, std::string_view statement, std::span<const CommandRow> table,
                  const DriverCall& call, std::string_view arg_delimiters)
{
    return run_statement(display, statement, table, call, arg_delimiters);
}

int native_command(const Args& args, const DriverCall&)
{
    if (args.missing(1))
        return record_error("DRIVER ERROR-> NO ARGUMENT GIVEN FOR NATIVE COMMAND.");
    std::string text;
    for (std::size_t i = 1; i < args.count; ++i)
        text += args[i] + ' ';
    return inst_write(text);
}

int inst_write(std::string_view text)
{
    // Nothing to send is no bus failure; the bus is not touched.
    if (text.empty())
        return record_error("DRIVER ERROR-> NOTHING TO SEND TO %s", instrument_name());
    if (text.size() > 65535)
        return record_error("DRIVER ERROR-> MESSAGE TOO LONG FOR %s", instrument_name());
    const std::string s(text);
    const std::int16_t dev = device();
    if (gpib_write_string(s.c_str(), dev) == 0)
        return inst_bus_failure();
    inst_unaddress();
    return 0;
}

int inst_read(std::string* reply)
{
    reply->clear();
    char buffer[INST_READ_MAX + 1];
    const std::int16_t dev = device();
    if (!gpib_read_string(buffer, INST_READ_MAX, dev))
        return inst_bus_failure();
    drop_reply_tail(dev);
    inst_unaddress();
    *reply = buffer;
    return 0;
}

int inst_poll()
{
    int byte = -1;
    (void)gpib_serial_poll(device(), &byte);
    return byte;
}

void inst_unaddress() { (void)gpib_command(-1, "_?", 2); }

int inst_trigger()
{
    if (gpib_trigger(device()) < 0)
        return inst_bus_failure();
    return 0;
}

int g_wait(int seconds)
{
    if (seconds < 0)
        return record_error("DRIVER ERROR-> NEGATIVE TIMEOUT GIVEN TO G_WAIT FUNCTION");
    Clock& clock = station_clock();
    const Micros start = clock.now_us();
    const Micros limit = static_cast<Micros>(seconds) * 1000000;
    for (;;) {
        break_poll();
        const int byte = inst_poll();
        if (byte < 0)
            return inst_bus_failure();
        if (byte != 0)
            return byte;
        if (clock.now_us() - start >= limit)
            return 0;
        clock.sleep_us(G_WAIT_STEP_US);
    }
}

}  // namespace vrx
