/*
 * Settles which type of unit is tested and which unit it is before a sequence can be chosen.
 * count_duts() must run first: it decides whether the types come from `dutlist` and stops the
 * program when there are none. select_dut() then clears what the last unit left, builds the type
 * list once, takes the type from a bar code or a menu, opens the control file if the type changed,
 * and gets the serial number. The results pass to the later states through run() and exec().
 */
#include "executive/os_sel_dut.h"

#include <cstdlib>
#include <string>

#include "control/cntl_interface.h"
#include "core/dutlist.h"
#include "core/run.h"
#include "core/sysfile.h"
#include "executive/exec_state.h"
#include "executive/os_main.h"
#include "platform/brk.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "platform/text.h"
#include "ui/barcode.h"
#include "ui/errshow.h"
#include "ui/help.h"
#include "ui/menu_box.h"
#include "ui/menu_head.h"
#include "ui/menu_select.h"

namespace vrx {

namespace {

constexpr const char* DUTLIST = "dutlist";

// Gives the first blank-separated word, or an empty string for a blank line. A newline is not in
// the separator set, so it would stay part of the word. "  AB12 777" gives "AB12".
std::string first_word(const std::string& line)
{
    const auto start = line.find_first_not_of(" \t\r\f\v");
    if (start == std::string::npos)
        return {};
    const auto end = line.find_first_of(" \t\r\f\v", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

// ---- the DUT-type list --------------------------------------------------------

const std::vector<std::string>& dut_types() { return exec().dut_types; }
bool duts_from_file() { return exec().types_from_file; }
int dut_type_count() { return exec().dut_type_count; }
const std::string& current_dut_type_name() { return exec().type_name; }

int count_duts()
{
    // Opening the file is also the test of where the types come from: exec() and the control
    // interface are both told the answer, so the two flags must change together. A missing file is
    // not an error here, hence the cleared error before the count of zero is judged.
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

// ---- state 0 ------------------------------------------------------------------------

int select_dut()
{
    // The remove-DUT hook of this application does nothing.

    header_clear(HDR_SEQUENCE);
    header_clear(HDR_TEST_NAME);
    header_clear(HDR_SERIAL);
    header_clear(HDR_TEST_LIST);
    // The type stays shown for the next unit of the same type.
    if (exec().new_dut_type == 1)
        header_clear(HDR_DUT);

    const HelpTopicKeeper keep;
    (void)help_set_topic("Selecting DUT type");
    header_clear(HDR_LOOPING);
    // Only the display name is wiped. The label and the index stay, because setup_dut() rebuilds
    // the name from them when the next unit repeats the same sequence.
    if (run().current_sequence >= 0 && run().current_sequence < static_cast<int>(run().dut.sequences.size()))
        run().dut.sequences[static_cast<std::size_t>(run().current_sequence)].display_name.clear();
    cntl_set_spec_type("");
    run().dut_serial.clear();

    const bool both = exec().new_dut_type == 1 && exec().new_unit == 1;
    if (both && !exec().types_built) {
        // Reading into a local list means a failed read leaves `types_built` false, so the next
        // selection tries the file again.
        std::vector<std::string> list;
        if (exec().types_from_file && read_dutlist(&list) == -1)
            return -1;
        CriticalSection cs;
        exec().dut_types = std::move(list);
        exec().types_built = true;
    }
    if (exec().dut_types.empty())
        return record_error("VEXA ERROR-> NO DUTS EITHER IN dutlist FILE OR IN DutList STRUCTURE");

    // Fallback for a menu result outside the list: the type already in use, else the first one
    // listed.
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
                // The card holds the type and then the serial number: "AB12 B010203" gives type
                // AB12 and serial B010203. An unknown type only warns and scans again, while a bad
                // serial number ends the selection with an error.
                const std::string rest = first_word(std::string(skip_words(scanned.c_str(), 1)));
                if (const char* problem = serial_number_problem(rest))
                    return record_error("VEXA ERROR-> BAR CODE SERIAL NUMBER: %s", problem);
                run().dut_serial = rest;
                set_standard_serial(checkSerialFormat(rest) ? 1 : 0);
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
        // A fresh record drops the old type's sequences, so the index goes back to -1 with it;
        // otherwise it would point into an empty list.
        run().dut = DutRecord{};
        run().dut.name = chosen;
        run().current_sequence = -1;
        header_set(HDR_DUT, run().dut.name.c_str());
    }

    // A further unit of the same type skips this block and keeps the control file that is already
    // open.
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
