#include "executive/os_env.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datalog/datalog.h"
#include "executive/globals.h"
#include "executive/help.h"
#include "executive/os_menus.h"
#include "executive/seams.h"
#include "executive/syserr.h"
#include "platform/clock.h"
#include "platform/printer.h"
#include "platform/wait.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"
#include "ui/menu_foot.h"
#include "ui/menu_head.h"

namespace vrx {

namespace {

constexpr std::size_t CAL_LINE_MAX = 49;
constexpr std::size_t OPERATOR_NAME_MAX = 50;

std::string upper(const char* text)
{
    std::string s = text ? text : "";
    to_upper(s);
    return s;
}

std::FILE* trace_file = nullptr;
std::string trace_file_path;

const char* trace_path()
{
    const char* p = std::getenv("VRXTRACEFILE");
    return p && *p ? p : "vrxcal.trace";
}

// One trace title: a line in the trace file with the station time, then the
// VEXALEEP pause (on the station clock, so a virtual run does not slow down).
void trace(const char* title, const char* data = nullptr)
{
    const std::string path = trace_path();
    if (!trace_file || path != trace_file_path) {
        if (trace_file)
            std::fclose(trace_file);
        trace_file = std::fopen(path.c_str(), "a");
        trace_file_path = path;
    }
    if (trace_file) {
        const double seconds = static_cast<double>(station_clock().now_us()) / 1e6;
        std::fprintf(trace_file, "%12.6f %s\n", seconds, title);
        if (data)
            std::fprintf(trace_file, "%12s %.76s\n", "", data);
        std::fflush(trace_file);
    }
    const int pause = trace_pause_seconds();
    if (pause >= 1)
        delay_ms(static_cast<Micros>(pause) * 1000);
}

void trace_title(const char* category, const char* name)
{
    char title[128];
    std::snprintf(title, sizeof title, "%s FUNCTION ->   '%.80s'", category, name ? name : "");
    trace(title);
}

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

// Reads the calibration-configuration lines. A line longer than the buffer
// keeps its first 49 characters; its rest is not taken as the next line.
int read_cal_cfg()
{
    std::string path;
    std::FILE* f = open_system_file(ctl().calfac, nullptr, "", &path, "r");
    if (!f) {
        clear_error();
        return 0;
    }
    for (auto& line : ctl().cal_cfg)
        line.clear();
    char buf[CAL_LINE_MAX + 1];
    for (std::size_t i = 0; i < ctl().cal_cfg.size() && std::fgets(buf, sizeof buf, f); ++i) {
        std::size_t n = std::strlen(buf);
        const bool whole = n > 0 && buf[n - 1] == '\n';
        if (whole)
            buf[--n] = '\0';
        if (n > 0 && buf[n - 1] == '\r')
            buf[--n] = '\0';
        if (!whole) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        try {
            ctl().cal_cfg[i] = buf;
        } catch (const std::bad_alloc&) {
            std::fclose(f);
            return record_error("VEXA ERROR-> MALLOC FAILURE STORING CAL_CFG INFORMATION");
        }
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
    std::string s = skip_words(id.c_str(), 2);
    while (!s.empty() && (s.back() == '$' || s.back() == ' '))
        s.pop_back();
    return s.empty() ? "NOT SET" : s;
}

// The leading decimal digits of a setting, held to the range of an int.
int leading_seconds(const char* text)
{
    long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
        v = std::min(v * 10 + (*text - '0'), static_cast<long>(INT_MAX));
    return static_cast<int>(v);
}

const char* or_not_set(const std::string& s) { return s.empty() ? "NOT SET" : s.c_str(); }

TextSource control_revision_source = nullptr;

}  // namespace

void set_control_revision_source(TextSource source) { control_revision_source = source; }

std::string control_file_revision()
{
    return control_revision_source ? control_revision_source() : std::string();
}

ControlVariables& ctl()
{
    static ControlVariables vars;
    return vars;
}

int trace_pause_seconds()
{
    const std::string& t = ctl().leep_text;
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

void read_environment_variables()
{
    ControlVariables& c = ctl();
    if (const char* v = std::getenv("VEXASTATION"))
        c.station = v;
    header_set(HDR_STATION, c.station.c_str());

    if (const char* v = std::getenv("VEXALOG"); v && *v) {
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

int has_bad_chars(const char* text)
{
    if (!text)
        return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p == '"' || *p < 32 || *p == 127)
            return -1;
    return 0;
}

std::string operator_name_from_answer(const char* answer)
{
    if (!answer || has_bad_chars(answer) != 0 || std::strlen(answer) > OPERATOR_NAME_MAX)
        return {};
    std::string up = upper(answer);
    char first[64] = "", second[64] = "";
    const int words = std::sscanf(up.c_str(), "%63s %63s", first, second);
    if (words == 2)
        return std::string(first) + " " + second;
    if (words == 1)
        return first;
    return {};
}

void ask_operator_name()
{
    ControlVariables& c = ctl();
    if (std::getenv("VEXABARCODE_USERID")) {
        std::string scanned;
        if (seams().read_bar_code(&scanned) == -1)
            (void)show_system_error();
        // The reader leaves the name empty.
    } else if (const char* oper = std::getenv("OPER"); oper && *oper && has_bad_chars(oper) == 0) {
        c.operator_name = oper;
    } else {
        for (;;) {
            const char* answer = enter_string({"Enter your FIRST and LAST name.",
                                               "Use fifty characters or less.",
                                               "Do not use double quote ( \" ) character."});
            c.operator_name = operator_name_from_answer(answer);
            if (!c.operator_name.empty() || no_operator())
                break;
            beep();
        }
    }
    std::string shown = c.operator_name.substr(0, 20);
    to_upper(shown);
    header_set(HDR_USER, shown.c_str());
}

const char* printer_status()
{
    const char* name = std::getenv("VEXAPRINTER");
    switch (printer_state(name && *name ? name : "lpt1")) {
    case PrinterState::on_line:
        return "ON-LINE";
    case PrinterState::off_line:
        return "OFF-LINE";
    case PrinterState::unavailable:
        break;
    }
    return "UNAVAILABLE";
}

void trace_driver(const char* name)
{
    if (ctl().trace_d)
        trace_title("DRIVER", name);
}

void trace_gpib(const char* name)
{
    if (ctl().trace_g)
        trace_title("GPIB", name);
}

void trace_dut_io(const char* name, const char* data)
{
    if (!ctl().trace_g)
        return;
    char title[128];
    std::snprintf(title, sizeof title, "DUT I/O FUNCTION ->   '%.80s'", name ? name : "");
    trace(title, data ? data : "");
}

void trace_dut(const char* name)
{
    if (ctl().trace_o)
        trace_title("DUT", name);
}

void trace_monitor(const char* name)
{
    if (ctl().trace_o)
        trace_title("MONITOR", name);
}

void trace_data_log(const char* name)
{
    if (ctl().trace_l)
        trace_title("DATA LOG", name);
}

std::vector<std::string> control_variable_lines()
{
    const ControlVariables& c = ctl();
    const SequenceRecord* seq = sequence_record();
    const char* test_rcs = test_revision();
    char line[11][160];
    const std::string os_rev = rcs_fields(appl_rcsid);
    const std::string control_rev = control_file_revision();
    const std::string dalog = dut.name.empty() ? base_dir : base_dir + dut.name;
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
        const int k = show_and_wait(control_variable_lines(), 4);
        footer_init();
        if (k != 4)
            break;
        change_control_variable();
    }
    clear_title();
}

bool tmode_has(char letter)
{
    const char* mode = std::getenv("TMODE");
    if (!mode)
        mode = "ad";
    for (; *mode; ++mode) {
        if (std::tolower(static_cast<unsigned char>(*mode)) == letter)
            return true;
    }
    return false;
}

}  // namespace vrx
