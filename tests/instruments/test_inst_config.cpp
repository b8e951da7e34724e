// g_config: the loader's messages with their lines, the records it keeps,
// the calibration-due check on the station clock, and the lookups.
#include <cstdio>
#include <cstring>

#include "doubles.h"
#include "log_fixture.h"

namespace vrx::test {
namespace {

// Builds g_config text in memory or on the fixture's drive, runs it through the loader, and checks
// the record list, the messages and the lookups that come out. Tests either feed a stream to the
// loader through load(), go through load_config(), or write the file where ensure_g_config() and
// the lookups read it. The record list, the used marks, the error text and inst_state() are
// shared, so order matters inside a test: text is loaded first, then instruments are opened, and
// the error text is read before another failing call replaces it. Hardware opens and family
// drivers are replaced by doubles, so these tests judge configuration handling rather than bus
// traffic.
const std::string HEAD = "GVERSION \"$Revision: 1.3 $\"\n";

// A record of station 1 with the required items; `extra` goes before ")".
std::string record(const std::string& name, const std::string& id, int unit, const std::string& pool,
                   const std::string& due = "n/a", const std::string& extra = "")
{
    // The address is always 10 + unit, so unit 1 sits at 11, which the lookup tests rely on. As
    // `extra` follows the required items, a tag repeated there is the second occurrence: this is
    // how tests exercise the rules for repeated tags.
    return "CEDAT ( ISYSTEMNO \"1\" INAME \"" + name + "\" IDDRIVER \"" + id + "\" IUNIT \"" +
           std::to_string(unit) + "\" IIDNO \"" + pool + "\" IDUEDATE \"" + due +
           "\" IADDRESS \"" + std::to_string(10 + unit) + "\" " + extra + ")\n";
}

// Wraps the station fixture with a reset of the doubles on both sides, so a driver or init
// function replaced by one test does not act in the next.
class GConfig : public StationFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes up before the doubles are reset, and TearDown runs in the
        // opposite order.
        StationFixture::SetUp();
        reset_doubles();
    }
    void TearDown() override
    {
        reset_doubles();
        StationFixture::TearDown();
    }

    // Loads the text as a g_config stream; returns the loader's status.
    int load(const std::string& text)
    {
        // Clearing first ensures that a message checked after load() comes from this load and not
        // from an earlier case.
        clear_error();
        // The buffer is opened read-only, which is why casting away const is acceptable; `text`
        // must outlive the stream, and it does because the stream is closed before returning.
        std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        // fmemopen may refuse a zero-length buffer, so an empty configuration is represented by an
        // empty temporary file instead.
        if (text.empty())
            f = std::tmpfile();
        // The path is only a label here, since the data comes from the stream; g_config_path()
        // reports it afterwards.
        const int rc = load_g_config_stream(f, "\\vorevud\\g_config");
        std::fclose(f);
        return rc;
    }
    int count() const { return static_cast<int>(std::distance(inst_list().begin(), inst_list().end())); }
};

TEST_F(GConfig, BrokenFilesGiveTheirMessage)
{
    const std::string ok = record("Dm", "hp3478a", 1, "P1");
    std::vector<std::pair<std::string, std::string>> cases = {
        {"", "VEXA ERROR-> G_CONFIG VERSION NUMBER NOT FOUND"},
        {ok, "VEXA ERROR-> G_CONFIG VERSION NUMBER NOT FOUND"},
        {"GVERSION \"1.3\"\n", "VEXA ERROR-> G_CONFIG VERSION NUMBER NOT FOUND"},
        {"GVERSION \"$Revision: 0.0 $\"\n", "VEXA ERROR-> G_CONFIG VERSION NUMBER NOT FOUND"},
        {"GVERSION 1.3\n", "VEXA ERROR-> G_CONFIG VERSION NUMBER NOT FOUND"},
        {HEAD + ok + "CEDAT ( ISYSTEMNO \"1\" INAME \"Dm\" @ )\n",
         "VEXA ERROR-> LINE 3 in G_CONFIG FILE, INVALID CHARACTER"},
        {HEAD + "\n\nINAME \"Dm\"\n", "VEXA ERROR-> LINE 4 in G_CONFIG - REQUIRED CEDAT "},
        {HEAD + ok + ")\n", "VEXA ERROR-> LINE 3 in G_CONFIG - REQUIRED CEDAT "},
        {HEAD + "CEDAT ISYSTEMNO \"1\" )\n", "VEXA ERROR-> LINE 2 in G_CONFIG FILE MISSING '('"},
        {HEAD + "CEDAT ( INAME \"Dm\" )\n", "VEXA ERROR-> LINE 2 in G_CONFIG - REQUIRED ISYSTEMNO "},
        {HEAD + "CEDAT ( ISYSTEMNO 1 )\n", "VEXA ERROR-> LINE 2 in G_CONFIG FILE, EXPECTED A STRING"},
        {HEAD + "CEDAT ( ISYSTEMNO \"1\"\n INAME Dm )\n",
         "VEXA ERROR-> LINE 3 in G_CONFIG FILE, EXPECTED A STRING"},
        {HEAD + "CEDAT ( ISYSTEMNO \"1\" BOGUS \"x\" )\n",
         "VEXA ERROR-> LINE 2 in G_CONFIG FILE - UNDEFINED TAG"},
        {HEAD + "CEDAT ( ISYSTEMNO \"1\" ( INAME \"Dm\" ) )\n",
         "VEXA ERROR-> LINE 2 in G_CONFIG FILE - UNDEFINED TAG"},
        {HEAD + "CEDAT ( ISYSTEMNO \"1\" TEST \"x\" )\n",
         "VEXA ERROR-> LINE 2 in G_CONFIG FILE - TAG NOT DEFINED"},
        {HEAD + "CEDAT ( ISYSTEMNO \"1\" INAME \"Dm\"\n\n", "VEXA ERROR-> LINE 4 in G_CONFIG FILE MISSING ')'"},
        {HEAD + "CEDAT ( ISYSTEMNO \"1\" IPATH \"" + std::string(300, 'p') + "\" )\n",
         "VEXA ERROR-> LINE 2 in G_CONFIG FILE, INVALID CHARACTER"},
        {HEAD + "CEDAT ( ISYSTEMNO \"1\" INAME \"Dm\" IDDRIVER \"x\" IUNIT \"1\" IDUEDATE \"n/a\" IADDRESS \"1\" )\n",
         "VEXA ERROR-> REQUIRED ITEM UNDEFINED IN G_CONFIG FILE"},
        {HEAD + "CEDAT ( ISYSTEMNO \"1\" INAME \"Dm\" IDDRIVER \"x\" IIDNO \"1\" IDUEDATE \"n/a\" IADDRESS \"1\" )\n",
         "VEXA ERROR-> REQUIRED ITEM UNDEFINED IN G_CONFIG FILE"},
        // another station's record is skipped, but not a broken token stream
        {HEAD + "CEDAT ( ISYSTEMNO \"2\" INAME \"x\" ! )\n", "VEXA ERROR-> LINE 2 in G_CONFIG FILE, INVALID CHARACTER"},
    };
    // One value over each text tag's limit.
    const struct {
        const char* tag;
        // The longest accepted length; the cases below use max + 1, so INAME is tried with 12
        // characters and IPATH with 128. The 300-character IPATH above fails differently, as an
        // invalid character, before this limit is applied.
        std::size_t max;
        // The words that precede "STRING TOO LONG" in the message, which differ from the tag's own
        // name.
        const char* what;
    } limits[] = {
        {"INAME", 11, "Name"}, {"IDDRIVER", 15, "ID"}, {"IIDNO", 20, "Pool Num"},
        {"IDUEDATE", 8, "Cal. Due"}, {"IMODELOPTION", 22, "Model"}, {"ISERIALNO", 20, "Serial Num"},
        {"ITYPEID", 10, "Type ID"}, {"ICALDATE", 8, "Cal. Date"}, {"IVERSION", 7, "g_config vers."},
        {"IPATH", 127, "g_config path"}, {"IPNAME", 10, "g_config port name"},
        {"IDANGER", 10, "instrument reset too long"},
    };
    // Each limit yields two cases: the overlong value as the tag's first occurrence, and as its
    // second.
    for (const auto& l : limits) {
        cases.push_back({HEAD + "CEDAT ( ISYSTEMNO \"1\" " + l.tag + " \"" + std::string(l.max + 1, 'v') + "\" )\n",
                         std::string("VEXA ERROR-> ") + l.what + " STRING TOO LONG IN g_config"});
        // also when the tag is repeated: the first value stays, but the
        // second is still held to the limit
        cases.push_back({HEAD + "CEDAT ( ISYSTEMNO \"1\" " + l.tag + " \"v\" " + l.tag + " \"" +
                             std::string(l.max + 1, 'v') + "\" )\n",
                         std::string("VEXA ERROR-> ") + l.what + " STRING TOO LONG IN g_config"});
    }
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(load(text), -1) << text;
        // At most 76 characters of the expected message are compared. The longest one here, for
        // IDANGER, has 66, so none is cut at present, but the end of a message beyond 76 would not
        // be checked.
        EXPECT_EQ(current_error_text(), std::string(message).substr(0, 76)) << text;
    }
    // The records read before the error stay in the list.
    ASSERT_EQ(load(HEAD + ok + "CEDAT ( ISYSTEMNO \"1\" BOGUS \"x\" )\n"), -1);
    // One record also shows that each load starts a new list: several earlier cases loaded `ok`
    // too, and their records have not piled up.
    EXPECT_EQ(count(), 1);
}

TEST_F(GConfig, RecordsAndTheirFields)
{
    // Station 2's record carries an unknown tag and a 200-character path, both errors in a station
    // 1 record, yet the load succeeds. The number tags accept leading blanks and trailing junk: "
    // 1x" counts as station 1, and " -3junk" is taken without complaint before "2" replaces it.
    ASSERT_EQ(load(HEAD + "# the bench\n" +
                   "CEDAT ( ISYSTEMNO \"2\" INAME \"Dm\" BOGUS \"x\" IPATH \"" + std::string(200, 'p') + "\" )\n" +
                   record("Dm", "hp3478a", 1, "P1", "n/a",
                          "IUNIT \" -3junk\" IUNIT \"2\" IIDNO \"P9\" ISADDRESS \"5\" IPNAME \"GPIB\"") +
                   record("Sg", "hp8656b", 1, "P2") + "CEDAT ( ISYSTEMNO \" 1x\" INAME \"Ps\" IDDRIVER \"ps\" "
                   "IUNIT \"1\" IIDNO \"P3\" IDUEDATE \"n/a\" IADDRESS \"4\" )\n"),
              0)
        << current_error_text();
    EXPECT_EQ(g_config_version(), "1.3");
    EXPECT_EQ(g_config_path(), "\\vorevud\\g_config");
    ASSERT_EQ(count(), 3);  // station 2's record skipped unjudged
    auto it = inst_list().begin();
    EXPECT_EQ(*it->name, "Ps");  // the list runs in reverse file order
    ++it;
    EXPECT_EQ(*it->name, "Sg");
    ++it;
    // A reference into the list, so it must not be used after the load_config() further down
    // replaces the records.
    const InstRecord& dm = *it;
    EXPECT_EQ(dm.unit, 2);                   // numeric tags: the last value wins
    EXPECT_EQ(*dm.pool_number, "P1");        // text tags: the first stays
    EXPECT_EQ(dm.secondary_address, 5);
    // The Ps record has no ISADDRESS, and -1 stands for no secondary address; a text tag that is
    // left out stays without a value instead of becoming an empty string.
    EXPECT_EQ(inst_list().begin()->secondary_address, -1);
    EXPECT_FALSE(dm.model.has_value());

    // An unexpanded revision keyword counts as 0.0; no records is an empty list.
    load_config("GVERSION \"$Revision$\"\n");
    // Contrast with BrokenFilesGiveTheirMessage, where a keyword spelled out as "$Revision: 0.0 $"
    // is refused.
    EXPECT_EQ(g_config_version(), "0.0");
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(open_instrument("Sg", 1), nullptr);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DEVICE: Sg NOT FOUND IN g_config");
    FoundInstrument found;
    // The same missing instrument gives a different message here than from open_instrument(), so
    // callers cannot treat the two texts as one.
    EXPECT_EQ(find_instrument("Sg", 1, &found), -1);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> CAN'T FIND INST Sg UNIT 1");
}

TEST_F(GConfig, LookupsFindTheRightRecord)
{
    // Reversed, the list reads Ps 2, *Ps 1, Sg2 2, later_sg, hp3478a, first_sg. That order decides
    // the answers below: Sg with unit -1 stops at Sg2, and Sg unit 1 passes it because of its unit
    // and stops at later_sg before first_sg.
    load_config(HEAD + record("Sg", "first_sg", 1, "P1") + record("Dm", "hp3478a", 1, "P2") +
                record("Sg", "later_sg", 1, "P3") + record("Sg2", "hp8656b", 2, "P4") +
                record("*Ps", "manual", 1, "P5") + record("Ps", "hp6632", 2, "P6"));

    const struct {
        const char* family;
        int unit;
        const char* id;
        // 0 when the record's name starts with "*". The star is not part of the family, so a
        // request for "Ps" finds "*Ps".
        int programmable;
    } cases[] = {
        {"Sg", 1, "later_sg", 1},   // the same name and unit: the later record
        {"Sg", 2, "hp8656b", 1},    // "Sg" matches the name Sg2
        {"Sg", -1, "hp8656b", 1},   // unit -1: the first of the family in list order
        {"Dm", 1, "hp3478a", 1},
        {"Ps", 1, "manual", 0},     // hand-operated
        {"Ps", 2, "hp6632", 1},
    };
    for (const auto& c : cases) {
        const char* id = open_instrument(c.family, c.unit);
        ASSERT_NE(id, nullptr) << c.family << c.unit << current_error_text();
        EXPECT_STREQ(id, c.id);
        EXPECT_EQ(inst_state().programmable_flag, c.programmable) << c.family << c.unit;
        FoundInstrument f;
        // The unit -1 form is exercised through open_instrument() only; find_instrument() is
        // compared just for real units.
        if (c.unit >= 0) {
            ASSERT_EQ(find_instrument(c.family, c.unit, &f), 0);
            EXPECT_EQ(f.driver_id, c.id);
            EXPECT_EQ(f.programmable, c.programmable);
        }
    }
    // The hand-operated one leaves the current bus instrument alone.
    ASSERT_NE(open_instrument("Dm", 1), nullptr);
    // 10 + unit 1, from record().
    EXPECT_EQ(inst_state().current_address, 11);
    ASSERT_NE(open_instrument("Ps", 1), nullptr);
    EXPECT_EQ(*inst_state().current_instrument->driver_id, "hp3478a");
    EXPECT_EQ(inst_state().current_address, 11);

    // What was opened is marked used, except while resetting.
    clear_used_flags();
    // The flag has to be lowered again before Ps is opened, or that open would go unmarked as
    // well.
    inst_state().resetting_flag = 1;
    ASSERT_NE(open_instrument("Dm", 1), nullptr);
    inst_state().resetting_flag = 0;
    ASSERT_NE(open_instrument("Ps", 1), nullptr);
    int used = 0;
    for (const InstRecord& r : inst_list())
        used += r.used;
    // Dm contributes 0 because it was opened while resetting, and Ps contributes 1; being
    // hand-operated does not stop an instrument from being marked.
    EXPECT_EQ(used, 1);
    EXPECT_EQ(open_instrument("Cg", 1), nullptr);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> DEVICE: Cg NOT FOUND IN g_config");
}

TEST_F(GConfig, FindingAnInstrumentLoadsTheFileFirst)
{
    // Nothing has been loaded at this point, so the lookup can succeed only by reading this file
    // itself.
    write_text(drive_ / "vorevud" / "g_config", HEAD + record("*Ps", "manual", 1, "P5"));
    FoundInstrument f;
    ASSERT_EQ(find_instrument("Ps", 1, &f), 0) << current_error_text();
    EXPECT_EQ(f.driver_id, "manual");
    EXPECT_EQ(f.programmable, 0);
}

TEST_F(GConfig, InstrumentsAreInitialisedOnceAndFailuresRetry)
{
    load_config(HEAD + record("Dm", "hp3478a", 1, "P1"));
    // Static so that the captureless lambda below can reach them; `calls` is zeroed again because
    // statics outlive a single run of the test.
    static int calls = 0;
    static int result = -1;
    calls = 0;
    doubles().init_instr = [] { ++calls; return result; };
    EXPECT_EQ(open_instrument("Dm", 1), nullptr);
    result = 0;
    EXPECT_NE(open_instrument("Dm", 1), nullptr);
    EXPECT_NE(open_instrument("Dm", 1), nullptr);
    // The first open runs init and fails, the second runs it again and succeeds, and the third
    // finds the work done: two calls for three opens.
    EXPECT_EQ(calls, 2);
}

TEST_F(GConfig, PortsAndValidation)
{
    // One Dm for each port name, plus d4 with none, which falls back to GPIB. d5 comes last of the
    // Dm records in the file and so first in the list, which makes it the answer for unit -1 even
    // though its own port name is refused.
    load_config(HEAD + record("Dm", "d1", 1, "P1", "n/a", "IPNAME \"GPIB\"") +
                record("Dm", "d2", 2, "P2", "n/a", "IPNAME \"RS232\"") +
                record("Dm", "d3", 3, "P3", "n/a", "IPNAME \"VXI-0\"") + record("Dm", "d4", 4, "P4") +
                record("Dm", "d5", 5, "P5", "n/a", "IPNAME \"USB\"") +
                record("Sc", "sc", 1, "P6", "n/a", "ISERIALNO \"SN77\" ICALDATE \"01/02/26\""));
    const struct {
        int unit;
        int rc;
        int kind;
    } cases[] = {{1, 0, PORT_GPIB}, {2, 0, PORT_RS232}, {3, 0, PORT_VXI}, {4, 0, PORT_GPIB}, {5, -1, PORT_GPIB}};
    for (const auto& c : cases) {
        // Set before each case so that the kind left by the previous one cannot satisfy the check.
        // For unit 5 it also shows that a refused port name leaves the setting as it was.
        inst_state().port_kind = PORT_GPIB;
        EXPECT_EQ(select_port("Dm", c.unit), c.rc) << c.unit;
        EXPECT_EQ(inst_state().port_kind, c.kind) << c.unit;
    }
    EXPECT_STREQ(current_error_text(), "VEXA I/O ERROR-> NO PORT BY THE NAME USB");
    EXPECT_EQ(select_port("Dm", 9), -1);
    // The tabs are part of the message and must match exactly.
    EXPECT_STREQ(current_error_text(), "VEXA I/O ERROR-> NO Dm IN G_CONFIG FILE \t\t\tFOR SYSTEM 1");
    // RS-232 and VXI are not part of this station: their opens are stubs.
    EXPECT_EQ(open_instrument("Dm", 2), nullptr);
    EXPECT_STREQ(current_error_text(), "Unexpected call to stubbed out function open_instRS232()");
    EXPECT_EQ(open_instrument("Dm", 3), nullptr);
    EXPECT_STREQ(current_error_text(), "Unexpected call to stubbed out function open_instVXI()");
    // Unit -1 has no port of its own; the RS-232 one just looked up is not it.
    EXPECT_STREQ(open_instrument("Dm", -1), "d5");

    // The serial number, calibration date and validate_inst() calls below all refer to the
    // instrument opened here.
    ASSERT_NE(open_instrument("Sc", 1), nullptr);
    EXPECT_STREQ(current_serial_number(), "SN77");
    EXPECT_STREQ(current_cal_date(), "01/02/26");
    const struct {
        // A key may run on past a known name, as Serial_No_X does, but may not fall short of it,
        // as Inst_nam does. Inst_name is matched here with the driver id "sc"; the record's INAME
        // is "Sc".
        const char* key;
        const char* value;
        int rc;
    } keys[] = {{"Serial_No", "SN77", 0},        {"Serial_No_X", "SN77", 0}, {"Serial_No", "SN78", -1},
                {"Inst_cal_date", "01/02/26", 0}, {"Inst_name", "sc", 0},       {"Inst_nam", "sc", -1}};
    for (const auto& k : keys)
        EXPECT_EQ(validate_inst(k.key, k.value), k.rc) << k.key;
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR -> CAN'T VALIDATE Inst_nam");
}

TEST_F(GConfig, CalibrationDueCheck)
{
    struct Case {
        const char* name;
        int hour, minute;
        std::string file;
        int rc;
        // Expected number of lines in the due-soon and past-due lists after the check.
        std::size_t soon, past;
        const char* message;
    };
    // With the clock on 12/22/26, a due date turns from soon to past at 08:00 of that day. The
    // soon window reaches 14 days ahead: 01/05/27 is listed and 01/06/27 is not. An unreadable
    // date fails the check without adding a line to either list.
    const Case cases[] = {
        {"due today before eight", 7, 59, HEAD + record("Dm", "d", 1, "P1", "12/22/26"), 0, 1, 0, ""},
        {"due today from eight", 8, 0, HEAD + record("Dm", "d", 1, "P1", "12/22/26"), -1, 0, 1,
         "DRIVER ERROR-> AT LEAST ONE INSTRUMENT IS PAST DUE FOR CALIBRATION"},
        {"in fourteen days", 12, 0, HEAD + record("Dm", "d", 1, "P1", "01/05/27"), 0, 1, 0, ""},
        {"in fifteen days", 12, 0, HEAD + record("Dm", "d", 1, "P1", "01/06/27"), 0, 0, 0, ""},
        {"last century", 12, 0, HEAD + record("Dm", "d", 1, "P1", "08/14/96"), -1, 0, 1,
         "DRIVER ERROR-> AT LEAST ONE INSTRUMENT IS PAST DUE FOR CALIBRATION"},
        // Two-digit years: below 70 of the 2000s, from 70 of the 1900s; four
        // digits as written.
        {"69 is 2069", 12, 0, HEAD + record("Dm", "d", 1, "P1", "12/31/69"), 0, 0, 0, ""},
        {"70 is 1970", 12, 0, HEAD + record("Dm", "d", 1, "P1", "01/01/70"), -1, 0, 1,
         "DRIVER ERROR-> AT LEAST ONE INSTRUMENT IS PAST DUE FOR CALIBRATION"},
        {"00 is 2000", 12, 0, HEAD + record("Dm", "d", 1, "P1", "06/30/00"), -1, 0, 1,
         "DRIVER ERROR-> AT LEAST ONE INSTRUMENT IS PAST DUE FOR CALIBRATION"},
        {"four digits", 12, 0, HEAD + record("Dm", "d", 1, "P1", "1/5/2027"), 0, 1, 0, ""},
        {"n/a is never compared", 12, 0, HEAD + record("Dm", "d", 1, "P1", "N/A"), 0, 0, 0, ""},
        {"NA is no date", 12, 0, HEAD + record("Dm", "hp3478a", 1, "P1", "NA"), -1, 0, 0,
         "hp3478a P1 HAS INVALID DUE DATE IN GPIB CONFIG FILE"},
    };
    for (const Case& c : cases) {
        // The clock is set before loading so that both the load and the check see the same time.
        set_clock(2026, 12, 22, c.hour, c.minute, 0);
        load_config(c.file);
        clear_error();
        EXPECT_EQ(check_cal_due(), c.rc) << c.name;
        EXPECT_EQ(due_soon_lines().size(), c.soon) << c.name;
        EXPECT_EQ(past_due_lines().size(), c.past) << c.name;
        // An empty message means only that the text is not compared; the status and both line
        // counts still are.
        if (*c.message) {
            EXPECT_STREQ(current_error_text(), c.message) << c.name;
        }
    }
    EXPECT_EQ(due_soon_lines().size(), 0u);

    // Twelve past due: eleven lines, the last one the last found (the list
    // runs in reverse file order, so that is the first in the file).
    std::string file = HEAD;
    // Units 1 to 12 are due on 01/1/90 to 01/12/90, and the check meets them as 12, 11, ... 1.
    // Units 12 to 3 fill ten lines, unit 2 takes the eleventh, and unit 1 then replaces it, so
    // unit 2 is the one that does not appear.
    for (int i = 1; i <= 12; ++i)
        file += record("Dm", "dmm", i, "P" + std::to_string(i), "01/" + std::to_string(i) + "/90");
    load_config(file);
    EXPECT_EQ(check_cal_due(), -1);
    ASSERT_EQ(past_due_lines().size(), 11u);
    EXPECT_EQ(past_due_lines().front(), "dmm unit #: 12 pool #: P12 due: 01/12/90");
    // The date is printed as the file writes it, "01/1/90", without padding the day.
    EXPECT_EQ(past_due_lines().back(), "dmm unit #: 1 pool #: P1 due: 01/1/90");
}

TEST_F(GConfig, EnsureLoadsOnlyWhenTheCheckPasses)
{
    set_clock(2026, 12, 22, 12, 0, 0);
    write_text(drive_ / "vorevud" / "g_config", HEAD + record("Dm", "d", 1, "P1", "01/01/20"));
    // The argument 0 asks for a load only if none has succeeded yet; 1 forces the file to be read
    // again.
    EXPECT_EQ(ensure_g_config(0), -1);  // past due: not loaded
    // nor can its instruments be opened, though the records were read
    ASSERT_FALSE(inst_list().empty());
    // A filled list is therefore no proof that the configuration is usable: the failed due check
    // still blocks the open.
    EXPECT_EQ(open_instrument("Dm", 1), nullptr);
    EXPECT_STREQ(current_error_text(), "DRIVER ERROR-> AT LEAST ONE INSTRUMENT IS PAST DUE FOR CALIBRATION");
    write_text(drive_ / "vorevud" / "g_config", HEAD + record("Dm", "d", 1, "P1", "01/01/30"));
    EXPECT_EQ(ensure_g_config(0), 0);   // read again, now loaded
    write_text(drive_ / "vorevud" / "g_config", HEAD + record("Dm", "d", 7, "P1", "01/01/30"));
    EXPECT_EQ(ensure_g_config(0), 0);   // loaded: not read again
    // The file now says unit 7, so finding unit 1 shows that the second unforced call left the
    // list alone.
    EXPECT_EQ(inst_list().begin()->unit, 1);
    EXPECT_EQ(ensure_g_config(1), 0);   // forced
    EXPECT_EQ(inst_list().begin()->unit, 7);
    // A forced reload keeps the used marks of the records that are still there.
    ASSERT_NE(open_instrument("Dm", 7), nullptr);
    // The file has not changed since the last load, so the record is matched with its old self and
    // its mark carried over to the new list.
    EXPECT_EQ(ensure_g_config(1), 0);
    EXPECT_EQ(inst_list().begin()->used, 1);
    clear_used_flags();
    EXPECT_EQ(inst_list().begin()->used, 0);

    // Removal has to be followed by a forced load, because an unforced one would be content with
    // the configuration already in memory.
    std::filesystem::remove(drive_ / "vorevud" / "g_config");
    EXPECT_EQ(ensure_g_config(1), -1);
    EXPECT_STREQ(current_error_text(), "VEXA ERROR-> UNABLE TO OPEN G_CONFIG FILE");
}

TEST_F(GConfig, DangerousInstrumentsAreResetThroughTheirFamily)
{
    // The mark is the presence of IDANGER, not its value: Sg's is empty and Sg is still reset. The
    // Dmm record is reset through the Dm family, which is why the call is recorded as Dm1.
    load_config(HEAD + record("Dmm", "hp3478a", 1, "P1", "n/a", "IDANGER \"yes\"") +
                record("Sg", "hp8656b", 2, "P2", "n/a", "IDANGER \"\"") + record("Ps", "hp6632", 1, "P3") +
                record("Xyz", "odd", 1, "P4", "n/a", "IDANGER \"y\"") +
                record("Cg", "wt9100r", 3, "P5", "n/a", "IDANGER \"y\""));
    // Sg is made to fail in the middle of the sequence, so the Dm call after it proves that the
    // loop goes on.
    doubles().family = [](const char* family, const char*, int) {
        return std::string(family) == "Sg" ? -1 : 0;
    };
    // Drops calls recorded while loading, leaving only those made by the reset.
    doubles().calls.clear();
    reset_danger_instruments();
    // List order (reverse of the file); Ps has no mark, Xyz no family, and
    // Cg's reset is tried (its failure, like Sg's, does not stop the rest).
    EXPECT_EQ(doubles().calls, (std::vector<std::string>{"Cg3 RESET", "Sg2 RESET", "Dm1 RESET"}));
}

TEST_F(GConfig, CheckerReadsEveryStationAndNamesTheLine)
{
    const struct {
        std::string text;
        // The line is 0 when there is none to name, which covers success as well as a missing
        // version number.
        int rc, line;
        const char* message;
    } cases[] = {
        {HEAD + record("Dm", "d", 1, "P1") + "CEDAT ( ISYSTEMNO \"2\" INAME \"Sg\" IDDRIVER \"s\" IUNIT \"1\""
                " IIDNO \"P2\" IDUEDATE \"n/a\" IADDRESS \"3\" )\n", 0, 0, "version 1.3, 2 records"},
        {HEAD + "CEDAT ( ISYSTEMNO \"7\"\n BOGUS \"x\" )\n", -1, 3, "VEXA ERROR-> LINE 3 in G_CONFIG FILE - UNDEFINED TAG"},
        {"", -1, 0, "VEXA ERROR-> G_CONFIG VERSION NUMBER NOT FOUND"},
    };
    // A separate path from the station's own g_config, so the checker can be seen to work on
    // whichever file it is given.
    const std::filesystem::path p = root_ / "g_config.check";
    for (const auto& c : cases) {
        write_text(p, c.text);
        // Starts at -1, a value no case expects, so a 0 afterwards must have been written by the
        // checker.
        int line = -1;
        std::string message;
        EXPECT_EQ(check_g_config_file(p.c_str(), &line, &message), c.rc);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(message, c.message);
    }
    // The first case held a valid station 1 record, yet none reached the list. The checker also
    // judges station 7's record, which a normal load would skip.
    EXPECT_EQ(count(), 0);  // the station's own list is left alone
    int line = 0;
    std::string message;
    EXPECT_EQ(check_g_config_file((root_ / "absent").c_str(), &line, &message), -1);
    EXPECT_EQ(message, "VEXA ERROR-> UNABLE TO OPEN G_CONFIG FILE");
}

}  // namespace
}  // namespace vrx::test

namespace vrx::test {
namespace {

// The g_config shipped with the simulated station loads and passes its due
// check, and vrxcheck accepts it.
TEST_F(GConfig, ShippedConfigurationLoads)
{
    // Fixed so that the due dates in the shipped file are always judged against the same day.
    set_clock(2026, 12, 22, 9, 0, 0);
    const std::string shipped = std::string(VRX_SOURCE_DIR) + "/station/g_config";
    write_text(drive_ / "vorevud" / "g_config", read_text(shipped));
    ASSERT_EQ(ensure_g_config(0), 0) << current_error_text();
    // Every record the file declares for station 1; station 2's is not ours.
    const std::string text = read_text(shipped);
    int ours = 0, all = 0;
    // The leading newline counts only records that begin a line. The pattern is 20 characters
    // long, so at + 20 is the first character of the station number; comparing it together with
    // the closing quote keeps a station such as "10" from counting as 1.
    for (std::size_t at = 0; (at = text.find("\nCEDAT ( ISYSTEMNO \"", at)) != std::string::npos; ++at) {
        ++all;
        ours += text.compare(at + 20, 2, "1\"") == 0;
    }
    // Guards the comparison below: if the file's layout changed and the search found nothing, two
    // zero counts could otherwise agree.
    EXPECT_GE(ours, 3);
    EXPECT_EQ(count(), ours);
    FoundInstrument dut;
    EXPECT_EQ(find_instrument("Dut", 1, &dut), 0);

    // Runs the built checker on the shipped file itself, not on the copy made above.
    std::FILE* p = ::popen((std::string(VRX_BIN_DIR) + "/vrxcheck " + shipped).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    // Waits for the program and requires exit status 0; the first output line is already in
    // `line`, so it can still be examined afterwards.
    EXPECT_EQ(::pclose(p), 0);
    // Uses `all`, not `ours`, because the checker counts the records of every station while the
    // loader keeps only station 1's.
    EXPECT_NE(std::string(line).find(": ok instrument configuration, version 1.5, " + std::to_string(all) + " records"),
              std::string::npos)
        << line;
}

}  // namespace
}  // namespace vrx::test
