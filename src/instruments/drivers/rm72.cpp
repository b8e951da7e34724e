/*
 * Drives a digital multimeter by turning DMM command words into its text commands and its replies
 * into numbers. Each call enters at rm72, which clears the result, polls the status byte and hands
 * COMMANDS to drv_command. The driver keeps no settings of its own: RANGE, RANGE? and ACCURACY ask
 * the meter for its function or range each time. Range codes 1 to 6 index the tables, while 0
 * means autorange and must be dealt with before any lookup. SEND turns the meter's service request
 * on, polls until a reading, an error or the time limit, and turns it off again.
 */
#include "instruments/drivers/rm72.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>

#include "core/trace.h"
#include "instruments/drivers/dmm_reading.h"
#include "instruments/inst_util.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx::rm72 {
namespace {

constexpr int STB_READING = 66;
constexpr int STB_OVER_RANGE = 102;
constexpr int STB_INTERNAL_ERROR = 98;
// ACCURACY also uses this as a limit and refuses any reading whose magnitude reaches it.
constexpr double OVER_RANGE_RESULT = 1.9e9;  // what an over-ranged reading leaves in the result
constexpr long SEND_SECONDS = 5;
constexpr double SEND_POLL_SECONDS = 0.055;
constexpr double RESET_SECONDS = 0.5;
// The highest digit accepted from the meter and the number of rows in the tables indexed by range
// code; the three have to change together.
constexpr int RANGE_CODE_MAX = 6;

// The values index RANGE_MAXIMUM, so the order here and the order there must stay the same.
enum Function : int { DCV, ACV, OHMS, DCA, ACA };

constexpr WordRow<int> FUNCTIONS[] = {
    {"DCV", DCV}, {"ACV", ACV}, {"OHMS", OHMS}, {"DCA", DCA}, {"ACA", ACA}, {"", 0},
};
// The largest value RANGE takes, by function.
constexpr double RANGE_MAXIMUM[] = {1000.0, 500.0, 2.0e7, 2.0, 2.0};

constexpr WordRow<const char*> TRIGGERS[] = {{"INT", "MODE RUN"}, {"EXT", "MODE TRIG"}, {"", nullptr}};

// Range codes by the value in the meter's own units: volts, kilohms, milliamps.
constexpr ThresholdRow RANGE_CODES[] = {{2000, 6}, {200, 5}, {20, 4}, {2, 3}, {0.2, 2}, {-1, 1}};
// The lookup depends on rows running from high to low. The last row, -1, lies below every
// magnitude, so zero also finds a code.
static_assert(descending(RANGE_CODES));

// The range that holds a reading, by the same units: the first row whose
// limit is above it; volts and amps have five ranges.
struct Holds {
    double below;
    int code;
};
// Scanned upwards, so the limits must rise. A value of 2000 or more matches no row and is left to
// the code that scans.
constexpr Holds RANGE_HOLDING[] = {{0.2, 1}, {2, 2}, {20, 3}, {200, 4}, {2000, 5}};

// The test current of each ohms range, codes 1-6.
constexpr double TEST_AMPS[] = {0.0002, 0.002, 0.02, 0.2, 2.0, 2.0};

// The data sheet's accuracy by range code 1-6: k1 x reading + k0 for DC
// and ohms, an offset (plus a slope by frequency) for AC.
struct Accuracy {
    double dcv_k1, dcv_k0, acv_offset, dca_k1, dca_k0, aca_offset, ohms_k1, ohms_k0;
};
// The constants apply to readings in volts, amperes and ohms, not in the kilohms and milliamps
// that choose the range. Row 6 repeats row 5 for volts and amps, which have five ranges; only its
// ohms figures differ.
constexpr Accuracy ACCURACY_BY_RANGE[] = {
    {0.0005, 0.00003, 0.0001, 0.001, 2e-8, 1e-7, 0.0005, 0.04},
    {0.0005, 0.0002, 0.001, 0.001, 2e-7, 1e-6, 0.0005, 0.2},
    {0.0005, 0.003, 0.01, 0.001, 2e-6, 1e-5, 0.0005, 4.0},
    {0.0005, 0.02, 0.1, 0.001, 2e-5, 1e-4, 0.0005, 20.0},
    {0.0005, 0.2, 0.25, 0.001, 2e-4, 1e-3, 0.001, 400.0},
    {0.0005, 0.2, 0.25, 0.001, 2e-4, 1e-3, 0.001, 2000.0},
};
// Codes are used as code - 1, so a table shorter than the highest code would be read past its end.
static_assert(std::size(ACCURACY_BY_RANGE) == RANGE_CODE_MAX && std::size(TEST_AMPS) == RANGE_CODE_MAX);

// The AC slope (a) by frequency band.
constexpr BandRow ACV_BANDS[] = {
    {20, 100, 0.008, 0}, {100, 10000, 0.003, 0}, {10000, 20000, 0.006, 0}, {20000, 50000, 0.01, 0}, {-1, 0, 0, 0},
};
// A low limit of -1 ends the scan. The current bands stop at 10 kHz, while the voltage bands go on
// to 50 kHz.
constexpr BandRow ACA_BANDS[] = {{20, 100, 0.008, 0}, {100, 10000, 0.003, 0}, {-1, 0, 0, 0}};

// Volts and amps take ACCURACY alike: DC or AC, and for AC a frequency.
struct AcDc {
    const char* units;  // "VOLTS"
    Function dc, ac;
    // Pointers to members name the columns of Accuracy to use, so that accuracy_acdc can serve
    // volts and amps with the same code.
    double Accuracy::*dc_k1;
    double Accuracy::*dc_k0;
    double Accuracy::*ac_offset;
    const BandRow* bands;
    const char* unit_message;  // the frequency without HZ
    const char* band_message;  // a frequency out of the bands
};
constexpr AcDc VOLTS{"VOLTS", DCV, ACV, &Accuracy::dcv_k1, &Accuracy::dcv_k0, &Accuracy::acv_offset, ACV_BANDS,
                     "DRIVER ERROR-> MISSING UNIT <HERTZ> FOR DM ACCURACY VOLT(S)",
                     "DRIVER ERROR-> DM ACCURACY ACV FREQUENCY OUT OF RANGE"};
constexpr AcDc AMPS{"AMPS", DCA, ACA, &Accuracy::dca_k1, &Accuracy::dca_k0, &Accuracy::aca_offset, ACA_BANDS,
                    "DRIVER ERROR-> MISSING UNIT <HERTZ> FOR DM ACCURACY AMP(S)",
                    "DRIVER ERROR-> DM ACCURACY ACA FREQUENCY OUT OF RANGE"};

enum AccuracyUnits : int { UNITS_VOLTS, UNITS_AMPS, UNITS_OHMS };
constexpr WordRow<int> ACCURACY_UNITS[] = {
    {"VOLT", UNITS_VOLTS}, {"VOLTS", UNITS_VOLTS}, {"AMP", UNITS_AMPS},
    {"AMPS", UNITS_AMPS},  {"OHM", UNITS_OHMS},    {"OHMS", UNITS_OHMS}, {"", 0},
};

// A value in the meter's own units (volts, kilohms, milliamps).
double own_units(Function f, double value)
{
    // Scaling lets one set of thresholds serve every function: 1500 ohms becomes 1.5 and 0.05 A
    // becomes 50.
    if (f == OHMS)
        return value / 1000.0;
    if (f == DCA || f == ACA)
        return value * 1000.0;
    return value;
}

// The code comes from the highest threshold below the magnitude. 5 V is above 2 but not above 20,
// giving code 3; 1500 ohms is 1.5, giving code 2. The -1 row guarantees a match for any real
// magnitude, which is why the answer is dereferenced unchecked.
int range_code(Function f, double value) { return *lookup_below(own_units(f, std::fabs(value)), RANGE_CODES); }

// The word after `key` in a reply, up to a blank or ';'; nothing when the
// reply does not hold the key.
std::optional<std::string> word_after(const std::string& reply, std::string_view key)
{
    const std::size_t at = reply.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    // Blanks after the key are skipped, so a key works with or without its own trailing blank. A
    // ';' directly after them yields an empty word, not nothing.
    const std::size_t from = reply.find_first_not_of(' ', at + key.size());
    if (from == std::string::npos)
        return std::nullopt;
    const std::size_t to = reply.find_first_of(" ;\r\n", from);
    return reply.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The meter's function as "func?" answers it ("FUNC DCV", the rest after a ';').
int ask_function(Function* f)
{
    std::string reply;
    if (inst_query("func?", &reply) == -1)
        return -1;
    // Comparing from position 0 is valid for a short or even empty reply, which then simply
    // differs.
    if (reply.compare(0, 4, "FUNC") != 0)
        return dmm_unexpected();
    const auto word = word_after(reply, "FUNC");
    const auto found = word ? lookup_word(*word, FUNCTIONS) : std::nullopt;
    if (!found)
        return dmm_unexpected();
    *f = static_cast<Function>(*found);
    return 0;
}

// The range code "range?" answers, 0 for autorange.
int ask_range(int* code)
{
    std::string reply;
    if (inst_query("range?", &reply) == -1)
        return -1;
    const auto word = reply.compare(0, 5, "RANGE") == 0 ? word_after(reply, "RANGE") : std::nullopt;
    // The emptiness test has to come before the first character is read. Only that character is
    // used, and it must be 0 to 6.
    if (!word || word->empty() || (*word)[0] < '0' || (*word)[0] > '0' + RANGE_CODE_MAX)
        return record_error("DRIVER ERROR-> UNEXPECTED RESPONSE FROM DMM's RANGE QUERY");
    *code = (*word)[0] - '0';
    return 0;
}

int reset(const Args&, const DriverCall&)
{
    if (inst_write("INIT") == -1)
        return -1;
    // Gives the meter half a second after INIT before the next command can reach it.
    wait_seconds(RESET_SECONDS);
    return 0;
}

int mode(const Args& a, const DriverCall&)
{
    if (a.missing(1))
        return no_argument("DMM 'MODE'");
    if (!lookup_word(a[1], FUNCTIONS))
        return illegal_argument("DM 'MODE'", a[1]);
    // The meter's own function names are the table's words, so the checked argument can be sent as
    // it is.
    return inst_write("FUNC " + a[1]);
}

int range(const Args& a, const DriverCall&)
{
    if (a.missing(1))
        return no_argument("DMM 'RANGE'");
    if (a[1] == "AUTO")
        return inst_write("RANGE 0");
    const auto v = leading_number(a[1]);
    if (!v)
        return illegal_argument("DM 'RANGE'", a[1]);
    // A numeric range needs its function as a second word, because the same number means a
    // different code in volts, ohms or amps.
    if (a.missing(2)) {
        const std::string what = "DMM 'RANGE " + a[1].substr(0, 20) + "'";
        return no_argument(what.c_str());
    }
    Function meter = DCV;
    if (ask_function(&meter) == -1)
        return -1;
    const auto f = lookup_word(a[2], FUNCTIONS);
    // The function named must be the one the meter is in now; RANGE does not switch functions. An
    // unknown word ends in the same error.
    if (!f || *f != meter)
        return record_error("DRIVER ERROR-> DMM MODE SETTING DOES NOT MATCH WITH 'DMM RANGE %s %s'.", a[1].c_str(),
                            a[2].c_str());
    // The limit is on the magnitude and is inclusive: 500 passes for ACV and 700 is refused,
    // though 700 passes for DCV.
    if (std::fabs(*v) > RANGE_MAXIMUM[meter])
        return record_error("DRIVER ERROR-> OVER_RANGE VALUE '%s' IS GIVEN FOR 'DMM RANGE'.", a[1].c_str());
    // "RANGE 5 DCV" goes out as "RANGE 3".
    return inst_write("RANGE " + std::to_string(range_code(meter, *v)));
}

int range_query(const Args&, const DriverCall& call)
{
    int code = 0;
    if (ask_range(&code) == -1)
        return -1;
    // Code 0 names no fixed range, and the formula below would turn it into a false full scale of
    // 0.02.
    if (code == 0)
        return record_error("DRIVER ERROR-> CAN'T RETURN RANGE, DMM IS IN AUTO RANGE");
    Function f = DCV;
    if (ask_function(&f) == -1)
        return -1;
    // Full scale in the meter's own units, ten times larger per code: code 1 gives 0.2 and code 3
    // gives 20.
    double full_scale = 0.02 * std::pow(10.0, code);
    // Volts and amps end below or at the formula's value: code 5 is 1000 V DC, 500 V AC or 2000
    // mA. Ohms keeps the formula, so its code 6 is 20000 kilohms.
    if (code >= 5 && f != OHMS)
        full_scale = f == DCV ? 1000.0 : f == ACV ? 500.0 : 2000.0;
    // Back from kilohms and milliamps to ohms and amperes: 20000 becomes 2e7 ohms, 2000 becomes 2
    // A.
    if (f == OHMS)
        full_scale *= 1000.0;
    else if (f == DCA || f == ACA)
        full_scale /= 1000.0;
    *call.result = full_scale;
    return 0;
}

int test_amps(const Args& a, const DriverCall& call)
{
    int code = 0;
    // With a resistance given, the code is the one RANGE would choose for it and the meter is not
    // asked; without one, the meter's present range is used.
    if (!a.missing(1)) {
        const auto v = leading_number(a[1]);
        if (!v)
            return illegal_argument("DM 'TESTAMPS?'", a[1]);
        code = range_code(OHMS, *v);
    } else {
        if (ask_range(&code) == -1)
            return -1;
        // Code 0 must stop here, since the lookup below would read before the table's start.
        if (code == 0)
            return record_error("DRIVER ERROR-> CAN'T RETURN CURRENT, DMM IS IN AUTO RANGE");
    }
    *call.result = TEST_AMPS[code - 1];
    return 0;
}

int trig(const Args& a, const DriverCall&)
{
    if (a.missing(1))
        return no_argument("DMM 'TRIG'");
    const auto text = lookup_word(a[1], TRIGGERS);
    if (!text)
        return illegal_argument("DM 'TRIG'", a[1]);
    return inst_write(*text);
}

int autozero(const Args&, const DriverCall&)
{
    return record_error("DRIVER ERROR-> AUTO ZERO COMMAND IS NOT SUPPORTED BY CVL RM72.");
}

// The meter's service request goes off again on every way out.
int opc_off_after(int rc)
{
    (void)inst_write("OPC OFF");
    // The outcome of the OPC OFF write is dropped on purpose, so the caller gets the error that
    // ended the reading and not a later one.
    return rc;
}

int send(const Args& a, const DriverCall& call)
{
    const long seconds = reading_seconds(a[1], SEND_SECONDS);
    // The service request is enabled in the same message as the trigger, ahead of it. Even a
    // failed write goes through OPC OFF, as part of it may have arrived.
    if (inst_write("OPC ON;SEND") == -1)
        return opc_off_after(-1);
    Clock& clock = station_clock();
    const Micros start = clock.now_us();
    for (;;) {
        // Waiting before each poll keeps the loop from flooding the bus; a status other than those
        // tested below just leads to another round.
        wait_seconds(SEND_POLL_SECONDS);
        const int stb = g_wait(0);
        if (stb < 0)
            return opc_off_after(-1);
        // An over-range returns as a failure, yet the result is set to 1.9e9 so that it can be
        // told from other failures.
        if (stb == STB_OVER_RANGE) {
            (void)record_error("DRIVER ERROR-> %s OVER RANGED", "DMM");
            *call.result = OVER_RANGE_RESULT;
            return opc_off_after(-1);
        }
        if (stb == STB_INTERNAL_ERROR)
            return opc_off_after(record_error("DRIVER ERROR-> %s HAS INTERNAL ERROR", "DMM"));
        if (stb == STB_READING) {
            std::string reply;
            if (inst_read(&reply) == -1)
                return opc_off_after(-1);
            const auto value = leading_number(reply);
            if (!value)
                return opc_off_after(dmm_unexpected());
            *call.result = *value;
            // On success the write's own return value is passed on, so a failure to switch the
            // request off fails SEND although the reading is already stored.
            return inst_write("OPC OFF");
        }
        // Checked after the poll, so the status is looked at once even with a limit of zero. The
        // cast comes first so that the multiplication is done in Micros and not in long.
        if (clock.now_us() - start >= static_cast<Micros>(seconds) * 1000000)
            return opc_off_after(record_error("DRIVER ERROR-> TIMEOUT OCCURED WHILE WAITING FOR DMM READING"));
    }
}

// The frequency of "1000HZ" (also "1E3HERTZ"); nothing without its unit.
std::optional<double> hertz(const std::string& word)
{
    std::size_t used = 0;
    const auto v = leading_number(word, &used);
    // used is where the number ended: for "1000HZ" it is 4 and the unit is "HZ". The min keeps
    // substr from throwing if it lies past the end. A bare "1000" leaves an empty unit and is
    // refused.
    const std::string_view unit = std::string_view(word).substr(std::min(used, word.size()));
    if (!v || (unit != "HZ" && unit != "HERTZ"))
        return std::nullopt;
    return v;
}

int accuracy_acdc(const AcDc& kind, const Args& a, Function f, int code, double r, double* out)
{
    // The code must already be 1 to 6; accuracy replaces an autorange 0 before calling.
    const Accuracy& row = ACCURACY_BY_RANGE[code - 1];
    char what[48];
    if (a.missing(2)) {
        std::snprintf(what, sizeof what, "DM ACCURACY %s <AC/DC>", kind.units);
        return no_argument(what);
    }
    const bool dc = a[2] == "DC";
    if (!dc && a[2] != "AC") {
        std::snprintf(what, sizeof what, "DM ACCURACY %s", kind.units);
        return illegal_argument(what, a[2]);
    }
    // The meter's function has to match both the unit and the DC or AC asked for, since the
    // constants belong to that function.
    if (f != (dc ? kind.dc : kind.ac)) {
        std::snprintf(what, sizeof what, "%s %s", kind.units, dc ? "DC" : "AC");
        return record_error("DRIVER ERROR-> %s INAPPROPRIATE ACCURACY UNITS %s SPECIFIED", "DM ACCURACY", what);
    }
    // DC is k1 x reading + k0. For 5 V on code 3 that is 0.0005 x 5 + 0.003 = 0.0055 V.
    if (dc) {
        *out = row.*kind.dc_k1 * r + row.*kind.dc_k0;
        return 0;
    }
    if (a.missing(3)) {
        std::snprintf(what, sizeof what, "DM ACCURACY %s AC <FREQ>", kind.units);
        return no_argument(what);
    }
    const auto hz = hertz(a[3]);
    if (!hz)
        return record_error("%s", kind.unit_message);
    for (const BandRow* b = kind.bands; b->low != -1.0; ++b) {
        // Each band includes its low end and not its high end, so 100 Hz takes the slope 0.003,
        // not 0.008. With 5 V AC on code 3 at 1 kHz the result is 0.01 + 0.003 x 5 = 0.025 V.
        if (b->low <= *hz && *hz < b->high) {
            *out = row.*kind.ac_offset + b->a * r;
            return 0;
        }
    }
    return record_error("%s", kind.band_message);
}

int accuracy(const Args& a, const DriverCall& call)
{
    if (a.missing(1))
        return no_argument("DM ACCURACY <UNITS>");
    std::string set, data;
    if (inst_query("SET?", &set) == -1)
        return -1;
    const auto func = word_after(set, "FUNC ");
    const auto range_word = word_after(set, "RANGE ");
    const auto f = func ? lookup_word(*func, FUNCTIONS) : std::nullopt;
    const auto range_number = range_word ? leading_number(*range_word) : std::nullopt;
    // A range the meter cannot have is no accuracy at all, never a row
    // beyond the table.
    if (!f || !range_number || *range_number < 0 || *range_number > RANGE_CODE_MAX ||
        *range_number != std::floor(*range_number))
        return record_error("DRIVER ERROR-> %s HAS INTERNAL ERROR", "DM ACCURACY");
    // The reading is fetched only once the function and range have proved usable.
    if (inst_query("DATA?", &data) == -1)
        return -1;
    // Skips any text ahead of the number by starting at the first sign, digit or point.
    const std::size_t digits = data.find_first_of("-+0123456789.");
    const auto reading = digits == std::string::npos ? std::nullopt : leading_number(data.substr(digits));
    if (!reading)
        return dmm_unexpected();
    // The accuracy of an overloaded reading is no number to judge a step by.
    if (std::fabs(*reading) >= OVER_RANGE_RESULT)
        return record_error("DRIVER ERROR-> %s OVER RANGED", "DMM");
    const Function fn = static_cast<Function>(*f);
    const double r = std::fabs(*reading);
    int code = static_cast<int>(*range_number);
    // In autorange the meter gives no code, so it is worked out from the reading: 25 V is below
    // 200 but not below 20, giving code 4.
    if (code == 0) {
        // The code kept when no row holds the reading: 5000 kilohms is on ohms range 6. Volts and
        // amps are brought back to 5 afterwards.
        code = RANGE_CODE_MAX;
        for (const Holds& h : RANGE_HOLDING) {
            if (own_units(fn, r) < h.below) {
                code = h.code;
                break;
            }
        }
        if (fn != OHMS && code > 5)
            code = 5;
    }
    const auto units = lookup_word(a[1], ACCURACY_UNITS);
    if (!units)
        return illegal_argument("DM ACCURACY", a[1]);
    switch (*units) {
    case UNITS_VOLTS:
        return accuracy_acdc(VOLTS, a, fn, code, r, call.result);
    case UNITS_AMPS:
        return accuracy_acdc(AMPS, a, fn, code, r, call.result);
    // The lookup yields only the three unit values, so this branch is ohms. 1500 ohms on code 2
    // gives 0.0005 x 1500 + 0.2 = 0.95 ohm.
    default:
        if (fn != OHMS)
            return record_error("DRIVER ERROR-> %s INAPPROPRIATE ACCURACY UNITS %s SPECIFIED", "DM ACCURACY",
                                "OHMS");
        *call.result = ACCURACY_BY_RANGE[code - 1].ohms_k1 * r + ACCURACY_BY_RANGE[code - 1].ohms_k0;
        return 0;
    }
}

constexpr CommandRow COMMANDS[] = {
    {"ACCURACY", accuracy}, {"AUTO", autozero}, {"AUTOZERO", autozero}, {"MODE", mode},
    {"RANGE", range},       {"RANGE?", range_query}, {"RESET", reset}, {"SEND", send},
    {"TESTAMPS?", test_amps}, {"TRIG", trig}, {"NATIVE", native_command}, {"", nullptr},
};
static_assert(ends_with_empty_row(COMMANDS));

}  // namespace

int rm72(const DriverCall& call, const char* command)
{
    trace_driver("rm72()");
    *call.result = 0.0;
    const int stb = g_wait(0);
    if (stb < 0)
        return -1;
    // Only the internal error stops a command here. A status left by an earlier reading or
    // over-range does not block the next one.
    if (stb == STB_INTERNAL_ERROR)
        return record_error("DRIVER ERROR-> %s HAS INTERNAL ERROR", "CVL RM72");
    return drv_command(DISPLAY, command, COMMANDS, call);
}

}  // namespace vrx::rm72
