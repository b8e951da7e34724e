// The generic instrument command language: a test sends a family a text of
// statements ("FREQ %e; VPP %e; OUT ON"), the driver of the instrument that
// g_config declares runs each statement through its command table of
// {word, handler} rows. Also the bus operations on the current instrument
// that every handler uses, and the one shape every driver module has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vrx {

// ---- what a driver is given ------------------------------------------------

// One call of a driver by its family entry point.
struct DriverCall {
    std::string_view id;    // the driver id g_config gives ("rx71", "fl6062")
    int unit = 0;           // the g_config unit
    double* result;         // the measuring families' result, else a scratch; never null
};

// The argument vector of one statement: element 0 is the command word,
// 1..n the argument words, then empty elements. At most ARGS_MAX are filled.
constexpr std::size_t ARGS_MAX = 15;
struct Args {
    std::array<std::string, ARGS_MAX + 1> v;
    std::size_t count = 0;  // elements filled, the command word included
    const std::string& operator[](std::size_t i) const { return v[i < ARGS_MAX ? i : ARGS_MAX]; }
    bool missing(std::size_t i) const { return operator[](i).empty(); }
};

using Handler = int (*)(const Args& args, const DriverCall& call);

// A command table: rows in lookup order, ended by a row without a word.
struct CommandRow {
    std::string_view word;  // upper case; compared exactly
    Handler handler;
};

constexpr bool ends_with_empty_row(std::span<const CommandRow> table)
{
    return !table.empty() && table.back().word.empty() && table.back().handler == nullptr;
}

// The fixed shape of a driver module (src/instruments/drivers/<id>.h): the
// ids it serves, the name its messages use, and the entry point its family
// calls. Its word tables, handlers and command table live in its .cpp.
struct DriverModule {
    std::span<const std::string_view> ids;
    std::string_view display;
    int (*entry)(const DriverCall& call, const char* command);
};

constexpr bool serves_id(const DriverModule& d, std::string_view id)
{
    for (std::string_view own : d.ids) {
        if (own == id)
            return true;
    }
    return false;
}

// ---- the interpreter --------------------------------------------------------

constexpr std::size_t STATEMENTS_MAX = 25;

// Upper-cases a copy of the command, splits it into statements at ';' (empty
// and blank statements vanish; the 26th and later are not run), and runs
// them in order while each gives 0. Arguments are split at blanks, or at ','
// when the display name is exactly "ROUTER". Returns the last result; an
// unknown command word records "DRIVER ERROR-> %s COMMAND <%s> NOT SUPPORTED".
[[nodiscard]] int drv_command(std::string_view display, const char* command, std::span<const CommandRow> table,
                              const DriverCall& call);
// One statement as it is: no splitting at ';', no upper-casing; the command
// word ends at a blank, the arguments are split at any of `arg_delimiters`.
// For drivers that take a single statement (the relay scanners).
[[nodiscard]] int drv_statement(std::string_view display, std::string_view statement,
                                std::span<const CommandRow> table, const DriverCall& call,
                                std::string_view arg_delimiters);

// The shared NATIVE command: the arguments, each followed by one blank, sent
// as they are ("NATIVE S1" sends "S1 "). With no argument it records
// "DRIVER ERROR-> NO ARGUMENT GIVEN FOR NATIVE COMMAND." and sends nothing.
int native_command(const Args& args, const DriverCall& call);

// ---- bus operations on the current instrument ---------------------------------

// These address inst_state().current_address. A failing write or read
// unaddresses the bus, records "DRIVER ERROR-> %s WON'T COMMUNICATE" with the
// instrument's g_config name, shows it at once and returns -1.
[[nodiscard]] int inst_write(std::string_view text);
// At most INST_READ_MAX characters. When the reply was longer its tail is
// read and dropped, so it cannot lead the instrument's next reply.
constexpr int INST_READ_MAX = 255;
[[nodiscard]] int inst_read(std::string* reply);
// The serial-poll byte 0-255, or -1 when the poll failed (nothing recorded).
int inst_poll();
void inst_unaddress();
// GET to the current instrument. 0 or -1 (recorded as a bus failure).
[[nodiscard]] int inst_trigger();
// A failed bus operation: unaddresses, records and shows
// "DRIVER ERROR-> %s WON'T COMMUNICATE" for the current instrument. -1.
int inst_bus_failure();
// Polls until the status byte is non-zero or `seconds` have passed on the
// station clock (at least that long); 0 seconds polls once. Returns the last
// status byte (0 when the time ran out). A poll that fails is no status: it
// is a bus failure, -1. A negative time records
// "DRIVER ERROR-> NEGATIVE TIMEOUT GIVEN TO G_WAIT FUNCTION" and gives -1.
int g_wait(int seconds);


}  // namespace vrx
