/*
 * Holds the one set of control variables and turns setting texts into the flags and codes kept
 * there. The setters write straight into the object behind ctl(), while the pause is parsed again
 * from its text at each request.
 */
#include "core/settings.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace vrx {

ControlVariables& ctl()
{
    static ControlVariables vars;
    return vars;
}

void reset_control_variables() { ctl() = ControlVariables{}; }

int leading_seconds(const char* text)
{
    long v = 0;
    // The cap is applied at each digit, not once at the end; "12s" gives 12 and "abc" gives 0.
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
        v = std::min(v * 10 + (*text - '0'), static_cast<long>(INT_MAX));
    return static_cast<int>(v);
}

int trace_pause_seconds()
{
    const std::string& t = ctl().leep_text;
    // Text without a leading digit falls back to one second, while "0" stays 0 and so means no
    // pause.
    return t.empty() || !std::isdigit(static_cast<unsigned char>(t[0])) ? 1 : leading_seconds(t.c_str());
}

void set_trace_flags(const std::string& text)
{
    ControlVariables& c = ctl();
    c.trace_text = text;
    if (text == "ON") {
        c.trace_d = c.trace_g = c.trace_l = c.trace_o = true;
        return;
    }
    c.trace_d = c.trace_g = c.trace_l = c.trace_o = false;
    // OFF must be dealt with before the letter search, because its O would switch trace_o on.
    if (text == "OFF")
        return;
    c.trace_d = text.find('D') != std::string::npos;
    c.trace_g = text.find('G') != std::string::npos;
    c.trace_l = text.find('L') != std::string::npos;
    c.trace_o = text.find('O') != std::string::npos;
}

void set_fail_action(const std::string& value)
{
    ControlVariables& c = ctl();
    if (value == "CONTINUE") {
        c.fail_action = 1;
        c.fail_text = "CONTINUE";
    } else if (value == "ABORT" || value == "RESTART") {
        c.fail_action = 2;
        c.fail_text = "ABORT";
    } else {
        c.fail_action = 0;
        c.fail_text = "ASK";
    }
}

}  // namespace vrx
