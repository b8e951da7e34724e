/*
 * Asks the certificate questions read from q_config and hands the answers to the data log. Answers
 * live in step_state().cert_answers, keyed by variable name, and outlast one sequence.
 * cert_prepare fills them at set-up and copies all but the footer variables to log_texts().cert;
 * log_app_sf_data asks the footer section at the end and copies the footer variables. The skip
 * mode, matched against the skip_modes bits of a variable, decides what is asked: 0 allows all, 1
 * is the same unit once more, 3 a footer whose SMSPR answer does not say "Before".
 */
#include "steps/qconfig.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/run.h"
#include "core/settings.h"
#include "core/sysfile.h"
#include "datalog/datalog.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"
#include "steps/qconfig_parse.h"
#include "steps/step_state.h"
#include "steps/textsrch.h"
#include "steps/tmode.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

constexpr std::time_t EPOCH_1990 = 630720000;
// 31 digits, the numerals and the consonants; cert_number divides by 31, so the string's length
// and that divisor must change together.
constexpr const char* CERT_DIGITS = "0123456789BCDFGHJKLMNPQRSTVWXYZ";
constexpr std::time_t DAY_SECONDS = 86400;
constexpr std::time_t MONTH_SECONDS = 2628000;  // 30 5/12 days
constexpr const char* FOOTER_VARIABLES[] = {"SCORC", "SCMCR", "SCORT", "SCMRT"};
constexpr const char* HEADING = "CERTIFICATE QUESTIONS:";

// The questions are asked outside the caller's critical section, so the
// interrupt key works in them; the section is entered again on every way out.
class OutsideCritical {
public:
    OutsideCritical() { leave_critical(); }
    ~OutsideCritical() { enter_critical(); }
    OutsideCritical(const OutsideCritical&) = delete;
    OutsideCritical& operator=(const OutsideCritical&) = delete;
};

bool is_footer_variable(std::string_view name)
{
    for (const char* v : FOOTER_VARIABLES) {
        if (name == v)
            return true;
    }
    return false;
}

std::string read_q_config()
{
    std::string path;
    std::FILE* f = open_system_file("q_config", nullptr, "", &path, "r");
    if (!f) {
        // No q_config, no questions: it never stops a run.
        clear_error();
        return {};
    }
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

std::string ask_text(const Question& q, const CertVariable& var)
{
    const bool required = q.kind == QKind::required;
    char limit[64];
    std::snprintf(limit, sizeof limit, "%s, maximum = %d characters", required ? "REQUIRED" : "OPTIONAL",
                  static_cast<int>(var.max));
    for (;;) {
        const std::string answer = enter_string({HEADING, q.prompt, q.help, limit});
        // With no operator an empty answer is accepted even when one is required; otherwise the
        // loop might never end.
        if (!required || !answer.empty() || no_operator())
            return answer;
        beep();
    }
}

std::string ask_choice(const Question& q)
{
    Lines lines = {HEADING, q.prompt, "Please Select One of the Following"};
    lines.insert(lines.end(), q.choices.begin(), q.choices.end());
    for (;;) {
        long n = 0;
        const std::string typed = trim(enter_string(lines));
        if (parse_long(typed, 10, 1, static_cast<long>(q.choices.size()), &n)) {
            const std::string& choice = q.choices[static_cast<std::size_t>(n - 1)];
            // Drops the number parse_qconfig put in front: "2. Before repair" is returned as
            // "Before repair". The first ". " is the one that belongs to the number.
            const auto dot = choice.find(". ");
            return dot == std::string::npos ? choice : choice.substr(dot + 2);
        }
        // An empty choice list can match no number, so it returns here instead of asking for ever.
        if (no_operator() || q.choices.empty())
            return {};
        beep();
    }
}

void copy_header_answers()
{
    auto& log = log_texts().cert;
    for (const auto& [name, answer] : step_state().cert_answers) {
        if (!is_footer_variable(name))
            log[name] = answer;
    }
}

}  // namespace

// For 1000 seconds past the epoch the digits are 1000 % 31 = 8, 32 % 31 = 1, then 1, each put in
// front of the last, giving "118". A time at or before the epoch gives "0".
std::string cert_number(std::time_t t)
{
    long long n = static_cast<long long>(t) - EPOCH_1990;
    if (n <= 0)
        return "0";
    std::string out;
    for (; n > 0; n /= 31)
        out.insert(out.begin(), CERT_DIGITS[n % 31]);
    return out;
}

std::string due_date_answer(const std::string& answer, std::time_t now)
{
    const long n = leading_long(answer);
    const bool days = containsText(upper_case(answer).c_str(), "DAYS");
    // An answer of "12" adds 12 * 2628000 seconds, which is 365 days; "30 DAYS" adds 30 * 86400.
    // The word is looked for in upper case, so "days" counts too.
    const std::time_t due = now + static_cast<std::time_t>(n) * (days ? DAY_SECONDS : MONTH_SECONDS);
    std::tm tm {};
    ::localtime_r(&due, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
    return text;
}

int ask_cert_questions(int section, int skip_mode)
{
    const std::string text = read_q_config();
    if (text.empty())
        return 0;
    const QSection parsed = parse_qconfig(text, section);
    auto& answers = step_state().cert_answers;
    for (const Question& q : parsed.questions) {
        const CertVariable* var = cert_variable(q.variable);
        // A question that is inactive, has an unknown variable or is ruled out by the skip mode
        // leaves any earlier answer in place.
        if (!q.active || !var || !(var->skip_modes & (1u << skip_mode)))
            continue;
        std::string answer;
        switch (q.kind) {
        case QKind::fixed: answer = q.prompt; break;
        case QKind::selection: answer = ask_choice(q); break;
        default: answer = ask_text(q, *var); break;
        }
        // The cut comes before the due date is worked out. An empty answer becomes one blank, so
        // what is stored here is never empty.
        answer = answer.substr(0, var->max);
        if (answer.empty())
            answer = " ";
        if (q.variable == "SCLDD")
            answer = due_date_answer(answer, station_clock().time_of_day());
        answers[q.variable] = answer;
    }
    // The questions ahead of the unknown variable have been asked and stored by now; those behind
    // it were not read.
    if (parsed.end == SectionEnd::unknown_variable) {
        const std::string warning = "Q_CONFIG ERROR:  '" + parsed.unknown + "' VARIABLE UNKNOWN";
        show_warning({warning});
    }
    return 0;
}

int cert_prepare()
{
    StepsState& s = step_state();
    if (!tmode_has('b') && !tmode_has('w')) {
        const std::string number = ctl().station + cert_number(station_clock().time_of_day());
        s.cert_answers["SCRTN"] = number.substr(0, 20);
        copy_header_answers();
        return 0;
    }
    if (ctl().log_mode == LOG_OFF) {
        show_lines_wait({"LOGGING is currently disabled.", " ", "To input Metrology information,",
                         "enable LOGGING.", " ", "HINT: F2 key."});
        return 0;
    }
    // In skip mode 1 only SMSPR can be asked again, the one variable with bit 1; the other answers
    // for this unit are kept. cert_serial changes only after the questions, so a set-up with
    // logging off does not count as asked.
    const int skip = !s.cert_serial.empty() && s.cert_serial == run().dut_serial ? 1 : 0;
    (void)ask_cert_questions(0, skip);
    copy_header_answers();
    s.cert_serial = run().dut_serial;
    return 0;
}

int log_app_sf_data(std::int16_t end_code)
{
    if (!tmode_has('b'))
        return 0;
    StepsState& s = step_state();
    const auto smspr = s.cert_answers.find("SMSPR");
    const std::string before = smspr == s.cert_answers.end() ? std::string() : smspr->second;
    // Mode 0 allows all four footer variables, mode 3 only SCORT and SCMRT, the two with bit 3.
    const int skip = before.find("Before") != std::string::npos || before.find("BEFORE") != std::string::npos ||
                             before.find("before") != std::string::npos
                         ? 0
                         : 3;
    // The footer holds this sequence's answers only: what is not asked now
    // is not carried over from the unit before.
    for (const char* name : FOOTER_VARIABLES) {
        // Every name in FOOTER_VARIABLES must stay in CERT_VARIABLES, since var is used here
        // without a null test.
        const CertVariable* var = cert_variable(name);
        if (end_code == END_OPERATOR || !(var->skip_modes & (1u << skip)))
            s.cert_answers.erase(name);
    }
    if (end_code != END_OPERATOR) {
        // The block ends before the log texts are filled, so that happens inside the critical
        // section again.
        OutsideCritical outside;
        (void)ask_cert_questions(1, skip);
    }
    auto& log = log_texts().cert;
    for (const char* name : FOOTER_VARIABLES) {
        const auto it = s.cert_answers.find(name);
        log[name] = it == s.cert_answers.end() ? std::string() : it->second;
    }
    return 0;
}

}  // namespace vrx
