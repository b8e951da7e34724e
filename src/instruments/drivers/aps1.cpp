/*
 * Carries out the generator and analyzer commands of one instrument by sending it text over the
 * bus. sg_aps1 passes the command and the COMMANDS table to drv_command, and the table ties each
 * word to its handler. The setting handlers look up their argument, write one message and let
 * checked ask the instrument whether it took it. send instead polls until a reading is ready and
 * stores it in the call's result. reset also switches on the instrument's status reporting,
 * remembered by a flag in the shared instrument state.
 */
#include "instruments/drivers/aps1.h"

#include <cstdio>
#include <optional>
#include <string>

#include "core/trace.h"
#include "instruments/inst_config.h"
#include "instruments/inst_util.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx::aps1 {
namespace {

// Twice the square root of 2, the ratio for a sine wave.
constexpr double VPP_PER_VRMS = 2.8284271;
constexpr double SETTLE_S = 0.2;
constexpr long SEND_LIMIT_S = 5;
constexpr long READY_POLL_MS = 55;  // one clock tick between readiness queries
constexpr int ESR_OPC = 0x01;       // operation complete: no error

// Amplitude limits are in V rms, what the generator is sent.
constexpr ValueRow VALUES[] = {
    {"SG", "FREQUENCY %f\n", "FREQ", 10.0, 204000.0},
    {"SG", "AMPLITUDE %f\n", "VOLTS", 0.0, 26.66},
    {"SG", "AMPLITUDE %f\n", "VPP", 0.0, 26.66},
    {"SG", "AMPLITUDE %f\n", "VRMS", 0.0, 26.66},
    {"SG", "AMPLITUDE %f\n", "DBM", 0.0, 26.66},
    {"SG", "ZOUTGEN %f\n", "SOURCE", 0.0, 600.0},
};

constexpr WordRow<const char*> FUNCS[] = {
    {"SINE", "WAVEFORM SINE"},   {"SMPTE1", "WAVEFORM SMPTE:1"}, {"SMPTE4", "WAVEFORM SMPTE:4"},
    {"CCIF", "WAVEFORM CCIF"},   {"BURST0", "WAVEFORM BURST"},   {"", nullptr},
};
constexpr WordRow<const char*> MODES[] = {
    {"VOLTS", "FUNCTION VOLTS\n"}, {"THD", "FUNCTION THDPCT\n"}, {"", nullptr},
};
constexpr WordRow<const char*> BALANCES[] = {{"ON", "BAL"}, {"OFF", "UNBAL"}, {"CMRR", "CMR"}, {"", nullptr}};
constexpr WordRow<const char*> ON_OFF[] = {{"ON", "ON"}, {"OFF", "OFF"}, {"", nullptr}};
constexpr WordRow<const char*> KEYWORD_COMMANDS[] = {
    {"BALANCE", "GENCONFIG"}, {"OUT", "OUTPUTGEN"}, {"GROUND", "GROUNDGEN"}, {"", nullptr},
};

// Two settings share each message, parted by a semicolon. reset sends these without checking them
// one by one.
constexpr const char* RESET_SETTINGS[] = {
    "FUNCTION VOLTS; AMPLITUDE 1\n",
    "FREQUENCY 1e3; OUTPUTGEN OFF\n",
    "GROUNDGEN OFF; GENCONFIG BAL\n",
    "WAVEFORM SINE; ZOUTGEN 50\n",
};

int internal_error() { return record_error("DRIVER ERROR-> %s HAS INTERNAL ERROR", "Audio Precision System 1"); }

// Returns -1 when either half fails; after a failed write nothing is read.
int query(const char* text, std::string* reply)
{
    if (inst_write(text) == -1)
        return -1;
    return inst_read(reply);
}

// What the instrument reports after a setting: its event status n, and the
// text of its last error. The text is recorded only when n holds an error
// (a bit besides operation complete when that is expected): a setting that
// was taken leaves no message behind. n, or -1 when the bus failed or the
// status was no number.
int error_check(bool opc_expected = false)
{
    // The pause gives the instrument time to act on the setting before its status is read.
    wait_seconds(SETTLE_S);
    (void)inst_poll();  // answers the service request; the byte says nothing more
    std::string reply;
    // By IEEE 488.2, reading this register clears it, so the bits tell of events since the
    // previous read.
    if (query("*esr?", &reply) == -1)
        return -1;
    const std::optional<double> n = leading_number(reply);
    if (!n || *n < 0.0 || *n > 255.0)
        return internal_error();
    const int esr = static_cast<int>(*n);
    std::string message;
    if (query("errmsg?", &message) == -1)
        return -1;
    // With operation complete expected, status 1 leaves 0 and is no error, while 33 leaves 32 and
    // is one.
    const int errors = opc_expected ? esr & ~ESR_OPC : esr;
    if (errors != 0) {
        // When the instrument has no text for its error, the status number is recorded instead, so
        // the failure does not go unexplained.
        const std::string text = trim(message);
        if (text.empty())
            return record_error("DRIVER ERROR-> %s EVENT STATUS %d", "Audio Precision System 1", esr);
        (void)record_error("%.200s", text.c_str());
    }
    return esr;
}

// A setting's result: its write, then the instrument's word on it.
int checked(int write_result)
{
    if (write_result == -1)
        return -1;
    // Operation complete is not expected here, so a status with just that bit set fails the
    // setting too.
    return error_check() == 0 ? 0 : -1;
}

int value(const Args& args, const DriverCall&)
{
    // No row means that COMMANDS sends a word here that VALUES lacks, which is a mistake in the
    // tables and not in the operator's command.
    const ValueRow* row = find_value_row(args[0], VALUES);
    if (!row)
        return internal_error();
    if (args.missing(1))
        return no_argument("SG " + args[0]);
    // The amplitude is converted before the range check, since the limits are in V rms. VPP 75.4
    // becomes about 26.658 and is within 26.66; VPP 76 becomes about 26.87 and is beyond it. DBM
    // goes through Vpp first and then takes the same division.
    double v = leading_double(args[1]);
    if (row->word == "VPP")
        v /= VPP_PER_VRMS;
    else if (row->word == "DBM")
        v = dbm_to_vpp(v) / VPP_PER_VRMS;
    return checked(send_in_range(v, row->display, row->format, args[0], row->low, row->high));
}

// The output the entry's id names: "aps1" is generator output A, "aps1b" B.
char generator(const DriverCall& call) { return call.id == IDS[1] ? 'B' : 'A'; }

int keyword(const Args& args, const DriverCall& call)
{
    const auto command = lookup_word(args[0], KEYWORD_COMMANDS);
    if (!command)
        return internal_error();
    if (args.missing(1))
        return no_argument("SG " + args[0]);
    // BALANCE has its own words, while OUT and GROUND share ON and OFF. The spans give both
    // branches one type, as the arrays differ in length.
    const auto word = lookup_word(args[1], args[0] == "BALANCE" ? std::span<const WordRow<const char*>>(BALANCES)
                                                                : std::span<const WordRow<const char*>>(ON_OFF));
    if (!word)
        return illegal_argument("Sg " + args[0], args[1]);
    std::string argument = *word;
    // The generator output is switched on by naming it: OUT ON sends "OUTPUTGEN A" for "aps1" and
    // "OUTPUTGEN B" for "aps1b". OUT OFF sends "OUTPUTGEN OFF" for both.
    if (args[0] == "OUT" && argument == "ON")
        argument = std::string(1, generator(call));
    return checked(inst_write(std::string(*command) + ' ' + argument));
}

int func(const Args& args, const DriverCall&)
{
    if (args.missing(1))
        return no_argument("SG FUNC");
    const auto w = lookup_word(args[1], FUNCS);
    if (!w)
        return illegal_argument("FUNC", args[1]);
    return checked(inst_write(*w));
}

int mode(const Args& args, const DriverCall&)
{
    if (args.missing(1))
        return no_argument("AA MODE");
    const auto w = lookup_word(args[1], MODES);
    if (!w)
        return illegal_argument("AA MODE", args[1]);
    return checked(inst_write(*w));
}

// The analyzer's reading once it has one; the reply's first character is
// not part of the number.
int send(const Args& args, const DriverCall& call)
{
    // The optional argument is the time limit in seconds; a missing, zero or negative one gives 5.
    long limit = args.missing(1) ? 0 : leading_long(args[1]);
    if (limit <= 0)
        limit = SEND_LIMIT_S;
    Clock& clock = station_clock();
    const Micros start = clock.now_us();
    for (;;) {
        std::string reply;
        if (query("RDYMEAS?", &reply) == -1)
            return -1;
        if (leading_long(reply) == 1)
            break;
        // The time is tested after a "not ready" answer, so the instrument is asked at least once
        // and a reading that is ready is taken even when late.
        if (clock.now_us() - start >= static_cast<Micros>(limit) * 1000000)
            return record_error("DRIVER ERROR->TIMEOUT OCCURED WHILE WAITING FOR AA READING");
        wait_ms(READY_POLL_MS);
    }
    std::string reading;
    if (query("MEASURE?", &reading) == -1)
        return -1;
    // The size test comes first because substr(1) throws on an empty reply. A reply "X1.25" gives
    // 1.25, and a single character gives no number.
    const std::optional<double> v =
        reading.size() > 1 ? leading_number(std::string_view(reading).substr(1)) : std::nullopt;
    if (!v) {
        // The reply is trimmed and cut to 40 characters to keep the message short.
        const std::string shown = trim(reading).substr(0, 40);
        return record_error("DRIVER ERROR-> AA READING <%s> IS NOT A NUMBER", shown.c_str());
    }
    *call.result = *v;
    return 0;
}

int reset(const Args&, const DriverCall&)
{
    InstState& s = inst_state();
    // The flag is set after both writes succeed, so a failed attempt is repeated at the next
    // reset. By IEEE 488.2, 255 enables all event bits and 32 lets their summary raise a service
    // request.
    if (!s.aps1_status_enabled) {
        if (inst_write("*ESE 255\n") == -1 || inst_write("*sre 32\n") == -1)
            return -1;
        s.aps1_status_enabled = true;
    }
    for (const char* text : RESET_SETTINGS) {
        if (inst_write(text) == -1)
            return -1;
        wait_seconds(SETTLE_S);
    }
    // *OPC asks the instrument to set the operation complete bit once its pending work is done;
    // the check below looks for that bit.
    if (inst_write("*OPC\n") == -1)
        return -1;
    const int esr = error_check(true);
    // Status 1 is success and 33 is a refused setting. Status 0 passes this test and fails the
    // next, as the instrument never reported completion.
    if (esr == -1 || (esr & ~ESR_OPC) != 0)
        return -1;  // what the instrument refused is recorded
    if ((esr & ESR_OPC) == 0)
        return record_error("DRIVER ERROR->System 1 Analyzer failed to reset");
    return 0;
}

// These words are listed so that they fail with a message of their own.
int not_supported(const Args& args, const DriverCall&)
{
    return record_error("DRIVER ERROR-> %s COMMAND NOT SUPPORTED BY Audio Analyzer", args[0].c_str());
}

// A word tied to value needs a row in VALUES, and one tied to keyword needs a row in
// KEYWORD_COMMANDS; otherwise its handler reports an internal error.
constexpr CommandRow COMMANDS[] = {
    {"FREQ", value},
    {"VOLTS", value},
    {"VPP", value},
    {"VRMS", value},
    {"DBM", value},
    {"SOURCE", value},
    {"FUNC", func},
    {"BALANCE", keyword},
    {"OUT", keyword},
    {"GROUND", keyword},
    {"MODE", mode},
    {"SEND", send},
    {"RESET", reset},
    {"ACCURACY", not_supported},
    {"ATTEN", not_supported},
    {"SWEEP", not_supported},
    {"PATH", not_supported},
    {"NATIVE", native_command},
    {"", nullptr},
};
static_assert(ends_with_empty_row(COMMANDS));

}  // namespace

int sg_aps1(const DriverCall& call, const char* command)
{
    trace_driver("aps1_mtr()");
    return drv_command(DISPLAY, command, COMMANDS, call) == 0 ? 0 : -1;
}

}  // namespace vrx::aps1
