/*
 * Turns step records into the status line and the rows of the results list. add_result_row is the
 * path for a judged step: it first updates the status line, where a failed step sets
 * step_state().failing, then lays out the row from the step and its limits and scrolls it in,
 * highlighted on failure. Comparison kinds decide which of the number columns are filled.
 * choice_box puts a question to the operator on the same screen.
 */
#include "steps/resultsm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "steps/beginend.h"
#include "steps/chkspec.h"
#include "steps/tmode.h"
#include "ui/menu_box.h"
#include "ui/menu_select.h"

namespace vrx {

const char* const RESULTS_HEADER =
    "P/F | Step Description             |  Lo Spc  | Measured |  Hi Spc  | Units";
const char* const INDICATOR_PASSING = "            passing   ";
const char* const INDICATOR_FAILING = "*** F A I L I N G ***";

namespace {

constexpr std::size_t STATUS_TEXT_MAX = 49;
constexpr const char* BLANK = " ";

// "%7.<decimals>lf " as the list prints its columns.
std::string fixed(double value, int decimals)
{
    // The cap of 60 decimals and the size given to snprintf keep the text inside the buffer. The
    // sign of decimals is dropped because printf would take a negative precision as none given and
    // print 6 decimals.
    char text[128];
    std::snprintf(text, sizeof text, "%7.*lf ", std::min(std::abs(decimals), 60), value);
    return text;
}

struct Columns {
    bool low, measured, high;
};
// Indexed by CMP_DEF, so the order must follow the comparison kinds. Kind 6 shows no numbers, and
// kind 7 both limits without a measured value.
constexpr Columns COLUMNS[CMP_KINDS] = {
    {false, true, false}, {true, true, true},   {false, true, true},   {true, true, false},
    {false, false, true}, {true, false, false}, {false, false, false}, {true, false, true},
};

}  // namespace

std::string status_line(const std::string& text, bool failing)
{
    char line[128];
    // The text is cut and padded to 49 characters, so the indicator field always starts in column
    // 55.
    std::snprintf(line, sizeof line, "%-49s     %s", text.substr(0, STATUS_TEXT_MAX).c_str(),
                  failing ? INDICATOR_FAILING : INDICATOR_PASSING);
    return line;
}

void show_status_lines(const char* line1, const char* line2) { show_title(line1 ? line1 : "", line2); }

void show_step_status(const char* text)
{
    StepsState& s = step_state();
    const std::string t = text ? text : "";
    if (t == "RESET") {
        s.status_text.clear();
        s.failing = false;
        return;
    }
    // Reached only after "RESET" has returned, so a reset does not pick up a failed step that is
    // still the current one.
    if (current_step().status == 'F')
        s.failing = true;
    s.status_text = t;
    const std::string line = status_line(t, s.failing);
    show_status_lines(line.c_str(), tmode_has('m') ? nullptr : RESULTS_HEADER);
}

std::string result_row(const StepRecord& step)
{
    const int kind = step.CMP_DEF;
    const Columns cols = kind >= 0 && kind < CMP_KINDS ? COLUMNS[kind] : Columns{false, false, false};
    // The limits the step was judged by, so the list never shows them the
    // other way round (a negative nominal value).
    const Limits limits = step.spec ? effective_limits(*step.spec) : Limits{};
    const std::string low = cols.low ? fixed(limits.low, step.limit_precision) : BLANK;
    const std::string high = cols.high ? fixed(limits.high, step.limit_precision) : BLANK;
    std::string measured = BLANK;
    if (cols.measured) {
        // Such values with decimals would outgrow the 10-character column and lose digits to the
        // cut: 12500000 prints as "1.25e+07 " instead.
        if (step.value >= 1e7 || step.value <= -1e7) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2e ", step.value);
            measured = text;
        } else {
            measured = fixed(step.value, step.precision);
        }
    }
    const char* unit = step.spec && step.spec->unit ? step.spec->unit : "";
    if (kind == 6)
        unit = BLANK;
    char row[160];
    // The widths match RESULTS_HEADER, 29 for the description, then 10, 10, 10 and 5; change both
    // together. The precisions cut long texts so that no column shifts.
    std::snprintf(row, sizeof row, " %c  | %-29.29s|%10.10s|%10.10s|%10.10s|%5.5s ", step.status,
                  step.text ? step.text : "", low.c_str(), measured.c_str(), high.c_str(), unit);
    return row;
}

void add_result_row()
{
    const StepRecord& step = current_step();
    show_step_status(step.text);
    const std::string row = result_row(step);
    if (step.status == 'F')
        scroll_line_high(row.c_str());
    else
        scroll_line(row.c_str());
}

int choice_box(const char* title, const std::vector<std::string>& choices)
{
    // On the input line, so the results list stays in sight while the
    // operator decides; a menu only when the choices do not fit there.
    if (inline_options(choices).size() <= 73)
        return select_inline(title ? title : "", choices, 0);
    show_title(title ? title : "");
    const int chosen = select_one(choices, 0, 0);
    clear_title();
    return chosen;
}

}  // namespace vrx
