/*
 * Prepares the DUT and the shared state that tests draw on. setupdut leads: it opens the control
 * section SETUP_DUT, shows the operator's texts, takes temperature and humidity, checks the DUT's
 * identity and firmware, and only then sends the factory set-up. The results go to proc_state and
 * step_state. Test-scope lookups depend on SETUP_DUT being the open section, so it is opened again
 * wherever another lookup may have intervened. A step that returns -1 ends the set-up there, with
 * the values stored so far left in place.
 */
#include "procedures/setupdut.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "control/cntl_interface.h"
#include "core/run.h"
#include "dut/dutio.h"
#include "dut/rdutlib.h"
#include "instruments/inst_config.h"
#include "platform/error.h"
#include "platform/text.h"
#include "platform/wait.h"
#include "procedures/proc_state.h"
#include "steps/cmdlist.h"
#include "steps/shipdoc.h"
#include "steps/step_state.h"
#include "steps/textsrch.h"
#include "steps/tmode.h"
#include "ui/help.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

constexpr Micros SETUP_SETTLE_MS = 2000;
constexpr std::array<int, 2> SETUP_IGNORE_EVENTS = {EVENT_POWER_ON, -1};

bool is_none(const std::string& text) { return containsText(text.c_str(), "NONE") == 1; }

// A multi-line text of the section, shown unless it says NONE.
int show_text(const char* name) { return showTextList(name, SCOPE_TEST) == -1 ? -1 : 0; }

// Reads from the test section now open, so CntlUtil must have succeeded before. On failure the
// caller's value is left as it was.
int section_number(const char* name, double* value)
{
    VarRecord v{};
    if (CntlVar(name, &v, SCOPE_TEST) == -1)
        return -1;
    *value = v.value;
    return 0;
}

// A reading from the environment setting, when it is set: 1 read, 0 not
// set, -1 a text that is no number.
int reading_from(const char* setting, double* value)
{
    const char* text = std::getenv(setting);
    if (!text)
        return 0;
    // sscanf also accepts texts such as "nan" and "inf", which would slip through later limit
    // comparisons, so the value must be finite as well.
    if (std::sscanf(text, "%lf", value) != 1 || !std::isfinite(*value))
        return record_error("VEXA ERROR-> %s IS NO NUMBER (%.20s)", setting, text);
    return 1;
}

// Rounds to a whole number and pads to four characters: 23.4 becomes two blanks and "23".
std::string reading_text(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%4.0lf", v);
    return text;
}

int read_temperature(double* out)
{
    // A reading from the environment is taken without asking the operator and is not compared with
    // the limits.
    const int from_env = reading_from("VEXATEMP", out);
    if (from_env != 0)
        return from_env == -1 ? -1 : 0;
    double low = 0, high = 0;
    if (section_number("TEMP_LO", &low) == -1 || section_number("TEMP_HI", &high) == -1)
        return -1;
    // A reading outside the limits brings a warning and another ask. After ENVIRONMENT_ASKS of
    // them the last reading stands, even if it is still outside, and the set-up goes on.
    for (int ask = 0; ask < ENVIRONMENT_ASKS; ++ask) {
        float t = 0;
        if (Temperature(&t) == -1)
            return -1;
        *out = t;
        char line[100];
        if (*out < low)
            std::snprintf(line, sizeof line, "Warning: Temperature of %.0f deg. is below minimum requirement of %.0f deg.",
                          *out, low);
        else if (*out > high)
            std::snprintf(line, sizeof line, "Warning: Temperature of %.0f deg. exceeds maximum recommended of %.0f deg.",
                          *out, high);
        else
            return 0;
        show_warning({line});
    }
    return 0;
}

int read_humidity(double* out)
{
    const int from_env = reading_from("VEXAHYD", out);
    if (from_env != 0)
        return from_env == -1 ? -1 : 0;
    *out = 50.0;
    // Humidity is asked only with TMODE a; otherwise 50 % is assumed and the humidity limits need
    // not be in the control file.
    if (!tmode_has('a'))
        return 0;
    for (int ask = 0; ask < ENVIRONMENT_ASKS; ++ask) {
        float h = 0;
        if (Humidity(&h) == -1)
            return -1;
        *out = h;
        double low = 0, high = 0;
        if (section_number("HUMIDITY_LO", &low) == -1 || section_number("HUMIDITY_HI", &high) == -1)
            return -1;
        char line[100];
        if (*out < low)
            std::snprintf(line, sizeof line, "Warning: Humidity of %.0f %% is below minimum recommended of %.0f %%",
                          *out, low);
        else if (*out > high)
            std::snprintf(line, sizeof line, "Warning: Humidity of %.0f %% exceeds maximum recommended of %.0f %%",
                          *out, high);
        else
            return 0;
        show_warning({line});
    }
    return 0;
}

// The text may stand anywhere in the sequence's label. Without a sequence record the answer is
// false, which makes firmware_verdict accept any firmware.
bool procedure_type_tests()
{
    const SequenceRecord* seq = sequence_record();
    if (!seq)
        return false;
    for (const char* t : {"PV", "CAL", "ADJ", "MQC"}) {
        if (containsText(seq->label.c_str(), t))
            return true;
    }
    return false;
}

FirmwareVerdict firmware_verdict(const std::string& firmware)
{
    const char* tmode = std::getenv("TMODE");
    // The revision is checked only when the sequence is of these types and TMODE contains V; in
    // other runs the firmware is accepted unseen.
    if (!procedure_type_tests() || !tmode || containsText(tmode, "V") == 0)
        return FIRMWARE_ACCEPTED;
    std::vector<std::string> ship;
    // One matching entry is enough, and an entry with NONE accepts any firmware. A list that
    // cannot be read is not fatal here: the pilot revision is tried next.
    if (CntlUtil("SETUP_DUT") != -1 && read_text_list("SHIP_REV", SCOPE_TEST, &ship) == 1) {
        for (const std::string& rev : ship) {
            if (is_none(rev) || (!rev.empty() && containsText(firmware.c_str(), rev.c_str())))
                return FIRMWARE_ACCEPTED;
        }
    }
    std::string pilot;
    if (CntlUtil("SETUP_DUT") == -1 || cntl_text("PILOT_REV", &pilot) == -1) {
        // A missing pilot revision is an answer, not a failure, so its error message is cleared
        // and the verdict speaks for it.
        clear_error();
        return FIRMWARE_NOT_SHIPPABLE;
    }
    return !pilot.empty() && containsText(firmware.c_str(), pilot.c_str()) ? FIRMWARE_PILOT : FIRMWARE_PILOT_WRONG;
}

// The generator's attenuator: 2 with TMODE a and a "table" unit 1 in
// g_config, else 1.
std::int16_t generator_attenuation()
{
    if (!tmode_has('a'))
        return 1;
    for (const InstRecord& r : inst_list()) {
        if (!r.name || r.unit != 1)
            continue;
        std::string name = *r.name;
        if (!name.empty() && name.front() == '*')
            name.erase(0, 1);
        // The length test turns the prefix comparison into one of the whole name: "*table" counts
        // once its star is removed, "table2" does not.
        if (name.size() == 5 && prefixEqual(name.c_str(), "table", 5) == 1)
            return 2;
    }
    return 1;
}

int factory_setup()
{
    if (DutSrqOK() == -1)
        return -1;
    // The order matters: the factory recall comes first because it would undo the data and header
    // settings, and the save follows them so that setup 1 holds them.
    for (const char* c : {"RECALL:SETUP FACTORY", "DATA:START 1;STOP 500", "DATA:ENCDG SRIBINARY", "HEADER OFF",
                          "SAVE:SETUP 1", "CLEARMENU"}) {
        if (DutWrite(c) == -1) {
            (void)DutSrqNOK();
            return -1;
        }
    }
    delay_ms(SETUP_SETTLE_MS);
    // The flush result is kept before DutSrqNOK is called, so that a failed flush is still what
    // the caller gets.
    const int rc = flushSrqs();
    (void)DutSrqNOK();
    return rc;
}

}  // namespace

// Splits the type after its leading letters and joins the halves with a blank, in upper case:
// "ab420c" becomes "AB 420C".
std::string id_pattern(std::string_view dut_type)
{
    std::size_t letters = 0;
    while (letters < dut_type.size() && std::isalpha(static_cast<unsigned char>(dut_type[letters])))
        ++letters;
    return upper_case(std::string(dut_type.substr(0, letters))) + " " + upper_case(std::string(dut_type.substr(letters)));
}

bool id_matches(std::string_view reply, std::string_view dut_type)
{
    const std::string pattern = id_pattern(dut_type);
    const std::size_t at = reply.find(pattern);
    if (at == std::string_view::npos)
        return false;
    const std::size_t after = at + pattern.size();
    // A letter or digit right after the match means a longer type name, so "AB 420" is not found
    // in a reply that says "AB 420C".
    return after >= reply.size() || !std::isalnum(static_cast<unsigned char>(reply[after]));
}

int dut_id_check(const std::string& dut_type)
{
    std::string reply;
    if (dut_query("ID?", &reply) == -1)
        return -1;
    // Only the first line of the reply is kept. The firmware text runs from "FV" to its end and is
    // stored before the identity is judged, so it is set even when the type does not match.
    reply = reply.substr(0, reply.find('\n'));
    ProcState& p = proc_state();
    const std::size_t fv = reply.find("FV");
    p.firmware = fv == std::string::npos ? "" : reply.substr(fv);
    if (!id_matches(reply, dut_type)) {
        beep();
        show_lines_wait({"DUT ID DOES NOT MATCH SELECTED DUT TYPE", reply});
        return record_error("DUT ID DOES NOT MATCH SELECTED DUT TYPE");
    }
    // The ship revision is set to 1 for accepted and 2 for pilot firmware; the two refusals leave
    // it unchanged.
    switch (firmware_verdict(p.firmware)) {
    case FIRMWARE_ACCEPTED:
        set_ship_revision(1);
        return 0;
    case FIRMWARE_PILOT:
        beep();
        show_lines_wait({"THIS IS PILOT FIRMWARE REVISION", reply});
        set_ship_revision(2);
        return 0;
    case FIRMWARE_PILOT_WRONG:
        show_lines_wait({"THIS PILOT FIRMWARE REVISION IS INCORRECT", reply});
        return record_error("PILOT FIRMWARE REVISION IS NOT CORRECT");
    case FIRMWARE_NOT_SHIPPABLE:
        break;
    }
    show_lines_wait({"INCORRECT FIRMWARE REVISION", reply});
    return record_error("FIRMWARE REVISION IS NOT SHIPPABLE");
}

int setupdut()
{
    dut_set_event_query("EVMSG?");
    if (CntlUtil("SETUP_DUT") == -1)
        return -1;
    std::string topic;
    if (cntl_text("HELPTOPIC", &topic) == -1)
        return -1;
    if (!is_none(topic) && help_set_topic(topic.c_str()) == -1)
        return -1;

    const TmodeLetters tmode = tmode_letters();
    // TMODE m takes precedence over b, so with both letters the FIELD_ADJ text is shown.
    if (show_text(tmode.has('m') ? "FIELD_ADJ" : tmode.has('b') ? "SERV_WARMUP" : "OPER_WARMUP") == -1)
        return -1;
    std::vector<std::string> calchk;
    const int has_calchk = read_text_list("SERV_CALCHK", SCOPE_TEST, &calchk);
    if (has_calchk == -1)
        return -1;
    if (has_calchk == 1 && !says_none(calchk)) {
        show_lines(calchk);
        if (tmode.has('b'))
            pause_on_return();
    }
    if (tmode.has('m') && show_text("ENTER_TEMP") == -1)
        return -1;

    ProcState& p = proc_state();
    if (read_temperature(&p.temperature) == -1 || read_humidity(&p.humidity) == -1)
        return -1;
    p.temperature_text = reading_text(p.temperature);
    p.humidity_text = reading_text(p.humidity);

    // 255 sets all eight bits of each event mask, and 32 is bit 5, the event summary, so that
    // events raise a service request.
    if (DutIgnore(SETUP_IGNORE_EVENTS) == -1 || DutWrite("DESE 255") == -1 || DutWrite("*ESE 255") == -1 ||
        DutWrite("*SRE 32") == -1)
        return -1;
    // The identity comes first, so a DUT of the wrong type or firmware is refused before its
    // set-up is overwritten.
    if (dut_id_check(run().dut.name) == -1 || factory_setup() == -1)
        return -1;

    // The identity check may have opened the section again for its lists.
    double channels = 0, low = 0;
    if (CntlUtil("SETUP_DUT") == -1 || section_number("NUM_OF_CHAN", &channels) == -1)
        return -1;
    // Written as a negated range so that a value that is no number fails too. A fraction within
    // the range is cut off below: 2.5 gives 2 channels.
    if (!(channels >= 1 && channels <= 4))
        return record_error("CONTROL FILE ERROR: NUM_OF_CHAN %g IS NOT 1 TO 4", channels);
    StepsState& s = step_state();
    s.dut_channels = static_cast<std::int16_t>(channels);
    p.gen_atten = generator_attenuation();
    // With TMODE b or w the low frequency is fixed at 10 and GEN_FREQ_LOW is not read, so the
    // control file may lack it. Otherwise its fraction is dropped: 12.7 becomes 12.
    if (tmode.has('b') || tmode.has('w')) {
        p.gen_freq_low = 10.0;
    } else {
        if (section_number("GEN_FREQ_LOW", &low) == -1)
            return -1;
        p.gen_freq_low = std::trunc(low);
    }
    s.channel_base = 0;
    s.manual_source_mode = 0;
    clear_work();
    return 0;
}

}  // namespace vrx
