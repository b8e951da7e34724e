/*
 * Lets a calibration run when its signal source or routing is partly or wholly worked by hand.
 * chooseSourceMode() picks a mode that is kept in the shared ManualSourceState, and the routing
 * and generator calls branch on it, going straight to the instrument drivers when nothing is
 * manual. For hand-set generators, connectGenerator() makes the connection and remembers it;
 * sgOperation() then prompts the operator, has the DUT measure the signal and repeats the prompt
 * with the reading until it is within tolerance or the tries run out. The mode must therefore be
 * chosen first and the connection made before a level is asked for.
 */
#include "procedures/mansrc.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "instruments/inst_config.h"
#include "platform/error.h"
#include "procedures/proc_state.h"
#include "routing/os_route.h"
#include "sim/station/station.h"
#include "steps/cmdlist.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"
#include "steps/tmode.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

ManualSourceState& state() { return proc_state().manual; }

const char* generator_route(HandGenerator g) { return g == GEN_RS41 ? "RS41" : "RS31"; }

// The format must contain exactly one conversion for a double; text beyond 95 characters is cut
// off.
std::string format(const char* fmt, double v)
{
    char text[96];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

// As format(), but for a single int conversion.
std::string format_int(const char* fmt, int v)
{
    char text[96];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

// A box the operator confirms with RETURN; on the simulated station its
// operator then does what it says. With nobody to answer, the guidance
// ends instead of waiting for ever.
int operator_box(const Lines& lines)
{
    sim::Station* station = sim::current_station();
    if (!station && no_operator())
        return record_error("VEXA ERROR-> NO OPERATOR TO SET THE SOURCE");
    show_lines_wait(lines);
    if (station && station->sim_operator().carry_out(lines) == -1)
        return -1;
    return 0;
}

// Reduces DutWrite()'s result to -1 or 0, so commands can be chained with || and the chain stops
// at the first failure.
int send(const std::string& command) { return DutWrite(command.c_str()) == -1 ? -1 : 0; }

// The wanted amplitude and the time per division of a generator check.
struct Wanted {
    // Peak-to-peak volts: the cursors are placed at plus and minus half of it.
    double amplitude = 0.0;
    // Stays 0 until the reference or the command's FREQ supplies it.
    double hz = 0.0;
    // The same amplitude in screen divisions, for the operator's prompt.
    int divisions = 0;
};

// The range-button line of the rs41 for a frequency, shortened once asked.
std::string rs41_range_line(double hz)
{
    ManualSourceState& s = state();
    // At most one of the two flags is set, so a change of range brings back the full PUSH
    // instruction, while staying in the range gives the shorter reminder.
    if (hz >= RS41_HIGH_RANGE_HZ) {
        const bool asked = s.rs41_high_asked;
        s.rs41_high_asked = true;
        s.rs41_low_asked = false;
        return asked ? "WITH RS41 HIGH RANGE BUTTON pushed IN" : "PUSH:   RS41 HIGH RANGE BUTTON IN";
    }
    const bool asked = s.rs41_low_asked;
    s.rs41_low_asked = true;
    s.rs41_high_asked = false;
    return asked ? "WITH RS41 LOW RANGE BUTTON pushed IN" : "PUSH:   RS41 LOW RANGE BUTTON IN";
}

// Waits a second for the operator's adjustment to settle, measures both values on the channel, and
// leaves the DUT acquiring continuously for the next adjustment.
int read_amplitude_and_frequency(const std::string& channel, double* amplitude, double* hz)
{
    delay(1000);
    if (readDutSeq("AMPLITUDE", amplitude, channel.c_str(), 0, 20) == -1 ||
        readDutImmed("FREQUENCY", hz, channel.c_str(), 0) == -1)
        return -1;
    return send(":ACQUIRE:STOPAFTER RUNSTOP") == -1 || send(":ACQUIRE:STATE RUN") == -1 ? -1 : 0;
}

// Expects the prompt to have been shown once already. It measures up to MANUAL_TRIES times,
// showing the prompt again with the reading after each miss but the last.
int check_level(const std::string& channel, const Lines& prompt, const Wanted& w, double tolerance)
{
    for (int attempt = 1;; ++attempt) {
        double a = 0.0, f = 0.0;
        if (read_amplitude_and_frequency(channel, &a, &f) == -1)
            return -1;
        // The frequency limit is fixed at 5 percent, while the amplitude limit is the caller's.
        // For 10 MHz and 0.6 V at a tolerance of 0.02, the readings must lie strictly within 9.5
        // to 10.5 MHz and 0.588 to 0.612 V.
        if (std::fabs(f - w.hz) < 0.05 * w.hz && std::fabs(a - w.amplitude) < tolerance * w.amplitude) {
            clear_work();
            return send(":CURSOR:FUNCTION OFF");
        }
        if (attempt == MANUAL_TRIES)
            break;
        char seen[96];
        // Readings up to 0.1 V are shown in millivolts, as one decimal of a volt would hide them:
        // 0.05 V appears as 50.0 mV.
        if (a > 0.1)
            std::snprintf(seen, sizeof seen, "%s:  Amplitude is %.1lf V   Frequency is %.3lf MHz", channel.c_str(), a,
                          f / 1e6);
        else
            std::snprintf(seen, sizeof seen, "%s:  Amplitude is %.1lf mV   Frequency is %.3lf MHz", channel.c_str(),
                          a / 0.001, f / 1e6);
        // Each retry starts from the original prompt, so only the newest reading is shown and old
        // ones do not pile up.
        Lines again = prompt;
        again.push_back(" ");
        again.push_back(seen);
        if (operator_box(again) == -1)
            return -1;
    }
    (void)testError("sgManCheck", "CANNOT SETUP SIGNAL CORRECTLY");
    return -1;
}

// Works like check_level() with the amplitude left out, and here the caller's tolerance applies to
// the frequency.
int check_frequency(const std::string& channel, const Lines& prompt, double hz, double tolerance)
{
    for (int attempt = 1;; ++attempt) {
        double f = 0.0;
        if (readDutSeq("FREQUENCY", &f, channel.c_str(), 0, 20) == -1 || send(":ACQUIRE:STOPAFTER RUNSTOP") == -1 ||
            send(":ACQUIRE:STATE RUN") == -1)
            return -1;
        if (std::fabs(f - hz) < tolerance * hz) {
            clear_work();
            return send(":CURSOR:FUNCTION OFF");
        }
        if (attempt == MANUAL_TRIES)
            break;
        char seen[96];
        // A reading this large stands for a failed measurement, so the operator is told that no
        // period was found instead of being shown a meaningless number.
        if (f > 3000000000000.0)
            std::snprintf(seen, sizeof seen, "NO PERIOD FOUND");
        else
            std::snprintf(seen, sizeof seen, "%s:  Frequency is %.2lf MHz", channel.c_str(), f / 1e6);
        Lines again = prompt;
        again.push_back(" ");
        again.push_back(seen);
        if (operator_box(again) == -1)
            return -1;
    }
    (void)testError("sgManCheck", "CANNOT SETUP FREQUENCY CORRECTLY");
    return -1;
}

}  // namespace

// Without mode letter 'm' the source stays automatic. With it, the Sg or Ps instrument found
// decides: a programmable one is driven by program with hand-made routes, any other is set by hand
// too.
int chooseSourceMode(int kind)
{
    ManualSourceState& s = state();
    // Set before the lookups, so a failed lookup leaves the automatic mode and not the one of an
    // earlier test.
    s.mode = SOURCE_AUTOMATIC;
    if (!tmode_has('m'))
        return 0;
    FoundInstrument found;
    if (kind == SOURCE_GENERATOR) {
        if (find_instrument("Sg", 1, &found) == -1)
            return -1;
        s.source = found.programmable ? "RS72" : "";
        s.mode = found.programmable ? SOURCE_RS72_HAND_ROUTES : SOURCE_HAND_GENERATORS;
    } else {
        // Every kind other than SOURCE_GENERATOR is handled as the supply.
        if (find_instrument("Ps", 1, &found) == -1)
            return -1;
        s.source = "RV81";
        s.mode = found.programmable ? SOURCE_RV81_HAND_ROUTES : SOURCE_HAND_RV81;
    }
    return 0;
}

std::int16_t manual_source_mode() { return state().mode; }

// True only where the operator sets the source's values; the two modes with hand routes alone give
// false.
bool source_set_by_hand()
{
    const std::int16_t m = state().mode;
    return m == SOURCE_HAND_GENERATORS || m == SOURCE_HAND_RV81;
}

// The limit itself belongs to the RS41.
HandGenerator generator_for(double hz) { return hz >= RS41_FROM_HZ ? GEN_RS41 : GEN_RS31; }

// Makes a connection according to the mode; null names count as empty. In automatic mode it routes
// nothing and reports success, which is why connectGenerator() handles that mode itself.
int manRoute(const char* label, const char* second, double hz)
{
    ManualSourceState& s = state();
    const std::string l = label ? label : "";
    const std::string l2 = second ? second : "";
    switch (s.mode) {
    case SOURCE_RS72_HAND_ROUTES: {
        // The work area is cleared only when the label changes, so repeated steps on one channel
        // keep what is displayed.
        if (l != s.last_label) {
            clear_work();
            s.last_label = l;
        }
        // The optional second name is joined by an underscore: CH1 and CH2 give "CLOSE
        // RS72:CH1_CH2".
        const std::string command = "CLOSE " + s.source + ":" + l + (l2.empty() ? "" : "_" + l2);
        return route(command.c_str());
    }
    case SOURCE_HAND_RV81:
    case SOURCE_RV81_HAND_ROUTES: {
        clear_work();
        const std::string command = "CLOSE " + s.source + ":" + l;
        return route(command.c_str());
    }
    case SOURCE_HAND_GENERATORS:
        // Only this mode uses the frequency, to decide which of the two generators to connect.
        return manGenRoute(generator_for(hz), label, second);
    default:
        return 0;
    }
}

// Connects the given generator and remembers it. The label must be a DUT channel name, because its
// V/div setting is read to choose the attenuators.
int manGenRoute(HandGenerator g, const char* label, const char* second)
{
    ManualSourceState& s = state();
    const std::string l = label ? label : "";
    const std::string l2 = second ? second : "";
    // A repeat needs the label, the second name and the generator all unchanged; only then is the
    // route closed without a RESET first.
    const bool same = l == s.last_label && l2 == s.last_second && g == s.last_generator;
    double volts_per_div = 0.0;
    if (readDutNum((l + ":VOLTS?").c_str(), &volts_per_div) == -1)
        return -1;
    if (g == GEN_RS41) {
        // For example, 5 mV/div asks for two attenuators, 50 mV/div for one, and 0.1 V/div or more
        // for none.
        const char* note = volts_per_div < 0.01   ? "NOTE:  Attenuate RS41 Output Head with 2 10X ATTENUATORS"
                           : volts_per_div < 0.1 ? "NOTE:  Attenuate RS41 Output Head with 1 10X ATTENUATOR"
                                                 : "NOTE:  RS41 Output Head is used with NO Attenuators";
        if (operator_box({note}) == -1)
            return -1;
    }
    const std::string command = std::string(same ? "" : "RESET;") + "CLOSE " + generator_route(g) + ":" + l +
                                (l2.empty() ? "" : "_" + l2);
    if (route(command.c_str()) == -1)
        return -1;
    // Recorded only after the route succeeded, so a failed connection is not taken for the present
    // one on the next call.
    clear_work();
    s.last_label = l;
    s.last_second = l2;
    s.last_generator = g;
    return 0;
}

// Sets the DUT up to display the wanted signal, prompts the operator and checks the result. It
// changes the time scale and, for level checks, the averaging; sgOperation() puts both values back
// from what is saved here.
int sgManCheck(const char* command, HandGenerator g, const char* channel_name, int divisions, int kind,
               double tolerance)
{
    ManualSourceState& s = state();
    const std::string cmd = command ? command : "";
    // Must precede the commands below, which overwrite these settings.
    if (readDutNum(":HORIZONTAL:MAIN:SCALE?", &s.saved_time_per_div) == -1 ||
        readDutNum(":ACQUIRE:NUMAVG?", &s.saved_averages) == -1)
        return -1;
    // Keeps the first three characters, so a longer name that starts with CH1 is reduced to the
    // channel.
    const std::string channel = std::string(channel_name ? channel_name : "").substr(0, 3);
    double v = 0.0;
    if (readDutNum((":" + channel + ":VOLTS?").c_str(), &v) == -1)
        return -1;
    Wanted w;
    // From 1 V/div up the request is limited to 4 divisions. With 6 divisions asked for, 0.1 V/div
    // gives 0.6 V, while 2 V/div gives 4 divisions, or 8 V.
    w.divisions = v < 1.0 ? divisions : 4;
    w.amplitude = v < 1.0 ? divisions * v : 4.0 * v;
    if (send(":TRIGGER:MAIN:EDGE:SOURCE " + channel) == -1)
        return -1;
    const char* name = g == GEN_RS41 ? "RS41" : "RS31";
    Lines prompt;
    if (kind == CHECK_REFERENCE || kind == CHECK_LEVEL_AND_FREQUENCY) {
        // The bar cursors mark the target for the operator: 0.6 V puts them at 0.3 V and -0.3 V.
        if (send(":CURSOR:FUNCTION HBARS") == -1 ||
            send(format(":CURSOR:HBARS:POSITION1 %e", w.amplitude / 2.0)) == -1 ||
            send(format(":CURSOR:HBARS:POSITION2 %e", -w.amplitude / 2.0)) == -1 ||
            send(v < 0.01 ? ":ACQUIRE:NUMAVG 16" : ":ACQUIRE:NUMAVG 8") == -1 || send(":ACQUIRE:MODE AVERAGE") == -1 ||
            send(":TRIGGER:MAIN:MODE NORMAL; TYPE EDGE") == -1)
            return -1;
        // The reference frequency is fixed by the generator, so FREQ in the command is not read
        // here.
        if (kind == CHECK_REFERENCE) {
            if (g == GEN_RS41) {
                if (send(":HORIZONTAL:MAIN:SCALE 100e-9") == -1)
                    return -1;
                prompt.push_back("PUSH:   RS41 REF BUTTON IN for 6.0 MHz");
                w.hz = 6000000.0;
                // Pushing the REF button ends the earlier range choice, so the next RS41 prompt
                // must give the full range instruction again.
                s.rs41_high_asked = s.rs41_low_asked = false;
            } else {
                if (send(":HORIZONTAL:MAIN:SCALE 20e-6") == -1)
                    return -1;
                prompt.push_back("ADJUST: RS31 REF FREQUENCY for 0.050 MHz");
                w.hz = 50000.0;
            }
        } else {
            if (!command_value(cmd, "FREQ", &w.hz) || !(w.hz > 0.0))
                return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
            // Half a period per division, so two divisions show one cycle: 10 MHz gives 50 ns a
            // division.
            if (send(format(":HORIZONTAL:MAIN:SCALE %e", 1.0 / (w.hz * 2.0))) == -1)
                return -1;
            if (g == GEN_RS41) {
                prompt.push_back(rs41_range_line(w.hz));
                prompt.push_back(format("ADJUST: RS41 FREQUENCY for %.1lf MHz", w.hz / 1e6));
            } else {
                prompt.push_back(format("ADJUST: RS31 FREQUENCY for %.3lf MHz", w.hz / 1e6));
            }
        }
        prompt.push_back(format_int((std::string("ADJUST: ") + name + " AMPLITUDE for %d DIVS").c_str(), w.divisions));
        clear_work();
        if (operator_box(prompt) == -1)
            return -1;
        return check_level(channel, prompt, w, tolerance);
    }
    if (kind == CHECK_FREQUENCY) {
        // The frequency-only check sets no cursors or averaging and asks for no amplitude.
        if (!command_value(cmd, "FREQ", &w.hz) || !(w.hz > 0.0))
            return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
        if (send(format(":HORIZONTAL:MAIN:SCALE %e", 1.0 / (w.hz * 2.0))) == -1)
            return -1;
        if (g == GEN_RS41) {
            prompt.push_back(rs41_range_line(w.hz));
            prompt.push_back(format("ADJUST: RS41 FREQUENCY for %.1lf MHz", w.hz / 1e6));
        } else {
            prompt.push_back("SET:    RS31 FREQUENCY RANGE SWITCH");
            prompt.push_back(format("ADJUST: RS31 FREQUENCY for %.1lf MHz", w.hz / 1e6));
        }
        clear_work();
        if (operator_box(prompt) == -1)
            return -1;
        return check_frequency(channel, prompt, w.hz, tolerance);
    }
    // Any other kind asks nothing of the operator and only turns the cursors off.
    return send(":CURSOR:FUNCTION OFF");
}

// Has the operator set the voltage reference and compares the DUT's mean with it. A command
// containing RESET asks for 0 V and ends there, without measuring.
int psCvrCal(const char* command, const char* channel)
{
    const std::string cmd = command ? command : "";
    if (cmd.find("RESET") != std::string::npos)
        return operator_box({format("SET the Voltage Reference Output to %6.4lf Volts", 0.0)});
    double volts = 0.0;
    if (!command_value(cmd, "VOLTS", &volts))
        return record_error("DRIVER ERROR-> ILLEGAL ARGUMENT %.40s", cmd.c_str());
    // Acquisition must be running for the operator to see the trace move to the centre of the
    // screen.
    if (send(":ACQUIRE:STOPAFTER RUNSTOP") == -1 || send(":ACQUIRE:STATE RUN") == -1)
        return -1;
    const Lines prompt = {format("SET the Voltage Reference Output to %6.4lf Volts", volts), " ",
                          "The DUT Display should be at APPROXIMATELY Center Screen",
                          "      If NOT...Check Voltage Setting or Signal Path      "};
    for (int attempt = 1; attempt <= MANUAL_TRIES; ++attempt) {
        if (operator_box(prompt) == -1)
            return -1;
        double mean = 0.0;
        if (readDutSeq("MEAN", &mean, channel, 1, 20) == -1)
            return -1;
        // The limit scales with the requested voltage, and fabs keeps it positive for negative
        // ones. A miss repeats the same prompt without the reading.
        if (std::fabs(mean - volts) <= MANUAL_DC_TOLERANCE * std::fabs(volts)) {
            clear_work();
            return 0;
        }
    }
    (void)testError("psCvrCal", "CANNOT SETUP DC LEVEL CORRECTLY");
    return -1;
}

// Entry point for generator changes. Outside the hand generator mode the command goes to the Sg
// driver unchanged, and neither `change` nor `check` has any effect.
int sgOperation(const char* command, int change, const GeneratorCheck& check)
{
    ManualSourceState& s = state();
    const std::string cmd = command ? command : "";
    if (s.mode != SOURCE_HAND_GENERATORS)
        return Sg(cmd.c_str(), 1) == -1 ? -1 : 0;
    switch (change) {
    case GEN_NO_CHANGE:
        return 0;
    case GEN_OUTPUT_OFF:
        // A hand generator has no output switch that the DUT could trust: its
        // cable comes off, and the next connection puts it back.
        clear_work();
        show_line("Generator Signal is removed for NOISE Acquisition");
        if (route("RESET") == -1)
            return -1;
        // Forgetting the connection makes the next manGenRoute() start with a RESET, and the zero
        // generator tells the code below that nothing is connected.
        s.last_label.clear();
        s.last_second.clear();
        s.last_generator = 0;
        return 0;
    case GEN_REFERENCE:
    case GEN_LEVEL_AND_FREQUENCY:
    case GEN_FREQUENCY: break;
    default: return record_error("VEXA ERROR-> NO GENERATOR CHANGE %d", change);
    }
    double hz = 0.0;
    if (!command_value(cmd, "FREQ", &hz) || !(hz > 0.0))
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    // Crossing RS41_FROM_HZ in either direction swaps the generator, so the connection has to be
    // moved before the level can be checked.
    const HandGenerator g = generator_for(hz);
    // The other generator for this frequency: on the connection the last one had.
    if (s.last_generator != 0 && g != s.last_generator) {
        // Copied first because manGenRoute() assigns to the very strings these names come from.
        const std::string label = s.last_label, second = s.last_second;
        if (manGenRoute(g, label.c_str(), second.c_str()) == -1)
            return -1;
    }
    if (sgManCheck(cmd.c_str(), g, check.channel, check.divisions, change, check.tolerance) == -1)
        return -1;
    // Undoes the settings sgManCheck() changed; both saved values come from the call just made.
    if (send(format(":HORIZONTAL:MAIN:SCALE %e", s.saved_time_per_div)) == -1)
        return -1;
    // A saved count below 1 is not sent back.
    return s.saved_averages >= 1.0 ? send(format_int(":ACQUIRE:NUMAVG %d", static_cast<int>(s.saved_averages))) : 0;
}

// Doubles the channel's V/div during the adjustment. The check then computes its amplitude from
// the doubled scale: 6 divisions asked for at 10 mV/div become 6 x 20 mV = 120 mV, which is 12
// divisions once the scale is restored.
int sgOperationAtTwiceTheScale(const char* command, const GeneratorCheck& check)
{
    // This text becomes part of a printf format below, so the channel name must not contain a
    // percent sign.
    const std::string volts = std::string(check.channel) + ":VOLTS";
    double vdiv = 0.0;
    if (readDutNum((":" + volts + "?").c_str(), &vdiv) == -1 || send(format((volts + " %e").c_str(), 2.0 * vdiv)) == -1 ||
        sgOperation(command, GEN_LEVEL_AND_FREQUENCY, check) == -1)
        return -1;
    return send(format((volts + " %e").c_str(), vdiv));
}

// The automatic mode closes the route from SG_OUT itself, for example "CLOSE SG_OUT:CH1"; in the
// other modes manRoute() decides.
int connectGenerator(const char* label, const char* second, double hz)
{
    if (state().mode == SOURCE_AUTOMATIC) {
        const std::string l2 = second ? second : "";
        const std::string command = std::string("CLOSE SG_OUT:") + (label ? label : "") + (l2.empty() ? "" : "_" + l2);
        return route(command.c_str());
    }
    return manRoute(label, second, hz);
}

// Derives a pulse width from the frequency at which the operator sees the trigger just toggling:
// half the period, so 1 MHz gives 500 ns. *width is written only when a usable frequency was
// measured.
int manFindWidth(const char* restore, double* width)
{
    clear_work();
    show_lines_wait({"ADJUST FREQUENCY until TRIGGER INDICATOR TOGGLES between READY and TRIG'D"});
    show_line("NOW MEASURING FREQUENCY");
    // These settings replace the test's own for the measurement; the `restore` command list sent
    // afterwards has to bring those back.
    for (const char* c : {"CH1:VOLTS 0.1", ":TRIGGER:MAIN:TYPE EDGE", ":HORIZONTAL:RECORDLENGTH 1000",
                          ":HORIZONTAL:MAIN:SCALE 500.0e-9", ":ACQUIRE:MODE AVERAGE;NUMAVG 64"}) {
        if (send(c) == -1)
            return -1;
    }
    double f = 0.0;
    if (readDutSeq("FREQUENCY", &f, "CH1", 0, 20) == -1)
        return -1;
    // A frequency the DUT could not measure (9.9E37) gives no width.
    if (!(f > 0.0 && f < 1e15))
        return record_error("TESTERROR-> manFindWidth: NO FREQUENCY MEASURED ON CH1");
    *width = 1.0 / (f * 2.0);
    // Sent after the measurement, for the current channel, and before acquisition is set running
    // again.
    if (sendCmdList(restore, SCOPE_SECTION, step_state().current_channel) == -1)
        return -1;
    return send(":ACQUIRE:STOPAFTER RUNSTOP") == -1 || send(":ACQUIRE:STATE RUN") == -1 ? -1 : 0;
}

// Shows the notice and waits for it to be acknowledged. It returns nothing, so ending the
// calibration is up to the caller; a test name beyond 60 characters is cut.
void calFailedNotice(const char* test)
{
    char title[80];
    std::snprintf(title, sizeof title, "CAL FAILED -> %.60s", test ? test : "");
    const Lines lines = {title, " ", "It is recommended that the instrument be repaired before",
                         "continuing with the calibration.", " ", "Press <F2> to return to the main menu."};
    show_lines_wait(lines);
}

// Finds the number that follows a word, ignoring the command's case: "freq 10e6" with FREQ gives
// 1e7. The word itself must be passed in capitals, since only the command's letters are converted.
// *value is untouched when the result is false.
bool command_value(const std::string& command, const char* word, double* value)
{
    const std::string w = word;
    // Comparing the lengths by addition avoids an unsigned underflow when the command is shorter
    // than the word.
    for (std::size_t at = 0; at + w.size() <= command.size(); ++at) {
        bool match = true;
        for (std::size_t i = 0; i < w.size() && match; ++i)
            match = std::toupper(static_cast<unsigned char>(command[at + i])) == w[i];
        // The word itself, not the end of a longer one ("VOLTS" in "MVOLTS").
        if (!match || (at > 0 && std::isalpha(static_cast<unsigned char>(command[at - 1]))))
            continue;
        const char* start = command.c_str() + at + w.size();
        char* end = nullptr;
        const double v = std::strtod(start, &end);
        // The first whole-word match decides: if no finite number follows it, the search ends
        // there. "FREQUENCY 5" therefore fails for FREQ, because the text after the match starts
        // with letters.
        if (end == start || !std::isfinite(v))
            return false;
        *value = v;
        return true;
    }
    return false;
}

}  // namespace vrx
