#include "procedures/getsn.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "dut/dutio.h"
#include "platform/error.h"
#include "platform/text.h"
#include "steps/tmode.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"
#include "ui/menu_select.h"

namespace vrx {
namespace {

bool contains_nocase(std::string_view text, std::string_view part)
{
    if (part.empty())
        return true;
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < part.size() &&
               std::toupper(static_cast<unsigned char>(text[i + k])) ==
                   std::toupper(static_cast<unsigned char>(part[k])))
            ++k;
        if (k == part.size())
            return true;
    }
    return false;
}

// Yes (true) or No on the input line.
bool ask_yes_no(const char* question)
{
    const int choice = select_inline(question, {"Yes", "No"}, 0);
    return choice == 0;
}

// Asks until the answer is a serial number that can be kept; -1 when no
// operator is left to answer.
int ask_serial(const char* question, std::string* serial)
{
    for (;;) {
        std::string answer = enter_string_msg(question);
        const char* problem = serial_number_problem(answer);
        if (!problem) {
            *serial = answer;
            return 0;
        }
        if (no_operator())
            return record_error("VEXA ERROR-> NO SERIAL NUMBER: %s", problem);
        beep();
        show_warning({problem, " ", SERIAL_NUMBER_RULE[0], SERIAL_NUMBER_RULE[1], " ",
                      "PLEASE ENTER IT AGAIN"});
    }
}

// "Current Serial Number is %s" / "Is this correct?" until confirmed.
int confirm_serial(std::string* serial, bool upper)
{
    for (;;) {
        if (upper)
            to_upper(*serial);
        char line[80];
        std::snprintf(line, sizeof line, "Current Serial Number is %s", serial->c_str());
        show_line(line);
        if (ask_yes_no("Is this correct?"))
            break;
        if (ask_serial("Enter correct Serial Number", serial) == -1)
            return -1;
    }
    clear_work();
    return 0;
}

// The DUT's own serial number through the "GET_SN" section: "UNKNOWN" when
// the section says there is nothing to ask, or the reply has no usable
// number. -1 when the DUT cannot be asked.
int dut_serial_number(std::string* out)
{
    *out = "UNKNOWN";
    std::string query;
    if (cntl_text("SN_QUERY", &query) == -1)
        return -1;
    const SequenceRecord* seq = sequence_record();
    if (contains_nocase(query, "NONE") || (seq && contains_nocase(seq->label, "BURN")))
        return 0;
    double first = 0, last = 0;
    if (cntl_number("FIRST", &first) == -1 || cntl_number("LAST", &last) == -1)
        return -1;
    std::string reply;
    if (dut_query(query.c_str(), &reply) == -1)
        return -1;
    *out = dut_serial_from_reply(reply, first, last);
    return 0;
}

// Step 7 of the serial-number entry: the entered number against the DUT's.
int reconcile_serial(std::string* entered, const std::string& dut_sn)
{
    if (confirm_serial(entered, true) == -1)
        return -1;
    // The confirmed number may not be the one first typed.
    set_standard_serial(checkSerialFormat(*entered) ? 1 : 0);
    std::string command;
    if (cntl_text("SN_COMMAND", &command) == -1)
        return -1;
    if (contains_nocase(dut_sn, *entered) || contains_nocase(command, "NONE"))
        return 0;
    char line[80];
    std::snprintf(line, sizeof line, "DUT Serial Number: %s, User Entered Serial Number: %s",
                  dut_sn.c_str(), entered->c_str());
    show_lines({line, "DUT Serial Number and User Entered Serial Number do not match",
                "Do you want to change DUT serial number?"});
    if (!ask_yes_no("Enter choice")) {
        set_standard_serial(0);
        clear_work();
        return 0;
    }
    clear_work();
    // The control file's command carries one "%s" for the number; any other
    // conversion in it would read an argument that is not there.
    const auto pct = command.find('%');
    if (pct == std::string::npos || command.compare(pct, 2, "%s") != 0 ||
        command.find('%', pct + 2) != std::string::npos)
        return record_error("VEXA ERROR-> SN_COMMAND MUST HOLD ONE %%s (%s)", command.c_str());
    std::string text = command;
    text.replace(pct, 2, *entered);
    if (DutWrite(text.c_str()) == -1)
        return -1;
    set_standard_serial(1);
    return 0;
}

// The serial-number entry proper, under its help topic.
int ask_and_check_serial()
{
    std::string entered;
    if (ask_serial("Enter DUT Serial Number", &entered) == -1)
        return -1;

    const bool has_get_sn = cntl_has_test("GET_SN");
    if (!has_get_sn) {
        if (confirm_serial(&entered, false) == -1)
            return -1;
        set_standard_serial(checkSerialFormat(entered) ? 1 : 0);
        if (!standard_serial()) {
            beep();
            char line[80];
            std::snprintf(line, sizeof line, "NON-STANDARD SERIAL NUMBER HAS BEEN ENTERED -> %s",
                          entered.c_str());
            show_warning({line});
        }
    } else {
        set_standard_serial(checkSerialFormat(entered) ? 1 : 0);
        if (CntlUtil("GET_SN") == -1)
            return -1;
        std::string dut_sn;
        if (dut_serial_number(&dut_sn) == -1)
            return -1;
        if (!contains_nocase(dut_sn, entered) && reconcile_serial(&entered, dut_sn) == -1)
            return -1;
    }
    run().dut_serial = entered;
    return 0;
}

}  // namespace

bool checkSerialFormat(std::string_view serial)
{
    if (serial.size() != 7)
        return false;
    if (serial[0] != 'B' && serial[0] != 'C' && serial[0] != 'H' && serial[0] != 'J')
        return false;
    for (std::size_t i = 2; i < 7; ++i) {
        if (serial[i] < '0' || serial[i] > '9')
            return false;
    }
    return true;
}

int standard_serial() { return run().serial_standard; }
void set_standard_serial(int flag) { run().serial_standard = flag ? 1 : 0; }

const char* serial_number_problem(std::string_view serial)
{
    if (serial.empty())
        return "NO SERIAL NUMBER WAS ENTERED";
    if (serial.size() > SERIAL_MAX)
        return "THE SERIAL NUMBER HAS MORE THAN 9 CHARACTERS";
    for (unsigned char c : serial) {
        if (c < 0x20 || c >= 0x7F)
            return "THE SERIAL NUMBER HOLDS A CONTROL CHARACTER OR A LETTER OUTSIDE ASCII";
    }
    if (serial.find_first_of(" '\"/\\:") != std::string_view::npos)
        return "THE SERIAL NUMBER HOLDS A BLANK, A QUOTE, / \\ OR :";
    if (serial.front() == '.' || serial.find("..") != std::string_view::npos)
        return "THE SERIAL NUMBER STARTS WITH A DOT OR HOLDS TWO DOTS IN A ROW";
    return nullptr;
}

int getsn()
{
    clear_work();
    if (tmode_has('m')) {
        run().dut_serial = "NA";
        set_standard_serial(0);
        return 0;
    }
    if (std::getenv("NO_SN")) {
        run().dut_serial = "NA";
        set_standard_serial(1);
        return 0;
    }
    const HelpTopicKeeper keep;
    (void)help_set_topic("Get Serial Number");
    return ask_and_check_serial();
}

std::string dut_serial_from_reply(std::string_view reply, double first, double last)
{
    // Positions are checked as numbers before they become indexes; a last
    // position past the reply takes the reply to its end.
    if (!(first >= 0 && first < static_cast<double>(reply.size()) && last >= first))
        return "UNKNOWN";
    const auto from = static_cast<std::size_t>(first);
    const std::size_t to = last < static_cast<double>(reply.size()) ? static_cast<std::size_t>(last)
                                                                      : reply.size() - 1;
    const std::string part(reply.substr(from, to - from + 1));
    char letter = 0;
    long number = 0;
    if (std::sscanf(part.c_str(), "%c%ld", &letter, &number) != 2 || number < 0 || number > 999999999L)
        return "UNKNOWN";
    char text[24];
    std::snprintf(text, sizeof text, "%c%06ld", letter, number);
    return text;
}

}  // namespace vrx
