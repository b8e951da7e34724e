// The VRX20's status model as the station relies on it: SRQ and the serial
// poll, the event queue behind EVENT?/EVMSG?, overlapped operations with
// *OPC/*WAI/BUSY?, and what *RST and a power-on keep or reset.
#include "vrx20_fixture.h"

#include <string>

namespace vrx::sim::test {
namespace {

TEST_F(Vrx20Bus, PowerOnQueues401WithoutAskingForService)
{
    EXPECT_FALSE(bus.srq());  // *PSC 1: nothing is enabled at power-on
    EXPECT_EQ(query("*ESR?"), "128");
    EXPECT_EQ(query("*ESE?;*SRE?;*PSC?;DESE?"), "0;0;1;:DESE 255");
    EXPECT_TRUE(dut->header_on());
    EXPECT_EQ(query("ID?").substr(0, 4), ":ID ");
    // Event replies carry no header even so: the code reads as a number.
    EXPECT_EQ(query("EVENT?"), "401,\"Power on\"");
    EXPECT_EQ(query("EVMSG?"), "0,\"No events to report - queue empty\"");
}

TEST_F(Vrx20Bus, OperationCompleteRaisesOneServiceRequest)
{
    station_setup();
    send("*RST;*OPC");
    wait_ms(400);
    EXPECT_FALSE(bus.srq()) << "*RST takes half a second";
    EXPECT_EQ(query("BUSY?"), "1");
    wait_ms(200);
    ASSERT_TRUE(bus.srq());
    EXPECT_EQ(poll(), 0x60);  // ESB and RQS
    EXPECT_FALSE(bus.srq());
    EXPECT_EQ(poll(), 0x20);  // the summary stays, the request is answered
    EXPECT_EQ(query("*ESR?"), "1");
    EXPECT_EQ(query("EVENT?"), "402,\"Operation complete\"");
    EXPECT_FALSE(bus.srq());
    EXPECT_EQ(query("BUSY?"), "0");
}

// Both ways the station drains events: status mode 1 reads the poll byte,
// mode 2 reads *ESR? on every SRQ; either way each queued event brings its
// own SRQ, and none comes without one.
TEST_F(Vrx20Bus, EveryQueuedEventBringsItsOwnServiceRequest)
{
    for (const bool mode2 : {false, true}) {
        SCOPED_TRACE(mode2 ? "mode 2" : "mode 1");
        make();
        station_setup();
        send("FOO;CH1:VOLTS 99;*OPC");  // 113, 222, 402
        std::vector<std::string> seen;
        for (int i = 0; i < 10 && bus.srq(); ++i) {
            const int stb = poll();
            EXPECT_EQ(stb & 0x40, 0x40);
            if (mode2) {
                EXPECT_NE(query("*ESR?"), "0");
            }
            seen.push_back(query("EVENT?").substr(0, 3));
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"113", "222", "402"}));
        EXPECT_FALSE(bus.srq());
        EXPECT_EQ(query("EVENT?"), "0,\"No events to report - queue empty\"");
        EXPECT_FALSE(bus.srq());
        EXPECT_EQ(query("*ESR?"), "0");
    }
}

TEST_F(Vrx20Bus, EsrBitsFollowTheEventsStillQueued)
{
    station_setup();
    send("FOO;*OPC");  // CME with 113, OPC with 402
    EXPECT_EQ(query("EVENT?").substr(0, 4), "113,");
    EXPECT_EQ(query("*ESR?"), "1");  // CME went with its event
    EXPECT_EQ(query("EVENT?").substr(0, 4), "402,");
    EXPECT_EQ(query("*ESR?"), "0");
}

TEST_F(Vrx20Bus, AnUnreadReplyIsDiscardedSilently)
{
    station_setup();
    send("ID?");
    send("*ESR?");  // the identity is never read
    EXPECT_EQ(receive(), "0\n");
    EXPECT_FALSE(bus.srq());
    EXPECT_EQ(query("EVQTY?"), "0");
    // A reply partly read and then cut off is a query interrupted.
    send("ID?");
    cmd("?_A");
    std::uint8_t b = 0;
    bool eoi = false;
    ASSERT_TRUE(bus.take_data(&b, &eoi));
    cmd("_");
    send("*OPC");
    EXPECT_EQ(query("EVENT?").substr(0, 4), "410,");
}

TEST_F(Vrx20Bus, ClearsEmptyTheBuffersNotTheEvents)
{
    station_setup();
    send("FOO");
    send("ID?");
    cmd("?!\x04?");  // SDC to the DUT
    EXPECT_EQ(receive(), "");
    cmd("\x14");  // DCL
    EXPECT_EQ(query("EVENT?").substr(0, 4), "113,");
    send("FOO");
    send("*CLS");
    EXPECT_EQ(query("EVQTY?;*ESR?"), "0;0");
}

TEST_F(Vrx20Bus, DeseChoosesWhichEventsAreReported)
{
    station_setup();
    send("DESE 1;FOO;*OPC");
    EXPECT_EQ(query("EVQTY?"), "1");
    EXPECT_EQ(query("EVENT?").substr(0, 4), "402,");
    send("DESE 255");
}

TEST_F(Vrx20Bus, WaitHoldsTheNextCommandsUntilOperationsEnd)
{
    station_setup();
    send("PASSWORD HARPOON");
    send("CALIBRATE INTERNAL;*WAI;BUSY?");
    EXPECT_EQ(receive(), "");
    wait_ms(7990);
    send("CH1:VOLTS?");  // waits behind the *WAI too
    EXPECT_EQ(receive(), "");
    wait_ms(20);
    EXPECT_EQ(receive(), "1.0E-1\n") << "the held reply was discarded by the later query";
    send("CALIBRATE INTERNAL;*OPC?");
    wait_ms(4000);
    EXPECT_EQ(receive(), "") << "held until *OPC? can answer";
    wait_ms(4100);
    EXPECT_EQ(receive(), "1\n");
    EXPECT_EQ(query("BUSY?"), "0");
    EXPECT_EQ(query("*OPC?"), "1");  // nothing pending: at once
}

// init_dut's view: ENCDG, HEADER OFF, the password and the enables survive
// *RST; the instrument settings go back to their factory values.
TEST_F(Vrx20Bus, ResetKeepsWhatTheStationReliesOn)
{
    station_setup();
    send("DATA:ENCDG SRIBINARY;:HEADER OFF;:PASSWORD HARPOON;DESE 12;*ESE 34;*SRE 32");
    send("CH1:VOLTS 1;:DATA:STOP 1000;:TRIGGER:MAIN:MODE NORMAL");
    send("*RST");
    wait_ms(600);
    EXPECT_EQ(query("DATA:ENCDG?;:HEADER?;DESE?;*ESE?;*SRE?"), "SRIBINARY;0;12;34;32");
    EXPECT_EQ(query("CH1:VOLTS?;:DATA:STOP?;:TRIGGER:MAIN:MODE?"), "1.0E-1;500;AUTO");
    send("WORDCONSTANT:AT 2000, 77");  // still unlocked
    EXPECT_EQ(query("WORDCONSTANT:AT? 2000"), "2000,77");
    EXPECT_EQ(query("*ESR?"), "0");
}

TEST_F(Vrx20Bus, PowerOnResetsHeaderPasswordAndEnablesUnderPsc)
{
    for (const bool psc : {true, false}) {
        SCOPED_TRACE(psc ? "*PSC 1" : "*PSC 0");
        make();
        station_setup();
        send(std::string("PASSWORD HARPOON;CH1:VOLTS 2;*ESE 128;*SRE 32;DESE 128;*PSC ") + (psc ? "1" : "0"));
        dut->power_cycle();
        wait_us(1);
        EXPECT_TRUE(dut->header_on());
        EXPECT_FALSE(dut->unlocked());
        EXPECT_EQ(bus.srq(), !psc) << "401 asks for service only with the enables kept";
        EXPECT_EQ(query("HEADER OFF;*ESE?;*SRE?;DESE?"), psc ? "0;0;255" : "128;32;128");
        EXPECT_EQ(query("CH1:VOLTS?"), "2.0E0");  // the settings come back
        EXPECT_EQ(query("EVENT?"), "401,\"Power on\"");
        send("WORDCONSTANT:AT 2000, 1");
        EXPECT_EQ(query("EVENT?").substr(0, 4), psc ? "200," : "0,\"N");  // DESE 128 hides EXE under *PSC 0
    }
}

// The self test as diags runs it: 20 s, then a reset like power-on that
// queues 401, with the result read afterwards.
TEST_F(Vrx20Bus, SelfTestEndsWithAPowerOnReset)
{
    station_setup();
    send("PASSWORD HARPOON");
    send("DESE 128; *ESE 128; *SRE 32; *PSC 0");
    send("DIAG:SELECT ALL");
    send(":DIAG:STATE EXECUTE;*OPC");
    send("ID?");  // nothing is answered during the test
    wait_ms(19900);
    EXPECT_FALSE(bus.srq());
    EXPECT_EQ(receive(), "");
    wait_ms(200);
    ASSERT_TRUE(bus.srq());
    poll();
    EXPECT_EQ(query("EVENT?"), "401,\"Power on\"");
    EXPECT_TRUE(dut->header_on());
    EXPECT_FALSE(bus.srq());
    EXPECT_FALSE(dut->unlocked());
    send("DESE 255;*ESE 255;*SRE 32; *PSC 1");
    send(":PASSWORD HARPOON");
    send(":HEADER OFF");
    EXPECT_EQ(query("DIAG:RESULT:FLAG?"), "PASS");
    const std::string log = query(":DIAG:RESULT:LOG?");
    EXPECT_NE(log.find("pass--Processor\npass--Display"), std::string::npos) << log;
    EXPECT_EQ(log.find("fail"), std::string::npos);
}

TEST_F(Vrx20Bus, InternalCalibrationAndColdStartLeaveTheirStatusWord)
{
    station_setup();
    send(":PASSWORD HARPOON");
    send("COLDSTART");
    EXPECT_EQ(query("LONGCONSTANT:AT? 1024"), "1024,547");  // at once
    EXPECT_EQ(query("EVENT?").substr(0, 4), "547,");
    send("CALIBRATE INTERNAL; *OPC");
    wait_ms(7900);
    EXPECT_FALSE(bus.srq());
    EXPECT_EQ(query("BUSY?"), "1");
    wait_ms(200);
    ASSERT_TRUE(bus.srq());
    EXPECT_EQ(query("EVENT?").substr(0, 4), "402,");
    EXPECT_EQ(query("EVENT?").substr(0, 4), "548,");  // drained after the 402
    EXPECT_EQ(query("LONGCONSTANT:AT? 1024"), "1024,548");
    send("CVLSECURE; *OPC");
    wait_ms(4900);
    EXPECT_EQ(query("EVQTY?"), "0");
    wait_ms(200);
    EXPECT_EQ(query("EVENT?").substr(0, 4), "402,");
    // Calibration commands are locked after a power-on.
    dut->power_cycle();
    wait_us(1);
    send("HEADER OFF;*CLS");
    send("CALIBRATE INTERNAL");
    EXPECT_EQ(query("EVENT?").substr(0, 4), "200,");
}

// Acquisitions run in virtual time: AUTO mode acquires without a signal,
// NORMAL waits for a trigger that a channel with no signal never gives.
TEST_F(Vrx20Bus, AcquisitionsFollowTheTriggerMode)
{
    station_setup();
    send("HORIZONTAL:MAIN:SCALE 1e-3");  // 10 ms a record, 20 ms with its dead time
    send(":ACQUIRE:STOPAFTER RUNSTOP;STATE RUN");
    wait_ms(1200);
    EXPECT_EQ(query(":ACQUIRE:NUMACQ?"), "10");  // auto-triggered every 120 ms
    EXPECT_EQ(query("TRIGGER:STATE?"), "AUTO");
    send(":ACQUIRE:STATE RUN");
    EXPECT_EQ(query(":ACQUIRE:NUMACQ?"), "0");
    // A single averaged sequence: four acquisitions, then 402.
    send(":ACQUIRE:MODE AVERAGE;NUMAVG 4;STOPAFTER SEQUENCE");
    send(":ACQUIRE:STATE RUN; *OPC");
    wait_ms(470);
    EXPECT_EQ(query("EVQTY?"), "0");
    wait_ms(20);
    EXPECT_EQ(query("EVENT?").substr(0, 4), "402,");
    EXPECT_EQ(query("ACQUIRE:STATE?;NUMACQ?"), "0;4");
    EXPECT_EQ(query("TRIGGER:STATE?"), "SAVE");
    // NORMAL mode: no trigger, no acquisition, no 402 ...
    send(":TRIGGER:MAIN:MODE NORMAL; TYPE EDGE");
    send(":ACQUIRE:MODE SAMPLE;STOPAFTER SEQUENCE;STATE RUN; *OPC");
    wait_ms(60000);
    EXPECT_EQ(query("EVQTY?;:TRIGGER:STATE?"), "0;READY");
    // ... until a forced trigger.
    send(":TRIGGER FORCE");
    EXPECT_EQ(query("EVENT?").substr(0, 4), "402,");
    // The mains trigger fires with or without a signal.
    send(":TRIGGER:MAIN:EDGE:SOURCE LINE;:ACQUIRE:STOPAFTER RUNSTOP;STATE RUN");
    wait_ms(200);
    EXPECT_EQ(query(":ACQUIRE:NUMACQ?;:TRIGGER:STATE?"), "10;TRIGGER");
}

}  // namespace
}  // namespace vrx::sim::test
