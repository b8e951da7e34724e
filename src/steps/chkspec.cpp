/*
 * Judges the current step and writes its log line. checkspec works out the limits with
 * effective_limits, lets value_passes decide, builds the line with step_line_body and
 * step_result_line, and then either asks for a repeat or logs the final result. The repeat request
 * goes back to endstep through the pointer; the verdict stays in the shared step record, as do the
 * failure counts that endTest reads.
 */
#include "steps/chkspec.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "datalog/datalog.h"
#include "platform/error.h"
#include "steps/beginend.h"
#include "steps/resultsm.h"
#include "steps/tmode.h"
#include "ui/menu_init.h"

namespace vrx {
namespace {

constexpr std::size_t VALUE_TEXT_MAX = 23;
constexpr double EXPONENT_FORM_ABOVE = 1e7;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    // n leaves out the terminating null, hence the + 1. The first vsnprintf used up ap, so it is
    // started again.
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    return std::string(big.data(), static_cast<std::size_t>(n));
}

// The fields before the comment are split at ';': a ';' of the
// description or the unit would shift every field after it.
std::string field_text(const char* text)
{
    std::string out = text ? text : "";
    for (char& c : out) {
        if (c == ';')
            c = ':';
    }
    return out;
}

void limits_of(const double* tolerance, const double* absolute, double* low, double* high)
{
    // Two absolute limits of exactly 0.0 count as not given, so a range of 0 to 0 has to come from
    // the tolerances; one of the two may be 0.0.
    if (absolute[0] == 0.0 && absolute[1] == 0.0) {
        // fabs keeps low below high for a negative nominal: -10 with tolerances 0.1 and 0.2 gives
        // -11 to -8.
        const double nominal = tolerance[2];
        *low = nominal - tolerance[0] * std::fabs(nominal);
        *high = nominal + tolerance[1] * std::fabs(nominal);
    } else {
        *low = absolute[0];
        *high = absolute[1];
    }
}

}  // namespace

Limits effective_limits(const StepSpec& spec)
{
    Limits l;
    limits_of(spec.tolerance, spec.absolute, &l.low, &l.high);
    // The advertised limits by their own form: a block given as absolute
    // limits beside a spec given by tolerance still has its limits.
    if (spec.advertised) {
        l.advertised = true;
        limits_of(spec.advertised->tolerance, spec.advertised->absolute, &l.adv_low, &l.adv_high);
    }
    return l;
}

std::string value_text(double value, int precision)
{
    // The bound itself keeps the fixed form: at precision 2, 1e7 shows as 10000000.00 but 12345678
    // as 1.235e+07.
    const std::string text = value > EXPONENT_FORM_ABOVE || value < -EXPONENT_FORM_ABOVE
                                 ? format("%.3e", value)
                                 : format("%.*lf", precision, value);
    return text.substr(0, VALUE_TEXT_MAX);
}

bool value_passes(int cmp_def, double value, const Limits& l)
{
    if (cmp_def == 0)
        return true;
    // Without this test NaN would pass kinds 4 to 7, since NaN != 0.0 is true.
    if (std::isnan(value))
        return false;
    switch (cmp_def) {
    case 1: return l.low <= value && value <= l.high;
    case 2: return value <= l.high;
    case 3: return value >= l.low;
    default: return value != 0.0;
    }
}

std::string step_line_body(const StepRecord& step, const Limits& l, bool adv)
{
    const int p = step.precision;
    const std::string v = value_text(step.value, p);
    const std::string unit = field_text(step.spec ? step.spec->unit : nullptr);
    const std::string text = field_text(step.text);
    const char* comment = step.comment ? step.comment : "";
    const char* u = unit.c_str();
    const char* t = text.c_str();
    // Empty fields hold their place: the formats have eight semicolons each, or eleven with the
    // advertised limits. Kind 1 at precision 2 with 5 V, limits 4 to 6 and text Vout gives
    // ";5.00;V;4.00;;6.00;;Vout;" and then the comment. Kinds 4 to 7 leave the measured value out.
    switch (step.CMP_DEF) {
    case 0: return format(";%s;%s;;;;;%s;%s", v.c_str(), u, t, comment);
    case 1:
        return adv ? format(";%s;%s;%.*lf;;%.*lf;;%s;%.*lf;%.*lf;;%s", v.c_str(), u, p, l.low, p, l.high, t,
                            p, l.adv_low, p, l.adv_high, comment)
                   : format(";%s;%s;%.*lf;;%.*lf;;%s;%s", v.c_str(), u, p, l.low, p, l.high, t, comment);
    case 2:
        return adv ? format(";%s;%s;;;%.*lf;;%s;;%.*lf;;%s", v.c_str(), u, p, l.high, t, p, l.adv_high, comment)
                   : format(";%s;%s;;;%.*lf;;%s;%s", v.c_str(), u, p, l.high, t, comment);
    case 3:
        return adv ? format(";%s;%s;%.*lf;;;;%s;%.*lf;;;%s", v.c_str(), u, p, l.low, t, p, l.adv_low, comment)
                   : format(";%s;%s;%.*lf;;;;%s;%s", v.c_str(), u, p, l.low, t, comment);
    case 4: return format(";;;;;%.*lf;%s;%s;%s", p, l.high, u, t, comment);
    case 5: return format(";;;%.*lf;%s;;;%s;%s", p, l.low, u, t, comment);
    case 6: return format(";;;;;;;%s;%s", t, comment);
    case 7: return format(";;;%.*lf;%s;%.*lf;%s;%s;%s", p, l.low, u, p, l.high, u, t, comment);
    default: return {};
    }
}

std::string step_result_line(char status, int number, const std::string& body)
{
    return format("%c;%d", status, number) + body;
}

int checkspec(std::int16_t* repeat_request)
{
    StepRecord& step = current_step();
    StepsState& s = step_state();
    *repeat_request = 0;
    step.status = 'P';
    if (!step.spec)
        return record_error("TESTERROR-> (checkspec) NO STEP SPEC");
    const int kind = step.CMP_DEF;
    if (kind < 0 || kind >= CMP_KINDS)
        return record_error("TESTERROR-> (checkspec) CMP_DEF NOT DEFINED");
    const Limits limits = effective_limits(*step.spec);
    bool advertised = limits.advertised;
    if (!value_passes(kind, step.value, limits))
        step.status = 'F';
    const TmodeLetters tmode = tmode_letters();
    const bool repeats = tmode.has('r') && step.status == 'F';
    // While repeats are left the plain form is used, also when the operator then chooses to log
    // the step.
    if (kind == 0 || kind >= 4 || (repeats && s.step_repeat != 0))
        advertised = false;
    const std::string body = step_line_body(step, limits, advertised);
    const int number = step.spec->number;

    if (repeats && s.step_repeat != STEP_REPEAT_UNREAD && s.step_repeat != 0) {
        step.status = 'R';
        if (tmode.has('d'))
            add_result_row();
        // A positive count repeats unasked; a negative one asks each time.
        const bool again =
            s.step_repeat > 0 || choice_box("Step Failed...", {"Repeat Step", "Log Step"}) == 0;
        // A repeat returns before the failure is counted, so a step that fails twice and then
        // passes adds nothing to failed_steps.
        if (again) {
            *repeat_request = 1;
            return Logi(step_result_line('R', number, body).c_str()) == -1 ? -1 : 0;
        }
        step.status = 'F';
    }

    const std::string line = step_result_line(step.status, number, body);
    if (step.status == 'F') {
        step.test_failed = 1;
        ++step.failed_steps;
    }
    if (step.status == 'F' || tmode.has('d'))
        add_result_row();
    // Logc gets the line with eleven semicolons and Logd the one with eight, so the choice must
    // use the same flag as the body.
    if ((advertised ? Logc(line.c_str()) : Logd(line.c_str())) == -1)
        return -1;
    if (tmode.has('s')) {
        (void)choice_box("Stop on Single Step", {"PRESS RETURN KEY TO CONTINUE"});
        screen_redraw();
    }
    // Cleared only after the final line, so a repeat keeps the comment and the next step does not
    // inherit it.
    step.comment = "";
    return 0;
}

}  // namespace vrx
