#include "executive/os_sel_dut.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/cntl_interface.h"
#include "core/dutlist.h"
#include "core/run.h"
#include "core/sysfile.h"
#include "dut/dutio.h"
#include "executive/exec_state.h"
#include "executive/os_main.h"
#include "platform/brk.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "platform/text.h"
#include "steps/tmode.h"
#include "ui/barcode.h"
#include "ui/errshow.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"
#include "ui/menu_head.h"
#include "ui/menu_select.h"

namespace vrx {

namespace {


constexpr const char* DUTLIST = "dutlist";

std::string first_word(const std::string& line)
{
    const auto start = line.find_first_not_of(" \t\r\f\v");
    if (start == std::string::npos)
        return {};
    const auto end = line.find_first_of(" \t\r\f\v", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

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
    // Positions are checked as numbers before they become indexes; a last
    // position past the reply takes the reply to its end.
    if (!(first >= 0 && first < static_cast<double>(reply.size()) && last >= first))
        return 0;
    const auto from = static_cast<std::size_t>(first);
    const std::size_t to = last < static_cast<double>(reply.size()) ? static_cast<std::size_t>(last)
                                                                      : reply.size() - 1;
    const std::string part = reply.substr(from, to - from + 1);
    char letter = 0;
    long number = 0;
    if (std::sscanf(part.c_str(), "%c%ld", &letter, &number) != 2 || number < 0 ||
        number > 999999999L)
        return 0;
    char text[24];
    std::snprintf(text, sizeof text, "%c%06ld", letter, number);
    *out = text;
    return 0;
}

// Step 7 of the serial-number entry: the entered number against the DUT's.
int reconcile_serial(std::string* entered, const std::string& dut_sn)
{
    if (confirm_serial(entered, true) == -1)
        return -1;
    // The confirmed number may not be the one first typed.
    exec().serial_standard = checkSerialFormat(*entered) ? 1 : 0;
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
        exec().serial_standard = 0;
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
    exec().serial_standard = 1;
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
        exec().serial_standard = checkSerialFormat(entered) ? 1 : 0;
        if (!exec().serial_standard) {
            beep();
            char line[80];
            std::snprintf(line, sizeof line, "NON-STANDARD SERIAL NUMBER HAS BEEN ENTERED -> %s",
                          entered.c_str());
            show_warning({line});
        }
    } else {
        exec().serial_standard = checkSerialFormat(entered) ? 1 : 0;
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

// ---- the DUT-type list --------------------------------------------------------

const std::vector<std::string>& dut_types() { return exec().dut_types; }
bool duts_from_file() { return exec().types_from_file; }
int dut_type_count() { return exec().dut_type_count; }
const std::string& current_dut_type_name() { return exec().type_name; }

int count_duts()
{
    std::FILE* f = open_system_file(DUTLIST, nullptr, nullptr, nullptr, "r");
    exec().dut_type_count = 0;
    if (f) {
        exec().dut_type_count = count_dutlist_types(f);
        std::fclose(f);
        exec().types_from_file = true;
        cntl_set_types_from_file(true);
    } else {
        // The built-in DutList of this application holds only its end row.
        clear_error();
        exec().types_from_file = false;
        cntl_set_types_from_file(false);
    }
    if (exec().dut_type_count == 0) {
        (void)record_error("VEXA ERROR-> NO DUTS EITHER IN dutlist FILE OR IN DutList STRUCTURE");
        (void)show_system_error();
        terminate_system(END_ERROR);
    }
    return exec().dut_type_count;
}

int read_dutlist(std::vector<std::string>* out)
{
    out->clear();
    std::FILE* f = open_system_file(DUTLIST, nullptr, nullptr, nullptr, "r");
    if (!f)
        return -1;
    const int n = parse_dutlist(f, out);
    std::fclose(f);
    return n;
}

// ---- serial numbers ---------------------------------------------------------------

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

int standard_serial() { return exec().serial_standard; }
void set_standard_serial(int flag) { exec().serial_standard = flag ? 1 : 0; }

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
        exec().serial_standard = 0;
        return 0;
    }
    if (std::getenv("NO_SN")) {
        run().dut_serial = "NA";
        exec().serial_standard = 1;
        return 0;
    }
    const HelpTopicKeeper keep;
    (void)help_set_topic("Get Serial Number");
    return ask_and_check_serial();
}


// ---- state 0 ------------------------------------------------------------------------

int select_dut()
{
    // The remove-DUT hook of this application does nothing.

    header_clear(HDR_SEQUENCE);
    header_clear(HDR_TEST_NAME);
    header_clear(HDR_SERIAL);
    header_clear(HDR_TEST_LIST);
    if (exec().new_dut_type == 1 || exec().new_unit == 0)
        header_clear(HDR_DUT);

    const HelpTopicKeeper keep;
    (void)help_set_topic("Selecting DUT type");
    header_clear(HDR_LOOPING);
    if (run().current_sequence >= 0 && run().current_sequence < static_cast<int>(run().dut.sequences.size()))
        run().dut.sequences[static_cast<std::size_t>(run().current_sequence)].display_name.clear();
    cntl_set_spec_type("");
    run().dut_serial.clear();

    const bool both = exec().new_dut_type == 1 && exec().new_unit == 1;
    if (both && !exec().types_built) {
        std::vector<std::string> list;
        if (exec().types_from_file && read_dutlist(&list) == -1)
            return -1;
        CriticalSection cs;
        exec().dut_types = std::move(list);
        exec().types_built = true;
    }
    if (exec().dut_types.empty())
        return record_error("VEXA ERROR-> NO DUTS EITHER IN dutlist FILE OR IN DutList STRUCTURE");

    std::string chosen = run().dut.name.empty() ? exec().dut_types.front() : run().dut.name;
    const bool bar_code = std::getenv("VEXABARCODE_DTSN") != nullptr;
    if (bar_code) {
        for (;;) {
            std::string scanned;
            if (ReadBarCode(&scanned) == -1)
                return -1;
            const std::string scanned_type = first_word(scanned);
            bool found = false;
            for (const auto& t : exec().dut_types)
                found |= t == scanned_type;
            if (found) {
                chosen = scanned_type;
                const std::string rest = first_word(std::string(skip_words(scanned.c_str(), 1)));
                if (const char* problem = serial_number_problem(rest))
                    return record_error("VEXA ERROR-> BAR CODE SERIAL NUMBER: %s", problem);
                run().dut_serial = rest;
                exec().serial_standard = checkSerialFormat(rest) ? 1 : 0;
                break;
            }
            show_warning({"*** Invalid DUT Type Scanned From CAL Card ***"});
        }
        header_set(HDR_SERIAL, run().dut_serial.c_str());
    } else if (exec().dut_types.size() > 1 && both) {
        show_title("PLEASE SELECT DEVICE UNDER TEST (DUT)");
        const int choice = select_one(exec().dut_types, 0, 0);
        clear_title();
        if (choice >= 0 && choice < static_cast<int>(exec().dut_types.size()))
            chosen = exec().dut_types[static_cast<std::size_t>(choice)];
    }

    if (both) {
        CriticalSection cs;
        run().dut = DutRecord{};
        run().dut.name = chosen;
        run().current_sequence = -1;
        header_set(HDR_DUT, run().dut.name.c_str());
    }

    if (run().dut.name != exec().type_name) {
        // The name is taken only once the file is open: a file that failed
        // its check, or a break while the error box waits or the check runs,
        // must leave the next choice of this type opening it again.
        exec().type_name.clear();
        if (help_load_index(run().dut.name.c_str()) == -1)
            (void)show_system_error();
        (void)init_cntlfile();
        if (open_cntlfile() == -1)
            return -1;
        exec().type_name = run().dut.name;
    }

    if (!bar_code) {
        if (getsn() == -1)
            return -1;
        header_set(HDR_SERIAL, run().dut_serial.c_str());
    }
    if (std::getenv("VEXABARCODE_OPTIONS")) {
        std::string options;
        if (ReadBarCode(&options) == -1)
            return -1;
        clear_title();
    }
    return 0;
}


}  // namespace vrx
