// The procedures' view of the DUT on the simulated station, through the
// real board driver and emulated chip: the event split, waiting for an
// event (expected, ignored, a stuck request, no time at all), announced and
// spurious SRQs with their notices, and every DUT I/O message a fault of
// the DUT produces.
#include "dut_fixture.h"

#include <climits>
#include <functional>

#include "dut/dutgpib.h"
#include "dut/rdutlib.h"
#include "sim/devices/scripted.h"

namespace vrx::test {
namespace {

// In IEEE 488.2 terms, *ESE 255 lets every standard event bit through to the summary bit of the
// status byte, and *SRE 32 lets that bit (0x20) request service. A request then polls as 0x60, the
// summary bit plus the request bit 0x40.
constexpr const char* ENABLE_EVENTS = "DESE 255;*ESE 255;*SRE 32";

TEST(EventText, CodeBeforeTheCommaMessageFromTheQuote)
{
    // The number counts as a code only if a quoted text follows its comma. "401,no quote"
    // therefore gives code 0 with the whole reply as message, and a comma inside the quotes splits
    // nothing. A number too large for an int is clamped, not wrapped. The message keeps its quotes
    // at this stage.
    struct Case {
        const char* reply;
        int rc;
        int code;
        const char* message;
    } cases[] = {
        {"402,\"Calibration complete\"", 0, 402, "\"Calibration complete\""},
        {"\"no code here\"", 0, 0, "\"no code here\""},
        {"401 plain text", 0, 0, "401 plain text"},
        {"401,no quote", 0, 0, "401,no quote"},
        {"  12 ,\"spaced\"", 0, 12, "\"spaced\""},
        {"-5,\"negative\"", 0, -5, "\"negative\""},
        {"99999999999,\"huge\"", 0, INT_MAX, "\"huge\""},
        {"\"text, with a comma\"", 0, 0, "\"text, with a comma\""},
        {"", -1, 0, ""},
        {"\x14\x10\x12\x0c\x02" "oPERATION COMPLETE\x02", -1, 0, ""},  // "402,\"...\"" with bit 5 flipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // No row expects 77, so a hook that left the code unwritten would be noticed. The refused
        // replies must set it to 0 as well.
        int code = 77;
        std::string_view message;
        EXPECT_EQ(event_text_hook(c.reply, &code, &message), c.rc);
        EXPECT_EQ(code, c.code);
        if (c.rc == 0) {
            EXPECT_EQ(message, c.message);
        }
    }
}

class DutIo : public DutLinkTest {
protected:
    // The station enables the DUT's events, as the DUT initialisation does.
    void enable_events() { ASSERT_GT(DutWrite(ENABLE_EVENTS), 0) << current_error_text(); }
    // Lets virtual time pass on the station clock.
    void pass_ms(Micros ms) { station_clock().sleep_us(ms * 1000); }
    // Asks the board rather than dut_state(), so it tells whether a request is still there after a
    // drain, whatever the library has recorded.
    bool srq_pending() { return (gpib_srq(-2) & GPIB_SRQ) != 0; }
    // The default text matches a notice with any status. It does not match the closing "Spurious
    // SRQ keeps coming back", which therefore has to be counted by its own text.
    int notices(const std::string& text = "Spurious SRQ, status=") const { return traced(text); }
};

TEST_F(DutIo, TheEventQueryGivesTheCodeAndTheMessageWithoutItsQuotes)
{
    start();
    enable_events();
    std::string text;
    // An empty queue is a good answer, code 0 with its own text, and not a failure.
    EXPECT_EQ(d_event(&text), 0);
    EXPECT_EQ(text, "No events to report - queue empty");
    // DutRWrite() is used because DutWrite() outside an announcement drains pending requests,
    // which could take the event before d_event() asks for it. The writes return the number of
    // characters sent, here 4.
    ASSERT_EQ(DutRWrite("*OPC"), 4);
    EXPECT_EQ(d_event(&text), EVENT_OPERATION_COMPLETE);
    EXPECT_EQ(text, "Operation complete");
    // The text pointer may be null. The code is 0 because the call before has already taken the
    // only event.
    EXPECT_EQ(d_event(nullptr), 0);
    // The DUT preparation switches to the other query.
    dut_set_event_query("EVMSG?");
    EXPECT_EQ(d_event(&text), 0);
    EXPECT_EQ(sent("EVMSG?"), 1);
}

TEST_F(DutIo, WaitingForAnEvent)
{
    // DutWait() returns the status and hands the event code out through its pointer. When the time
    // runs out, the status is 0 and the event -1. The status 1 is the operation complete bit of
    // *ESR?, while in status mode 1 the poll byte 0x60 takes its place.
    struct Case {
        const char* name;
        const char* knobs;
        std::vector<int> ignore;
        const char* command;  // sent once SRQs are announced ("" none)
        Micros before_ms;     // time let pass before the wait
        int timeout_s;
        int status;           // what DutWait gives
        int event;
        // Measured on the station clock in virtual time, so a row that waits out its limit can be
        // held to within 200 ms.
        Micros min_ms, max_ms;  // how long the wait took
    } cases[] = {
        {"an expected event ends it", "", {}, "*OPC", 0, 5, 1, 402, 0, 200},
        {"in status mode 1 the status is the poll byte", "stb_query_supported=false", {}, "*OPC", 0, 5, 0x60, 402,
         0, 200},
        {"an ignored event never ends it", "", {402}, "*OPC", 0, 3, 0, -1, 3000, 3200},
        {"an ignored event, then the one awaited", "pre_opc_event=541", {541}, "*OPC", 0, 5, 1, 402, 0, 200},
        {"a stuck request with an ignored event ends at the limit", "spurious_ms=0 flood=100000", {542}, "", 0, 3,
         0, -1, 3000, 3200},
        {"a request held by another device on the bus ends at the limit", "\ndevice 1 5 scripted stb=64", {}, "",
         0, 2, 0, -1, 2000, 2200},
        {"no time at all and nothing pending", "", {}, "", 0, 0, 0, -1, 0, 10},
        {"no time at all, an event pending", "", {}, "*OPC", 100, 0, 1, 402, 0, 10},
        // The status: OPC, and EXE of the 548 that came with it.
        {"a long wait for an operation", "", {548, 549}, ":PASSWORD HARPOON;CALIBRATE INTERNAL; *OPC", 0, 60, 0x11,
         402, 7900, 8200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework prepares the fixture once per test, so each row rebuilds it by hand.
        // Events, ignore lists and nesting from one row would otherwise leak into the next.
        TearDown();
        SetUp();
        // The knobs complete the DUT's own line. One row starts them with a line break, which ends
        // that line and puts a second device on the bus. Its status byte of 64 is the request bit
        // alone.
        start(std::string("device 1 1 vrx20 ") + c.knobs + "\n");
        enable_events();
        ASSERT_EQ(DutIgnore(c.ignore), 0);
        // The announcement must come before the command. Without it DutWrite() would drain the
        // request itself, and the wait would find nothing left.
        ASSERT_EQ(DutSrqOK(), 0);
        if (*c.command) {
            ASSERT_GT(DutWrite(c.command), 0);
        }
        // With a limit of 0 s the wait cannot let time pass itself, so the 100 ms here let the
        // event arrive beforehand.
        pass_ms(c.before_ms);
        const int queries = sent("EVENT?");
        const Micros start_us = now();
        int event = 77;
        EXPECT_EQ(DutWait(&event, c.timeout_s), c.status) << current_error_text();
        const Micros took_ms = (now() - start_us) / 1000;
        EXPECT_EQ(event, c.event);
        EXPECT_GE(took_ms, c.min_ms);
        EXPECT_LE(took_ms, c.max_ms);
        // An event that was delivered or swallowed needs at least one query. Only the rows that
        // expect no event and ignore none may do without.
        EXPECT_GE(sent("EVENT?") - queries, c.event == -1 && c.ignore.empty() ? 0 : 1);
        // Made a string so that the characters are compared; two const char* would compare their
        // addresses.
        if (c.name == std::string("a stuck request with an ignored event ends at the limit")) {
            EXPECT_GT(sent("EVENT?") - queries, 100) << "it went on swallowing them";
        }
        (void)DutSrqNOK();
    }
}

TEST_F(DutIo, TheWaitRefusesANegativeTimeAndTakesNoEventPointer)
{
    start();
    int event = 5;
    // The negative time is refused before any event is awaited, yet the event is still set to -1,
    // so a caller never reads its old value of 5.
    EXPECT_EQ(DutWait(&event, -1), -1);
    EXPECT_EQ(event, -1);
    EXPECT_STREQ(current_error_text(), "DUT I/O ERROR-> NEGATIVE TIMEOUT VALUE SPECIFIED");
    enable_events();
    ASSERT_EQ(DutSrqOK(), 0);
    ASSERT_EQ(DutWrite("*OPC"), 4);
    EXPECT_EQ(DutWait(nullptr, 2), 1);
}

// Each DutSrqOK() raises the nesting by one and each DutSrqNOK() lowers it. Draining resumes only
// when the count is back at 0, so a routine that announces within another's announcement does not
// lose the outer one's events.
TEST_F(DutIo, AnnouncementsNestAndOnlyTheOutermostEndDrains)
{
    start();
    enable_events();
    ASSERT_EQ(DutSrqOK(), 0);
    ASSERT_EQ(DutSrqOK(), 0);
    ASSERT_EQ(DutWrite("*OPC"), 4);
    // The request follows the command after a short delay. Without this pause the checks could run
    // before it is there.
    pass_ms(10);
    EXPECT_EQ(DutSrqNOK(), 0);
    EXPECT_TRUE(dut_state().srq_expected);
    ASSERT_EQ(DutWrite("HEADER OFF"), 10);  // no draining while announced
    EXPECT_TRUE(srq_pending());
    EXPECT_EQ(notices(), 0);
    EXPECT_EQ(DutSrqNOK(), 0);
    EXPECT_FALSE(dut_state().srq_expected);
    // The *OPC event survived the first end and the write of HEADER OFF, and is told once, when
    // the second end brings the nesting from 1 to 0.
    EXPECT_EQ(notices("Spurious SRQ, status=1, event=402 / Operation complete"), 1);
    EXPECT_FALSE(srq_pending());

    // An extra end at nesting 0 still drains.
    ASSERT_EQ(DutRWrite("*OPC"), 4);
    pass_ms(10);
    EXPECT_EQ(DutSrqNOK(), 0);
    // The count stops at 0. If it went to -1, the next announcement would only bring it back to 0
    // and protect nothing.
    EXPECT_EQ(dut_state().srq_nesting, 0);
    EXPECT_EQ(notices(), 2);

    // A test that left its announcement open: the runner forgets it.
    ASSERT_EQ(DutSrqOK(), 0);
    ASSERT_EQ(DutSrqOK(), 0);
    ASSERT_EQ(DutRWrite("*OPC"), 4);
    pass_ms(10);
    // One call undoes both announcements, whatever the depth, and drains at once. The notice count
    // runs through the whole test, hence 3.
    dutSrqRST();
    EXPECT_FALSE(dut_state().srq_expected);
    EXPECT_EQ(dut_state().srq_nesting, 0);
    EXPECT_EQ(notices(), 3);
    EXPECT_FALSE(srq_pending());
}

TEST_F(DutIo, SpuriousSrqNoticesStopWhenTheRequestKeepsComing)
{
    // Fourteen unsolicited events, each queued as the last one is read.
    start("device 1 1 vrx20 spurious_ms=0 flood=14\n");
    enable_events();
    // The write succeeds with its 10 characters although its drain meets the flood. Ten notices
    // are given, and the eleventh request brings the closing message in place of one more.
    ASSERT_EQ(DutWrite("HEADER OFF"), 10);
    // (The trace keeps 80 characters of a notice.)
    EXPECT_EQ(notices("Spurious SRQ, status=16, event=542 / Measurement warning, no valid result"), 10)
        << trace_text();
    EXPECT_EQ(notices("Spurious SRQ keeps coming back: 11 in a row, no more notices / (The DUT"), 1);
    // By now eleven of the fourteen events are counted, so at most three remain for the four
    // writes below. That is enough to reach a clear line, which resets srq_stuck and allows
    // notices again.
    EXPECT_TRUE(dut_state().srq_stuck);
    // Later drains take what comes without asking the operator again...
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(DutWrite("HEADER OFF"), 10);
    EXPECT_EQ(notices(), 10);
    EXPECT_FALSE(dut_state().srq_stuck) << "the line was found clear";
    // ...until the request has stopped: a new one is told again.
    ASSERT_EQ(DutRWrite("*OPC"), 4);
    pass_ms(10);
    ASSERT_EQ(DutWrite("HEADER OFF"), 10);
    EXPECT_EQ(notices("Spurious SRQ, status=1, event=402"), 1);
}

TEST_F(DutIo, SpuriousSrqNoticesForARequestWithoutAReasonAndAPollThatFails)
{
    // Mode 1: the poll byte is the status, and the queue has nothing.
    start("device 1 1 vrx20 stb_query_supported=false\n");
    ASSERT_EQ(DutWrite("HEADER OFF"), 10);
    // Set only after a first write has opened the link, so the request appears in the drain of the
    // next write and not during the opening.
    dut()->knobs.spurious_srq = true;
    ASSERT_EQ(DutWrite("HEADER OFF"), 10);
    // The status 64 is the request bit alone: the DUT asks for service with no event bit set, and
    // the event query confirms an empty queue.
    EXPECT_EQ(notices("Spurious SRQ, status=64, event=0 / No events to report - queue empty"), 1);

    // Mode 2: "*ESR?" gets no answer.
    TearDown();
    SetUp();
    start();
    enable_events();
    ASSERT_EQ(DutRWrite("*OPC"), 4);
    pass_ms(10);
    dut()->knobs.mute = true;
    BusTimeLimit limit(300);
    // The muted DUT still accepts what it is sent, so the write returns its 10 characters. A poll
    // that fails in the drain is told as a notice and does not turn the write into a failure.
    ASSERT_EQ(DutWrite("HEADER OFF"), 10);
    EXPECT_EQ(notices("Spurious SRQ, status=-1, event=-1 (SRQ poll failed) / "), 1);
    // The drain gives up after one failed poll. Repeating it would add a notice each time, as the
    // request is still pending.
    EXPECT_EQ(notices(), 1);
}

TEST_F(DutIo, EveryDutIoMessageComesFromItsFault)
{
    enum class Act { query, event, wait, poll, write, init, flush };
    struct Case {
        const char* device;  // the DUT's line, with its knobs
        // If set, the events are enabled first, which opens the link while the DUT is healthy.
        // Without it, the fault is there from the start and the act itself opens the link.
        std::function<void()> then;  // a fault that sets in once the link is open
        Act act;
        int rc;
        const char* message;
        // Looked at only for Act::event, where a failure must still leave a readable text in
        // parentheses for the caller to show.
        const char* text;  // the event text d_event leaves
    } cases[] = {
        {"device 1 1 vrx20 mute", nullptr, Act::query, -1, "DUT I/O ERROR-> CANNOT READ STRING FROM DUT!", ""},
        {"device 1 1 vrx20 no_eoi", nullptr, Act::query, -1, "DUT I/O ERROR-> CANNOT READ STRING FROM DUT!", ""},
        {"device 1 1 vrx20 delay_us=40000000", nullptr, Act::query, -1,
         "DUT I/O ERROR-> CANNOT READ STRING FROM DUT!", ""},
        {"device 1 1 vrx20 gap_us=2000000", nullptr, Act::query, -1, "DUT I/O ERROR-> CANNOT READ STRING FROM DUT!",
         ""},
        {"device 1 1 vrx20", [this] { dut()->knobs.stuck_handshake = true; }, Act::write, -1,
         "DUT I/O ERROR-> WRITE FAILED", ""},
        {"device 1 1 vrx20 garble", nullptr, Act::event, -1, "DUT I/O ERROR-> CAN'T INTERPRET EVENT? RESPONSE",
         "(Can't interpret event? response)"},
        {"device 1 1 vrx20 bad_reply=empty", nullptr, Act::event, -1,
         "DUT I/O ERROR-> CAN'T INTERPRET EVENT? RESPONSE", "(Can't interpret event? response)"},
        {"device 1 1 vrx20", [this] { dut()->knobs.mute = true; }, Act::event, -1,
         "DUT I/O ERROR-> EVENT QUERY FAILED", "(Event query failed)"},
        {"device 1 1 vrx20 stb_query_supported=false", [this] { dut()->knobs.mute = true; }, Act::wait, -1,
         "DUT I/O ERROR-> EVENT QUERY FAILED", ""},
        {"device 1 1 vrx20", [this] { dut()->knobs.mute = true; }, Act::wait, -1,
         "DUT I/O ERROR-> CANNOT READ STRING FROM DUT!", ""},
        // A DUT in status mode 2 whose "*ESR?" is no number, requesting service.
        {"device 1 1 scripted\nreply *STB? 96\nreply *ESR? ERR",
         [this] { dynamic_cast<sim::ScriptedDevice*>(st_->bus(1).device_at(1))->set_stb(0x60); }, Act::poll, -1,
         "DUT I/O ERROR-> CAN'T INTERPRET *ESR? RESPONSE", ""},
        {"device 1 1 vrx20 bad_reply=nocomma", nullptr, Act::init, -1, "UNEXPECTED EVENT DURING INIT <0>", ""},
        {"device 1 1 vrx20 opc_event=403", nullptr, Act::init, -1, "UNEXPECTED EVENT DURING INIT <403>", ""},
        {"device 1 1 vrx20 pre_opc_event=777", nullptr, Act::init, -1, "UNEXPECTED EVENT DURING INIT <777>", ""},
        {"device 1 1 vrx20 pre_opc_event=543", nullptr, Act::init, 0, "", ""},  // ignored at init
        {"device 1 1 vrx20 spurious_ms=0", nullptr, Act::init, -1, "UNEXPECTED EVENT DURING INIT <542>", ""},
        {"device 1 1 vrx20 no_srq", nullptr, Act::init, -1, "TIMED OUT DURING INIT", ""},
        {"device 1 1 vrx20 srq_delay_us=31000000", nullptr, Act::init, -1, "TIMED OUT DURING INIT", ""},
        {"device 1 1 vrx20 spurious_ms=0 flood=100", nullptr, Act::flush, -1,
         "TESTERROR-> (flushSrqs): GPIB COMM FAILURE", ""},
        {"device 1 1 vrx20 stuck", nullptr, Act::write, -1, "DUT I/O ERROR->  NO DUT FOUND ON THE BUS", ""},
        {"device 1 1 vrx20 moved=9", nullptr, Act::query, 36, "", ""},
        {"board 1 absent", nullptr, Act::write, -1, "DUT I/O ERROR-> BOARD 1 DOES NOT RESPOND", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        TearDown();
        SetUp();
        start(std::string(c.device) + "\n");
        if (c.then) {
            enable_events();
            c.then();
        }
        // A value no row expects, so a d_event() that left the text untouched would fail the
        // comparison.
        std::string text = "?";
        int rc = 0;
        switch (c.act) {
        case Act::query:
            rc = dut_query("ID?", &text);
            break;
        case Act::event:
            rc = d_event(&text);
            break;
        case Act::wait: {
            if (!c.then)
                enable_events();
            // Announced so that the request of *OPC is left for DutWait() and not drained by the
            // write that causes it.
            ASSERT_EQ(DutSrqOK(), 0);
            ASSERT_EQ(DutWrite("*OPC"), 4);
            int event = 0;
            rc = DutWait(&event, 5);
            break;
        }
        case Act::poll: {
            int event = 0;
            rc = d_poll(&event, &text, now());
            break;
        }
        case Act::write:
            rc = DutWrite("HEADER OFF");
            break;
        case Act::init:
            rc = dut_init();
            break;
        case Act::flush:
            // This write is not announced, so its drain already takes part of the 100 events. If
            // it stops at eleven, as in the notice test, 89 are left, still more than the fifty at
            // which flushSrqs() gives up.
            enable_events();
            ASSERT_EQ(DutSrqOK(), 0);
            rc = flushSrqs();
            break;
        }
        EXPECT_EQ(rc, c.rc);
        if (c.rc == -1) {
            EXPECT_EQ(current_error_text(), std::string(c.message));
        }
        if (c.act == Act::event) {
            EXPECT_EQ(text, c.text);
        }
        // Whatever failed, the link is left as the next test needs it.
        EXPECT_FALSE(dut_state().init_in_progress);
        (void)DutSrqNOK();
    }
}

TEST_F(DutIo, VxiDeviceInformationIsRefusedOnceTheLinkIsOpen)
{
    start();
    // Nothing has opened the link before this call, so it is the call that does it. The refusal
    // comes afterwards and must leave the link open for further use.
    EXPECT_EQ(getVXIdevinfo(), -1);
    EXPECT_STREQ(current_error_text(), "VEXAOS ERROR-> getVXIdevinfo(): FUNCTION NOT SUPPORTED");
    EXPECT_TRUE(dut_state().link_open);
}

}  // namespace
}  // namespace vrx::test
