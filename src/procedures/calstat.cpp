/*
 * Tracks the DUT's calibration status, both in proc_state().cal and in the NV-RAM words behind it.
 * calStart clears that state, takes the word addresses from the control file, loads the stored
 * statuses and runs the checks that suit the procedure type. setCalStatus then records each
 * calibration's start and result, writing a shared word as passed when the parts it stands for
 * have passed. calEnd handles the option word and checks the write protection. calStart has to run
 * first, because the others work with the addresses it stores.
 */
#include "procedures/calstat.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "platform/error.h"
#include "platform/text.h"
#include "procedures/proc_state.h"
#include "procedures/setnvram.h"
#include "steps/cmdlist.h"
#include "steps/testerr.h"
#include "steps/textsrch.h"
#include "steps/tmode.h"
#include "ui/menu_box.h"
#include "ui/menu_select.h"

namespace vrx {
namespace {

// The four types with the option word (names compared whole, any case).
constexpr const char* OPTION_TYPES[] = {"VRX21", "VRX24", "VRX28", "VRX29"};

// The lengths are compared first, so the prefix comparison covers the whole name and "VRX2" does
// not match "VRX21".
bool same_name(std::string_view a, const char* b)
{
    const std::string_view bv = b;
    return a.size() == bv.size() && prefixEqual(std::string(a).c_str(), b, static_cast<int>(a.size())) == 1;
}

bool dut_type_is(const char* name) { return same_name(run().dut.name, name); }

bool has_option_word()
{
    for (const char* t : OPTION_TYPES) {
        if (dut_type_is(t))
            return true;
    }
    return false;
}

// The sequence's procedure type (its label) holds the text, any case.
bool procedure_type_has(const char* text)
{
    const SequenceRecord* seq = sequence_record();
    return seq && containsText(seq->label.c_str(), text) == 1;
}

// Exact and case-sensitive, unlike procedure_type_has: a label that merely contains the text does
// not match. Without a sequence record the answer is no.
bool procedure_type_is(const char* text)
{
    const SequenceRecord* seq = sequence_record();
    return seq && seq->label == text;
}

bool procedure_type_tests()
{
    return procedure_type_has("PV") || procedure_type_has("CAL") || procedure_type_has("ADJ") ||
           procedure_type_has("MQC");
}

int address_of(const char* name, NvWord* word)
{
    VarRecord v{};
    if (CntlVar(name, &v, SCOPE_TEST) == -1)
        return -1;
    // The negated range test also refuses NaN, and a fraction such as 1024.5 fails the floor test.
    // The word keeps its earlier address on failure.
    if (!(v.value >= 0.0 && v.value <= 4294967295.0) || v.value != std::floor(v.value))
        return record_error("CONTROL FILE ERROR: %s IS NO NV-RAM ADDRESS", name);
    word->address = static_cast<long>(v.value);
    return 0;
}

int no_address(const char* label)
{
    return record_error("CONTROL FILE ERROR: ICON_PARAM_LIST GIVES NO ADDRESS FOR '%s'", label);
}

int write_checked(const char* label, const NvWord& word, std::int16_t value)
{
    // Stops a status from being written when the control file listed no address for its word.
    if (!word.known())
        return no_address(label);
    return writeCheck(label, word.address, value);
}

// The ICON_PARAM_LIST: each calibration name followed by its address.
struct IconEntry {
    std::string name;
    long address;
};

int read_icon_list(std::vector<IconEntry>* out)
{
    std::vector<std::string> list;
    const int found = read_text_list("ICON_PARAM_LIST", SCOPE_TEST, &list);
    if (found == -1)
        return -1;
    if (found == 0)
        return record_error("CONTROL ERROR-> TEXT BLOCK ICON_PARAM_LIST NOT FOUND, CntlMText() FAILED");
    out->clear();
    // The list alternates name and address, so four entries make two pairs. A last name without an
    // address is ignored.
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
        long address = 0;
        // Base 10 makes an address such as "0x400" fail at the x. The trim is needed because
        // parse_long refuses trailing blanks.
        if (!parse_long(trim(list[i + 1]), 10, 0, 0x7FFFFFFFL, &address))
            return record_error("CONTROL FILE ERROR: ICON_PARAM_LIST ADDRESS '%s' OF '%s'", list[i + 1].c_str(),
                                list[i].c_str());
        out->push_back({list[i], address});
    }
    return 0;
}

// Sorts each listed word into its group by name, the first matching branch winning, and reads its
// status from the DUT. The three pulse names share one address and one status, so the last of them
// in the list stays in place. Names that match no branch are passed over.
int read_statuses(const std::vector<IconEntry>& list)
{
    CalState& c = proc_state().cal;
    for (const IconEntry& e : list) {
        const char* n = e.name.c_str();
        if (containsText(n, "cvr_cal")) {
            c.voltage_reference.address = e.address;
            if (getLongConst(e.address, -1, &c.vref) == -1)
                return -1;
        } else if (containsText(n, "hf_cal")) {
            c.frequency_response.address = e.address;
            if (getLongConst(e.address, -1, &c.hf) == -1)
                return -1;
        } else if (containsText(n, "trig_pos_cal") || containsText(n, "glitch_trig_cal") ||
                   containsText(n, "pnp_latency_cal")) {
            c.pulse_trigger.address = e.address;
            if (getLongConst(e.address, -1, &c.pulse_word) == -1)
                return -1;
        } else if (containsText(n, "probe_comp_cal")) {
            c.probe_comp.address = e.address;
            if (getLongConst(e.address, -1, &c.probe) == -1)
                return -1;
        }
        // A group that has passed stands for each of its calibrations.
        if (c.vref == CAL_PASS)
            c.probe = CAL_PASS;
        // Skew, glitch and pnp take their pass from the shared pulse word. The test runs after
        // each entry, so once raised they stay passed even if a later entry reads differently.
        if (c.pulse_word == CAL_PASS)
            c.skew = c.glitch = c.pnp = CAL_PASS;
    }
    return 0;
}

int store_constants()
{
    double stored = 0.0;
    if (readDutNum("CALIBRATE:STORE?", &stored) == -1)
        return -1;
    // The DUT answers 0 when the constants were stored; another whole number is a failure.
    if (std::trunc(stored) != 0.0) {
        (void)testError("CALIBRATE:STORE? Failed", "Inst. requires Repair");
        return -1;
    }
    return 0;
}

// Selects the address first, since ":WORD?" reads whatever address was last set. The address is
// sent as the control file spells it, without conversion.
int read_word_at(const std::string& address, const char* write, double* value)
{
    if (DutWrite((std::string(write) + " " + address).c_str()) == -1)
        return -1;
    return readDutNum(":WORD?", value);
}

}  // namespace

// ---- the words ---------------------------------------------------------------------------

int writeCheck(const char* label, long address, std::int16_t value)
{
    std::int16_t back = 0;
    // The value is read back from the DUT, so a write that was accepted but did not take effect is
    // reported as well.
    if (setLongConst(address, -1, value) == -1 || getLongConst(address, -1, &back) == -1)
        return -1;
    if (back != value)
        return record_error("TESTERROR-> writeCheck(): ICON STATUS FOR '%s', NOT SET TO %d", label, value);
    return 0;
}

int readCheck(const char* label, long address, std::int16_t value)
{
    std::int16_t v = 0;
    if (getLongConst(address, -1, &v) == -1)
        return -1;
    if (v != value)
        return record_error("TESTERROR-> readCheck(): ICON STATUS FOR '%s', NOT SET TO %d", label, value);
    return 0;
}

// A start marks the affected parts as not passed and writes the word as in progress. Other values
// are kept in the state, and where several parts share a word it is written as passed once all of
// them have passed. A name that matches nothing returns 0.
int setCalStatus(const char* name, std::int16_t value)
{
    CalState& c = proc_state().cal;
    const char* n = name ? name : "";
    if (value == CAL_IN_PROGRESS) {
        if (containsText(n, "cvr_cal"))
            return write_checked(ICON_VOLTAGE_REFERENCE, c.voltage_reference, CAL_IN_PROGRESS);
        if (containsText(n, "hf_cal")) {
            c.hf = CAL_NOT_PASSED;
            return write_checked(ICON_FREQUENCY_RESPONSE, c.frequency_response, CAL_IN_PROGRESS);
        }
        if (containsText(n, "skew_cals")) {
            c.skew = CAL_NOT_PASSED;
            return write_checked(ICON_PULSE_TRIGGER, c.pulse_trigger, CAL_IN_PROGRESS);
        }
        if (containsText(n, "glitch_trig_cal") || containsText(n, "pnpltcal")) {
            // Starting the glitch calibration also withdraws the pnp pass, so pnp has to pass
            // again before the shared word can.
            c.glitch = c.pnp = CAL_NOT_PASSED;
            return write_checked(ICON_PULSE_TRIGGER, c.pulse_trigger, CAL_IN_PROGRESS);
        }
        if (containsText(n, "pnp_latency_cal")) {
            c.pnp = CAL_NOT_PASSED;
            return write_checked(ICON_PULSE_TRIGGER, c.pulse_trigger, CAL_IN_PROGRESS);
        }
        if (containsText(n, "probe_comp_cal"))
            return write_checked(ICON_PROBE_COMP, c.probe_comp, CAL_IN_PROGRESS);
        return 0;
    }
    if (containsText(n, "cvr_cal")) {
        // Held in the state without touching the word; the probe_comp_cal branch writes the pass
        // once both have passed.
        c.vref = value;
        return 0;
    }
    if (containsText(n, "hf_cal")) {
        c.hf = value;
        return write_checked(ICON_FREQUENCY_RESPONSE, c.frequency_response, value);
    }
    if (containsText(n, "skew_cals")) {
        c.skew = value;
        // The three calibrations share this word. With skew passed but glitch still open, nothing
        // is written and the word stays as it was.
        if (c.skew == CAL_PASS && c.glitch == CAL_PASS && c.pnp == CAL_PASS)
            return write_checked(ICON_PULSE_TRIGGER, c.pulse_trigger, CAL_PASS);
        return 0;
    }
    if (containsText(n, "glitch_trig_cal")) {
        // No write here: the shared pass is written from the skew or pnp branch, which finds this
        // value.
        c.glitch = value;
        return 0;
    }
    if (containsText(n, "pnp_latency_cal")) {
        c.pnp = value;
        if (c.skew == CAL_PASS && c.glitch == CAL_PASS && c.pnp == CAL_PASS)
            return write_checked(ICON_PULSE_TRIGGER, c.pulse_trigger, CAL_PASS);
        return 0;
    }
    if (containsText(n, "probe_comp_cal")) {
        c.probe = value;
        // Completes the pair begun by cvr_cal, so the pass goes to the voltage reference word and
        // not to the probe's own.
        if (c.probe == CAL_PASS && c.vref == CAL_PASS)
            return write_checked(ICON_VOLTAGE_REFERENCE, c.voltage_reference, CAL_PASS);
        return 0;
    }
    return 0;
}

// ---- the hardware checks -------------------------------------------------------------------

int chkNVRamSize()
{
    std::string low, high;
    if (cntl_text("LOW_NV_RAM_ADDR", &low) == -1 || cntl_text("HIGH_NV_RAM_ADDR", &high) == -1)
        return -1;
    double a = 0, b = 0, c = 0, d = 0;
    if (read_word_at(low, "ADDRESS", &a) == -1 || read_word_at(high, "ADDRESS", &b) == -1)
        return -1;
    // The 16-bit complement of the low word always differs from it: 4660 gives 60875. If the high
    // address fell on the same cell as the low one, the low word would therefore change.
    const unsigned probe = 65535u - (static_cast<unsigned>(a) & 0xFFFFu);
    // The high address was the last one selected, so this write lands there. The low word is then
    // read again to see whether it moved.
    if (DutWrite((":WORD " + std::to_string(probe)).c_str()) == -1 || readDutNum(":WORD?", &c) == -1 ||
        read_word_at(low, ":ADDRESS", &d) == -1)
        return -1;
    // The high word is put back whatever the check finds.
    if (DutWrite(("ADDRESS " + high).c_str()) == -1 ||
        DutWrite((":WORD " + std::to_string(static_cast<unsigned>(b) & 0xFFFFu)).c_str()) == -1)
        return -1;
    // Both must hold: the high word kept the probe value and the low word kept its own.
    if (d != a || c != static_cast<double>(probe)) {
        (void)testError("chkNVRamSize", "NV RAM SIZE INCORRECT");
        return -1;
    }
    return 0;
}

int chkDipSwitches()
{
    std::string address;
    double wanted = 0;
    if (cntl_text("DIPSWITCH_ADDR", &address) == -1 || cntl_number("DIP_SWITCH", &wanted) == -1)
        return -1;
    double value = 0;
    if (DutWrite(("ADDRESS " + address).c_str()) == -1 || readDutNum("WORD?", &value) == -1)
        return -1;
    if (std::trunc(value) == std::trunc(wanted))
        return 0;
    if (tmode_has('b')) {
        VarRecord alternate{};
        // A missing alternate is no error by itself; the check then ends in the mismatch below.
        const int found = cntl_find_var("ALTERNATE_DIP_SWITCH", SCOPE_TEST, &alternate);
        if (found == -1)
            return -1;
        if (found == 1 && std::trunc(value) == std::trunc(alternate.value))
            return 0;
    }
    (void)testError("chkDipSwitches()", "DIP SWITCH SETTING INCORRECT");
    return -1;
}

// ---- sequence start and end ----------------------------------------------------------------

int calStart()
{
    ProcState& p = proc_state();
    // Drops addresses and statuses left from an earlier sequence before new ones are read.
    p.cal = CalState{};
    CalState& c = p.cal;
    if (CntlUtil("CAL_START") == -1 || address_of("hwAInstrSerialNumberDigit", &c.serial_digit) == -1)
        return -1;
    // Asked for only on the types that have the word, so control files for other types need not
    // define it.
    if (has_option_word() && address_of("hwAOptionMathPak", &c.option) == -1)
        return -1;
    std::vector<IconEntry> list;
    if (read_icon_list(&list) == -1 || DutWrite("PASSWORD HARPOON") == -1)
        return -1;
    if ((procedure_type_has("ADJ") || procedure_type_has("FBT")) &&
        wpSwitchCheck(NV_WRITABLE, c.serial_digit.address) == -1)
        return -1;
    std::string set_pass;
    if (cntl_text("SET_PASS", &set_pass) == -1)
        return -1;
    if (procedure_type_has("ADJ") && containsText(set_pass.c_str(), "PASS_CAL")) {
        const IconEntry* hf = nullptr;
        for (const IconEntry& e : list) {
            // Takes the first hf_cal entry, while read_statuses keeps the last one it meets.
            if (!hf && containsText(e.name.c_str(), "hf_cal"))
                hf = &e;
        }
        if (!hf)
            return no_address(ICON_FREQUENCY_RESPONSE);
        // Done before read_statuses, so the pass written here is what that function reads back
        // into the state.
        if (setLongConst(hf->address, -1, CAL_PASS) == -1 || store_constants() == -1)
            return -1;
    }
    if (read_statuses(list) == -1)
        return -1;
    if (procedure_type_tests() && run().test_mode == MODE_FULL_SEQUENCE &&
        (chkNVRamSize() == -1 || chkDipSwitches() == -1))
        return -1;
    // From here on the stored statuses must already be passes. That is demanded only of the exact
    // labels MQC and PV, and not in select mode or with TMODE 'b'.
    if (tmode_has('b') || run().test_mode == MODE_SELECT || !(procedure_type_is("MQC") || procedure_type_is("PV")))
        return 0;
    const struct {
        const char* label;
        const NvWord& word;
    } words[] = {
        {ICON_VOLTAGE_REFERENCE, c.voltage_reference},
        {ICON_FREQUENCY_RESPONSE, c.frequency_response},
        {ICON_PULSE_TRIGGER, c.pulse_trigger},
    };
    // Probe compensation is not in the table: read_statuses takes it as passed when the voltage
    // reference word is.
    for (const auto& w : words) {
        if (!w.word.known())
            return no_address(w.label);
        if (readCheck(w.label, w.word.address, CAL_PASS) == -1)
            return -1;
    }
    return 0;
}

int secureErase(std::int16_t end_code)
{
    const CalState& c = proc_state().cal;
    // These two types get the option word set to 1 whatever the end code or procedure; the
    // question below is for the other two, after a passed MQC.
    if (dut_type_is("VRX29") || dut_type_is("VRX24")) {
        if (!c.option.known())
            return record_error("CONTROL FILE ERROR: NO hwAOptionMathPak ADDRESS");
        return setWordConst(c.option.address, -1, 1);
    }
    if (!procedure_type_has("MQC") || end_code != END_PASS || !(dut_type_is("VRX21") || dut_type_is("VRX28")))
        return 0;
    if (!c.option.known())
        return record_error("CONTROL FILE ERROR: NO hwAOptionMathPak ADDRESS");
    if (tmode_has('g') && run().test_mode != MODE_SELECT) {
        const std::string stars(49, '*');
        show_lines_wait({stars, stars, "*****                                       *****",
                         "*****        SET INSTRUMENT OPTIONS         *****",
                         "*****                                       *****", stars, stars});
    }
    show_line("Option 2F is enabled.");
    const int choice = select_inline("Leave enabled?", {"NO", "YES"}, 0);
    clear_work();
    // Index 1 is YES. Any other outcome of the menu clears the option word and skips the erase.
    if (choice != 1)
        return setWordConst(c.option.address, -1, 0);
    if (setWordConst(c.option.address, -1, 1) == -1 || DutSrqOK() == -1)
        return -1;
    int event = -1;
    // *OPC makes the DUT report when the erase is done, which is the event awaited here. DutSrqNOK
    // runs before rc is judged, so it follows a failed write or a timeout as well.
    int rc = DutWrite(":CVLSECURE; *OPC");
    if (rc != -1)
        rc = DutWait(&event, CVLSECURE_TIMEOUT_S);
    (void)DutSrqNOK();
    if (rc == -1)
        return -1;
    // DutWait gives 0 for a timeout, kept apart from the -1 of a failed exchange; on other results
    // the event must still be the right one.
    if (rc == 0)
        return record_error("TIMED OUT DURING CVLSECURE");
    if (event != EVENT_OPERATION_COMPLETE)
        return record_error("UNEXPECTED EVENT DURING CVLSECURE <%d>", event);
    return 0;
}

int calEnd(std::int16_t end_code)
{
    const CalState& c = proc_state().cal;
    // The option word is handled before the protection check, since secureErase writes to the DUT
    // and the check below expects its memory protected.
    if (run().test_mode == MODE_FULL_SEQUENCE && !tmode_has('m') && !tmode_has('b') && has_option_word() &&
        secureErase(end_code) == -1)
        return -1;
    if (!c.serial_digit.known())
        return record_error("CONTROL FILE ERROR: NO hwAInstrSerialNumberDigit ADDRESS");
    return wpSwitchCheck(NV_PROTECTED, c.serial_digit.address);
}

}  // namespace vrx
