/*
 * Fills the control settings in ctl() from the environment, obtains the operator's name and shows
 * the settings on a screen. The environment is read before the calibration configuration, because
 * VEXACALFAC can name the file that read_cal_cfg opens. A variable that is not set leaves its
 * setting as it was. The screen builds its lines from the current settings each time, so a change
 * made from it shows on the next pass.
 */
#include "executive/os_env.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "control/cntl_interface.h"
#include "core/cal_cfg.h"
#include "core/run.h"
#include "core/settings.h"
#include "core/sysfile.h"
#include "datalog/datalog.h"
#include "executive/os_menus.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/printer.h"
#include "platform/text.h"
#include "platform/wait.h"
#include "ui/barcode.h"
#include "ui/errshow.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"
#include "ui/menu_foot.h"
#include "ui/menu_head.h"

namespace vrx {

namespace {

constexpr std::size_t OPERATOR_NAME_MAX = 50;

std::string upper(const char* text)
{
    std::string s = text ? text : "";
    to_upper(s);
    return s;
}

// Only NORMAL and FAIL, in either case of letters, can change the setting, and only with the
// printer on line. The operator gets one chance to switch it on, then the status is read again; if
// it is still not on line, the setting is left alone.
void read_hardcopy(const char* value)
{
    const std::string v = upper(value);
    if (v != "NORMAL" && v != "FAIL")
        return;
    if (std::strcmp(printer_status(), "ON-LINE") != 0) {
        show_lines_wait({"PRINTER UNAVAILABLE, TURN PRINTER ONLINE NOW",
                         "OTHERWISE VEXAHARDCOPY WILL BE SET TO OFF"});
        if (std::strcmp(printer_status(), "ON-LINE") != 0)
            return;
    }
    ctl().hardcopy = v;
}

int read_cal_cfg()
{
    std::string path;
    std::FILE* f = open_system_file(ctl().calfac, nullptr, "", &path, "r");
    if (!f) {
        // A file that cannot be opened counts as having no calibration configuration, so the
        // recorded error is dropped and the result is success.
        clear_error();
        return 0;
    }
    try {
        read_cal_lines(f, &ctl().cal_cfg);
    } catch (const std::bad_alloc&) {
        // The FILE has no destructor to close it, so this path must do so before it returns.
        std::fclose(f);
        return record_error("VEXA ERROR-> MALLOC FAILURE STORING CAL_CFG INFORMATION");
    }
    if (std::fclose(f) != 0)
        return record_error("VEXA ERROR-> CLOSING CAL_CFG FILE ");
    return 0;
}

// The RCS identification from its third blank-separated word on, without
// the closing '$'.
std::string rcs_fields(const std::string& id)
{
    if (id.empty())
        return "NOT SET";
    // "$Header: a.c 1.29 Exp $" loses its first two words, then the '$' and the blank before it,
    // which leaves "1.29 Exp".
    std::string s = skip_words(id.c_str(), 2);
    while (!s.empty() && (s.back() == '$' || s.back() == ' '))
        s.pop_back();
    return s.empty() ? "NOT SET" : s;
}

// The pointer may refer to the buffer of s, so s must outlive its use; control_variable_lines
// keeps its strings in named locals for this reason.
const char* or_not_set(const std::string& s) { return s.empty() ? "NOT SET" : s.c_str(); }

}  // namespace

void read_environment_variables()
{
    ControlVariables& c = ctl();
    // An empty value is accepted here, unlike for most variables below, and the header is set even
    // when the variable is missing.
    if (const char* v = std::getenv("VEXASTATION"))
        c.station = v;
    header_set(HDR_STATION, c.station.c_str());

    if (const char* v = std::getenv("VEXALOG"); v && *v) {
        // The text is kept whatever it says; a word other than these three leaves log_mode
        // unchanged.
        c.log_text = upper(v);
        if (c.log_text == "OFF")
            c.log_mode = LOG_OFF;
        else if (c.log_text == "FAIL")
            c.log_mode = LOG_FAIL;
        else if (c.log_text == "DEBUG")
            c.log_mode = LOG_DEBUG;
    }
    if (const char* v = std::getenv("VEXATRACE"); v && *v)
        set_trace_flags(upper(v));
    if (const char* v = std::getenv("VEXAPRINT"); v && *v)
        c.print_text = upper(v);
    // Taken only when it starts with a digit. The cast is needed because isdigit is undefined for
    // negative char values.
    if (const char* v = std::getenv("VEXALEEP"); v && std::isdigit(static_cast<unsigned char>(v[0])))
        c.leep_text = std::to_string(leading_seconds(v));
    if (const char* v = std::getenv("VEXAFAIL"))
        set_fail_action(upper(v));
    if (const char* v = std::getenv("VEXAFILES"); v && *v)
        c.files = v;
    if (const char* v = std::getenv("VEXAHARDCOPY"))
        read_hardcopy(v);
    if (const char* v = std::getenv("VEXACALFAC"); v && *v)
        c.calfac = v;
}

int read_control_variables()
{
    read_environment_variables();
    return read_cal_cfg();
}

bool operator_name_allowed(const char* name)
{
    // The null test must stay first, since the calls after it read the name.
    if (!name || has_bad_chars(name) != 0 || std::strlen(name) > OPERATOR_NAME_MAX)
        return false;
    // Read as unsigned, the bytes of accented or multi-byte characters are 0x80 or more and are
    // refused together with DEL; as signed char they could be negative and pass.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        if (*p >= 0x7F)
            return false;
    }
    return true;
}

std::string operator_name_from_answer(const char* answer)
{
    if (!operator_name_allowed(answer))
        return {};
    std::string up = upper(answer);
    char first[64] = "", second[64] = "";
    // "first middle last" is kept as "FIRST MIDDLE". The 50-character rule means that the
    // 63-character limits cut nothing, and an answer of blanks gives no word and so an empty name.
    const int words = std::sscanf(up.c_str(), "%63s %63s", first, second);
    if (words == 2)
        return std::string(first) + " " + second;
    if (words == 1)
        return first;
    return {};
}

// Tries the bar code reader when VEXABARCODE_USERID is set, even to nothing, then OPER, then the
// keyboard. An OPER value that breaks the rule is not reported; the question is asked instead. A
// name from OPER keeps its case in the settings.
void ask_operator_name()
{
    ControlVariables& c = ctl();
    if (std::getenv("VEXABARCODE_USERID")) {
        std::string scanned;
        if (ReadBarCode(&scanned) == -1)
            (void)show_system_error();
        // The reader leaves the name empty.
    } else if (const char* oper = std::getenv("OPER"); oper && *oper && operator_name_allowed(oper)) {
        c.operator_name = oper;
    } else {
        for (;;) {
            const char* answer = enter_string({"Enter your FIRST and LAST name.",
                                               "Use fifty characters or less.",
                                               "Do not use double quote ( \" ) character."});
            c.operator_name = operator_name_from_answer(answer);
            // Without an operator the loop ends with an empty name, as asking again would never
            // finish.
            if (!c.operator_name.empty() || no_operator())
                break;
            beep();
            show_title(OPERATOR_NAME_RULE, nullptr);
        }
        clear_title();
    }
    // Only the header's copy is cut to 20 characters and put in upper case; the stored name stays
    // whole.
    std::string shown = c.operator_name.substr(0, 20);
    to_upper(shown);
    header_set(HDR_USER, shown.c_str());
}

std::vector<std::string> control_variable_lines()
{
    const ControlVariables& c = ctl();
    const SequenceRecord* seq = sequence_record();
    const char* test_rcs = test_revision();
    // snprintf cuts a longer line at 159 characters, so long paths cannot overrun a row.
    char line[11][160];
    const std::string os_rev = rcs_fields(run().appl_rcsid);
    const std::string control_rev = cntl_revision();
    // The DUT name is appended directly, so base_dir must end in a backslash: "d:\" and VRX24 give
    // "d:\VRX24". Before a DUT is chosen the root alone is shown.
    const std::string dalog = run().dut.name.empty() ? run().base_dir : run().base_dir + run().dut.name;
    std::snprintf(line[0], sizeof line[0], "  VEXAOS REV: %s", os_rev.c_str());
    std::snprintf(line[1], sizeof line[1], "  APPL REV  : %s", os_rev.c_str());
    std::snprintf(line[2], sizeof line[2], "  VEXAFILES : %s", or_not_set(c.files));
    std::snprintf(line[3], sizeof line[3], "  DALOG PATH: %s", or_not_set(dalog));
    std::snprintf(line[4], sizeof line[4], "  TEST RCS  : %-13s   CONTROL RCS  : %-13s",
                  test_rcs && *test_rcs ? test_rcs : "NOT SET",
                  or_not_set(control_rev));
    std::snprintf(line[5], sizeof line[5], "  SEQUENCE  : %-13s   SEQ. RCS : %s",
                  seq ? or_not_set(seq->display_name) : "NOT SET",
                  seq ? or_not_set(seq->revision) : "NOT SET");
    std::snprintf(line[6], sizeof line[6], "  VEXAPRINT : %-13s * VEXAFAIL : %s", c.print_text.c_str(),
                  c.fail_text.c_str());
    std::snprintf(line[7], sizeof line[7], "* VEXALOG   : %-13s * VEXATRACE: %s", c.log_text.c_str(),
                  c.trace_text.c_str());
    std::snprintf(line[8], sizeof line[8], "* VEXALEEP  : %-13s * VEXAHARDCOPY: %s", c.leep_text.c_str(),
                  c.hardcopy.c_str());
    std::snprintf(line[9], sizeof line[9], "  PRINTER STATUS: %s", printer_status());
    std::snprintf(line[10], sizeof line[10], "  ");
    // Each row is copied into a string, so the result does not depend on the local array.
    return std::vector<std::string>(std::begin(line), std::end(line));
}

void display_control_variables()
{
    const HelpTopicKeeper keep;
    (void)help_set_topic("Display Control Var.");
    for (;;) {
        show_title("CURRENT VEXA GLOBAL AND ENVIRONMENT VARIABLES",
                   "VARIABLES WHICH MAY BE CHANGED ARE INDICATED WITH ASTERISKS");
        (void)footer_set_key(7, "CHG CONTROL", "VARIABLES", 4);
        // F7 is set to return 4; another key leaves the loop. The footer is restored first in both
        // cases, so the F7 label does not remain on the next screen.
        const int k = show_and_wait(control_variable_lines(), 4);
        footer_init();
        if (k != 4)
            break;
        change_control_variable();
    }
    clear_title();
}

}  // namespace vrx
