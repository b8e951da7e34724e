// Each fault knob of the simulated VRX20 shows its effect on the bus.
#include "vrx20_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace vrx::sim::test {
namespace {

// The station's reading of a self-test log: tokens split at '+', '-', ',',
// line feed and '"', in pairs of status and area.
std::vector<std::string> failing_areas(const std::string& log)
{
    // Example: "pass--Display" gives the tokens "pass" and "Display", one pair, so nothing is
    // reported as failed.
    std::vector<std::string> tokens;
    std::string t;
    for (char c : log) {
        if (c == '+' || c == '-' || c == ',' || c == '\n' || c == '"') {
            // Empty tokens are dropped, so a run such as "--" counts as one separator. An empty
            // token would shift the pairing of status and area for the rest of the log.
            if (!t.empty())
                tokens.push_back(t);
            t.clear();
        } else {
            t += c;
        }
    }
    // The last area has no separator after it when the log ends without a quote or line feed, so
    // it is added here.
    if (!t.empty())
        tokens.push_back(t);
    std::vector<std::string> failed;
    // Testing i + 1 keeps the loop within bounds for an empty list and skips a last status that
    // has no area.
    for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
        // The match is case-sensitive and looks at the status only. The "(FAIL)" in upper case
        // belongs to the area token and is returned with it.
        if (tokens[i].find("fail") != std::string::npos)
            failed.push_back(tokens[i + 1]);
    }
    return failed;
}

// One row of the table: set changes the configuration before the device is made, check then talks
// to the finished device over the bus.
struct Knob {
    const char* name;
    std::function<void(vrx20::Config&, DeviceKnobs&)> set;
    std::function<void(Vrx20Bus&)> check;
};

// Raises one operation-complete event. It leads to a service request only because the test body
// has already sent the enable masks.
void opc_and_wait(Vrx20Bus& t)
{
    t.send("*OPC");
    t.wait_ms(1);
}

const std::vector<Knob>& knobs()
{
    static const std::vector<Knob> list = {
        {"mute", [](vrx20::Config&, DeviceKnobs& k) { k.mute = true; },
         [](Vrx20Bus& t) { EXPECT_EQ(t.query("ID?"), ""); }},
        {"no_eoi", [](vrx20::Config&, DeviceKnobs& k) { k.no_eoi = true; },
         [](Vrx20Bus& t) {
             t.send("ID?");
             // Starts as true so that the check below passes only if receive() itself reports that
             // EOI was missing.
             bool eoi = true;
             EXPECT_EQ(t.receive(&eoi), "CORVEL/VRX 24,CF:91.1CT,FV:v1.2\n");
             EXPECT_FALSE(eoi);
         }},
        {"garble", [](vrx20::Config&, DeviceKnobs& k) { k.garble = true; },
         [](Vrx20Bus& t) { EXPECT_EQ(t.query("ID?").substr(0, 6), "corvel"); }},
        {"srq_delay_us", [](vrx20::Config&, DeviceKnobs& k) { k.srq_delay_us = 2000000; },
         [](Vrx20Bus& t) {
             opc_and_wait(t);
             // The wait so far is 1 + 1900 = 1901 ms, short of the 2000 ms delay. The next 200 ms
             // bring it to 2101 ms, just past it.
             t.wait_ms(1900);
             EXPECT_FALSE(t.bus.srq());
             EXPECT_EQ(t.poll(), 0x20);  // ESB, no request yet
             t.wait_ms(200);
             EXPECT_TRUE(t.bus.srq());
             // 0x60 is the earlier 0x20 plus the request bit 0x40. The poll made during the delay
             // must not have cancelled the pending request.
             EXPECT_EQ(t.poll(), 0x60);
         }},
        {"no_srq", [](vrx20::Config&, DeviceKnobs& k) { k.no_srq = true; },
         [](Vrx20Bus& t) {
             opc_and_wait(t);
             EXPECT_FALSE(t.bus.srq());
             // The event itself is still queued; only the request for service is held back.
             EXPECT_EQ(t.query("EVQTY?"), "1");
         }},
        {"spurious_srq", [](vrx20::Config&, DeviceKnobs& k) { k.spurious_srq = true; },
         [](Vrx20Bus& t) {
             EXPECT_TRUE(t.bus.srq());
             EXPECT_EQ(t.poll() & 0x40, 0x40);
             // The poll has to release SRQ, and the empty queue below shows that no event stood
             // behind the request.
             EXPECT_FALSE(t.bus.srq());
             EXPECT_EQ(t.query("EVENT?"), "0,\"No events to report - queue empty\"");
         }},
        {"spurious_ms", [](vrx20::Config& c, DeviceKnobs&) {
             c.spurious_at_us = 500000;
             c.flood = 1;
         },
         [](Vrx20Bus& t) {
             // The two waits bracket the 500 ms set above: nothing after 400 ms, the event after
             // 600 ms.
             t.wait_ms(400);
             EXPECT_FALSE(t.bus.srq());
             t.wait_ms(200);
             EXPECT_TRUE(t.bus.srq());
             EXPECT_EQ(t.query("EVENT?"), "542,\"Measurement warning, no valid result; unsolicited\"");
             // With flood at 1 the event must not come again, so SRQ stays released through
             // another 10 s.
             t.wait_ms(10000);
             EXPECT_FALSE(t.bus.srq());
         }},
        {"flood", [](vrx20::Config& c, DeviceKnobs&) {
             c.spurious_at_us = 0;
             c.flood = 60;
         },
         [](Vrx20Bus& t) {
             int seen = 0;
             // The limit of 100 lies above the 60 expected, so surplus events would be counted and
             // fail the test, while a request that never ends cannot hang it.
             for (int i = 0; i < 100; ++i) {
                 t.wait_ms(1);
                 if (!t.bus.srq())
                     break;
                 t.poll();
                 // The comparison adds 1 for a 542 and 0 for another event, which is read and
                 // passed over.
                 seen += t.query("EVENT?").substr(0, 4) == "542,";
             }
             EXPECT_EQ(seen, 60);
         }},
        {"opc_event", [](vrx20::Config& c, DeviceKnobs&) { c.opc_event = 403; },
         [](Vrx20Bus& t) {
             opc_and_wait(t);
             EXPECT_EQ(t.query("*ESR?"), "1");
             EXPECT_EQ(t.query("EVENT?").substr(0, 4), "403,");
             // Nothing else is queued, so 403 takes the place of the usual 402 instead of joining
             // it.
             EXPECT_EQ(t.query("EVQTY?"), "0");
         }},
        {"pre_opc_event", [](vrx20::Config& c, DeviceKnobs&) { c.pre_opc_event = 548; },
         [](Vrx20Bus& t) {
             opc_and_wait(t);
             // The extra event must be queued ahead of the 402, so a reader that stops at the
             // first event does not see the completion.
             EXPECT_EQ(t.query("EVENT?").substr(0, 4), "548,");
             EXPECT_EQ(t.query("EVENT?").substr(0, 4), "402,");
         }},
        {"diag_fail", [](vrx20::Config& c, DeviceKnobs&) { c.diag_fail = {"Acquisition", "CALINIT"}; },
         [](Vrx20Bus& t) {
             // Already at power-on: the flag, the log and a pu_diag entry.
             EXPECT_EQ(t.query("DIAG:RESULT:FLAG?"), "FAIL");
             const std::string log = t.query(":DIAG:RESULT:LOG?");
             // The knob was given "CALINIT" but the log says "Cal Init": the area is reported
             // under its display name, however it was written in the configuration.
             EXPECT_EQ(failing_areas(log), (std::vector<std::string>{"Acquisition (FAIL)", "Cal Init (FAIL)"}));
             EXPECT_NE(log.find("FAIL"), std::string::npos);
             EXPECT_EQ(t.query(":ERRLOG:FIRST?"),
                       "\"pu_diag: power-up diagnostics failed - Acquisition,Cal Init\"");
             EXPECT_EQ(t.query("*TST?"), "1");
             // A self test of one good area passes.
             t.send("DIAG:SELECT DISPLAY;:DIAG:STATE EXECUTE");
             t.wait_ms(20100);
             // The self test ends in a reset that turns headers on again, so they are switched off
             // before the bare reply is compared.
             t.send("HEADER OFF");
             EXPECT_EQ(t.query("DIAG:RESULT:FLAG?;LOG?"), "PASS;\"pass--Display\"");
         }},
        {"diag_no_pon", [](vrx20::Config& c, DeviceKnobs&) { c.diag_no_pon = true; },
         [](Vrx20Bus& t) {
             t.send("DIAG:STATE EXECUTE");
             t.wait_ms(21000);
             // Without this knob the reset would announce itself with a power-on event and an SRQ;
             // here both the request and the queue entry are absent.
             EXPECT_FALSE(t.bus.srq());
             EXPECT_EQ(t.query(":EVQTY?"), ":EVQTY 0");  // the reset happened: HEADER ON again
         }},
        {"spc_fail", [](vrx20::Config& c, DeviceKnobs&) { c.spc_fail = true; },
         [](Vrx20Bus& t) {
             t.send("PASSWORD HARPOON;:CALIBRATE INTERNAL;*OPC");
             t.wait_ms(8100);
             // Completion is reported even though the calibration failed. The failure shows only
             // in the 549 that follows and in the same code stored at constant 1024.
             EXPECT_EQ(t.query("EVENT?").substr(0, 4), "402,");
             EXPECT_EQ(t.query("EVENT?").substr(0, 4), "549,");
             EXPECT_EQ(t.query("LONGCONSTANT:AT? 1024"), "1024,549");
         }},
        {"spc_hang", [](vrx20::Config& c, DeviceKnobs&) { c.spc_hang = true; },
         [](Vrx20Bus& t) {
             t.send("PASSWORD HARPOON;:CALIBRATE INTERNAL;*OPC");
             t.wait_ms(100000);
             // After 100 s there is still no event and the device remains busy, so a caller can
             // leave this state only by its own time limit.
             EXPECT_EQ(t.query("EVQTY?;:BUSY?"), "0;1");
         }},
        {"cold_status", [](vrx20::Config& c, DeviceKnobs&) { c.cold_status = 600; },
         [](Vrx20Bus& t) {
             t.send("PASSWORD HARPOON;:COLDSTART");
             EXPECT_EQ(t.query("LONGCONSTANT:AT? 1024"), "1024,600");
         }},
        {"spc_addr", [](vrx20::Config& c, DeviceKnobs&) { c.spc_status_address = 7000; },
         [](Vrx20Bus& t) {
             t.send("PASSWORD HARPOON;:COLDSTART");
             // The cold start's 547 lands at 7000, and 1024, where the status is otherwise found,
             // stays at 0.
             EXPECT_EQ(t.query("LONGCONSTANT:AT? 7000;AT? 1024"), "7000,547;1024,0");
         }},
        {"store_fail", [](vrx20::Config& c, DeviceKnobs&) { c.store_fail = true; },
         [](Vrx20Bus& t) { EXPECT_EQ(t.query("CALIBRATE:STORE?"), "1"); }},
        {"errlog", [](vrx20::Config& c, DeviceKnobs&) { c.errlog = {"Power-On Sequence: mode switch", "pu_diag 7"}; },
         [](Vrx20Bus& t) {
             t.dut->power_cycle();  // logged once, not at every power-on
             t.wait_us(1);
             // Power-on brings headers back, so the earlier HEADER OFF has to be repeated.
             t.send("HEADER OFF");
             EXPECT_EQ(t.query(":ERRLOG:FIRST?"), "\"Power-On Sequence: mode switch\"");
             EXPECT_EQ(t.query(":ERRLOG:NEXT?"), "\"pu_diag 7\"");
             EXPECT_EQ(t.query(":ERRLOG:NEXT?"), "\"\"");
         }},
        {"protect", [](vrx20::Config& c, DeviceKnobs&) { c.protect = true; },
         [](Vrx20Bus& t) {
             t.send("PASSWORD HARPOON;:LONGCONSTANT:AT 5000, 555");
             // The write is dropped silently: the constant reads 0 and no error event is queued.
             EXPECT_EQ(t.query("LONGCONSTANT:AT? 5000;:EVQTY?"), "5000,0;0");
         }},
        {"busy_stuck", [](vrx20::Config& c, DeviceKnobs&) { c.busy_stuck = true; },
         [](Vrx20Bus& t) {
             t.wait_ms(60000);
             EXPECT_EQ(t.query(":BUSY?"), "1");
         }},
        {"stb_query_supported", [](vrx20::Config& c, DeviceKnobs&) { c.stb_query = false; },
         [](Vrx20Bus& t) {
             EXPECT_EQ(t.query("*STB?"), "");
             // The unanswered query leaves no error behind either, so the missing reply is the
             // only sign.
             EXPECT_EQ(t.query("EVQTY?;*ESR?"), "0;0");
         }},
        {"bad_reply=empty", [](vrx20::Config& c, DeviceKnobs&) { c.bad_reply = vrx20::BadReply::empty; },
         [](Vrx20Bus& t) {
             t.send("ID?");
             // receive() keeps the line feed, which tells an empty reply from the complete silence
             // of a mute device; query() would give "" for both.
             EXPECT_EQ(t.receive(), "\n");
         }},
        {"bad_reply=nocomma", [](vrx20::Config& c, DeviceKnobs&) { c.bad_reply = vrx20::BadReply::nocomma; },
         [](Vrx20Bus& t) {
             opc_and_wait(t);
             EXPECT_EQ(t.query("EVENT?"), "402 \"Operation complete\"");
         }},
        {"bad_reply=nonnum", [](vrx20::Config& c, DeviceKnobs&) { c.bad_reply = vrx20::BadReply::nonnum; },
         [](Vrx20Bus& t) { EXPECT_EQ(t.query("CH1:VOLTS?"), "ERR"); }},
        {"bad_reply=nohash", [](vrx20::Config& c, DeviceKnobs&) { c.bad_reply = vrx20::BadReply::nohash; },
         [](Vrx20Bus& t) {
             const std::string block = t.query("DATA:STOP 3;:CURVE?");
             // Three data bytes normally make "#13" plus 3, or 6 bytes. Without the '#' 5 remain.
             EXPECT_EQ(block.size(), 5u);
             EXPECT_EQ(block.substr(0, 2), "13");
         }},
        {"bad_reply=short", [](vrx20::Config& c, DeviceKnobs&) { c.bad_reply = vrx20::BadReply::short_block; },
         [](Vrx20Bus& t) {
             const std::string block = t.query("DATA:STOP 4;:CURVE?");
             EXPECT_EQ(block.size(), 5u);
             // Four points were asked for, but the header announces 2 and 3 + 2 = 5 bytes arrive.
             // The block agrees with its own header, so only a comparison with the requested
             // length reveals the loss.
             EXPECT_EQ(block.substr(0, 3), "#12");
         }},
        {"fw", [](vrx20::Config& c, DeviceKnobs&) { c.firmware = "v1.0"; },
         [](Vrx20Bus& t) { EXPECT_EQ(t.query("ID?"), "CORVEL/VRX 24,CF:91.1CT,FV:v1.0"); }},
        {"id", [](vrx20::Config& c, DeviceKnobs&) { c.id_text = "CORVEL/VRX 24A,FV:v9"; },
         [](Vrx20Bus& t) { EXPECT_EQ(t.query("ID?"), "CORVEL/VRX 24A,FV:v9"); }},
        {"model", [](vrx20::Config& c, DeviceKnobs&) { c.model = *vrx20::find_model("vrx29"); },
         [](Vrx20Bus& t) { EXPECT_EQ(t.query("*IDN?"), "CORVEL,VRX29,B010123,CF:91.1CT FV:v1.2"); }},
    };
    return list;
}

// Each knob gets its own default configuration and a newly made device, so no effect carries over
// to the next row.
TEST_F(Vrx20Bus, EachFaultKnobShowsItsEffect)
{
    for (const Knob& k : knobs()) {
        // A failed expectation does not stop the loop, so the knob's name has to go with each
        // message.
        SCOPED_TRACE(k.name);
        vrx20::Config c;
        DeviceKnobs dk;
        k.set(c, dk);
        make(c, dk);
        // As the station leaves the DUT after its set-up.
        const bool talks = !dk.mute && c.bad_reply == vrx20::BadReply::none && !dk.garble && !dk.no_eoi;
        // The full set-up is kept for devices that answer normally and have no unsolicited request
        // waiting from the start. The flood row sets its start time to 0 and so takes the other
        // branch.
        if (talks && !dk.spurious_srq && c.spurious_at_us != 0) {
            station_setup();
        } else {
            // This branch reads no reply, so it also works with a mute or garbling device. The
            // mask 32 is 0x20, the event summary bit seen in the poll bytes above.
            send("EVENT?");
            send("DESE 255;*ESE 255;*SRE 32;:HEADER OFF");
        }
        k.check(*this);
    }
}

TEST(Vrx20Options, DescriptionOptionsAreCheckedAsTheyAreRead)
{
    struct Case {
        const char* key;
        const char* value;
        // 1 means the option was accepted, -1 a known key with a bad value, and 0 a key that is
        // not handled here, such as "mute", which belongs to DeviceKnobs.
        int result;
    };
    const Case cases[] = {
        {"model", "VRX28", 1},       {"model", "VRX99", -1},     {"serial", "B123456", 1},
        {"serial", "", -1},          {"serial", "a\tb", -1},      {"seed", "12", 1},
        {"seed", "-1", -1},          {"state", "\\vorevud\\x.sta", 1}, {"stb_query_supported", "false", 1},
        {"stb_query_supported", "maybe", -1}, {"opc_event", "403", 1}, {"opc_event", "0", -1},
        {"bad_reply", "nohash", 1},  {"bad_reply", "loud", -1},   {"diag_fail", "Acquisition,Cal Init", 1},
        {"diag_fail", "Kitchen", -1}, {"errlog", "a|b", 1},       {"nv_size", "0x20000", 1},
        {"dip", "70000", -1},        {"spurious_ms", "1500", 1},  {"flood", "60", 1},
        {"mute", "", 0},             {"volume", "11", 0},
        {"clock_ppm", "-20", 1},     {"clock_ppm", "fast", -1},  {"jitter_x", "5", 1},
        {"jitter_x", "-1", -1},      {"dtrig_sens_x", "3", 1},   {"limit_x", "0", -1},
        {"ac_corner_x", "2", 1},     {"meg_off", "3", 1},        {"meg_off", "60", -1},
        {"narrow_band", "2,3", 1},   {"narrow_band", "5", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        vrx20::Config cfg;
        std::string why;
        EXPECT_EQ(vrx20::apply_option(cfg, c.key, c.value, &why), c.result);
        if (c.result < 0) {
            // The message names the key without the value: an empty serial gives "BAD serial".
            EXPECT_EQ(why, std::string("BAD ") + c.key);
        }
    }
    vrx20::Config cfg;
    std::string why;
    ASSERT_EQ(vrx20::apply_option(cfg, "protect_stuck", "", &why), 1);
    EXPECT_TRUE(cfg.protect);
    ASSERT_EQ(vrx20::apply_option(cfg, "spurious_ms", "250", &why), 1);
    // The option is in milliseconds and the field in microseconds: 250 * 1000 = 250000.
    EXPECT_EQ(cfg.spurious_at_us, 250000);
    EXPECT_EQ(cfg.flood, 1);
}

}  // namespace
}  // namespace vrx::sim::test
