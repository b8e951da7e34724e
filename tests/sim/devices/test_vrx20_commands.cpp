// What the station sends the VRX20 and what it reads back: every command of
// the station is taken without an error, settings are kept and answered,
// NV constants and raw memory, the write-protect switch, the error log, the
// serial number.
#include "vrx20_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vrx::sim::test {
namespace {

// The list runs from top to bottom on one instrument, so earlier entries prepare later ones: the
// password comes before the constants are written, and ADDRESS before WORD. The event queue has to
// be empty after each entry, which ties a failure to the command that caused it.
TEST_F(Vrx20Bus, EveryCommandTheStationSendsIsTaken)
{
    // The spellings are mixed on purpose of the check: long and short headers, lower case, a
    // leading colon or blank, several commands in one message. The list ends by reading the word
    // at 0x80000 and does not write it, because a write there makes event 221.
    const char* commands[] = {
        "EVENT?", "EVMSG?", "*STB?", "*ESR?", "*esr?", "DESE 255;*ESE 255;*SRE 32", "DESE 255", "*ESE 255",
        "*SRE 32", "DESE 128; *ESE 128; *SRE 32; *PSC 0", "DESE 255;*ESE 255;*SRE 32; *PSC 1", "*PSC 0", "*PSC 1",
        "*WAI", ":BUSY?", "ID?", "RECALL:SETUP FACTORY", "DATA:START 1;STOP 500", "DATA:ENCDG SRIBINARY",
        "HEADER OFF", "SAVE:SETUP 1", "CLEARMENU", "DATA:START 1;STOP 500;WIDTH 1", ":ACQUIRE:STOPAFTER RUNSTOP",
        ":ACQUIRE:STATE RUN", "SERIAL?", "SERIAL \"B010123\"", "DATE \"2026-03-02\"", "TIME \"09:30:05\"",
        ":PASSWORD HARPOON", "PASSWORD HARPOON", ":DELETE:WAVEFORM REF1", ":DELETE:WAVEFORM REF2",
        ":DELETE:WAVEFORM REF3", ":DELETE:WAVEFORM REF4", ":ERRLOG:FIRST?", ":ERRLOG:NEXT?", ":ERRLOG CLEAR",
        ":ERRLOG:ADD \"Test Sequence ADJ Failed 03/02/26 09:31\"", "DIAG:RESULT:LOG?", ":DIAG:RESULT:LOG?",
        "DIAG:RESULT:FLAG?", ":CLEARMENU", "SELECT?", "DIAG:SELECT ALL", ":MEASUREMENT:METHOD HISTOGRAM",
        ":MEASUREMENT:METHOD MINMAX", ":MEASUREMENT:IMMED:SOURCE1 CH1", ":MEASUREMENT:IMMED:SOURCE1 CH4",
        ":MEASUREMENT:IMMED:TYPE MEAN", ":MEASUREMENT:IMMED:TYPE RMS", ":MEASUREMENT:IMMED:TYPE PK2PK",
        ":MEASUREMENT:IMMED:TYPE AMPLITUDE", ":MEASUREMENT:IMMED:TYPE MAXIMUM", ":MEASUREMENT:IMMED:TYPE MINIMUM",
        ":MEASUREMENT:IMMED:TYPE FREQUENCY", ":MEASUREMENT:IMMED:TYPE HIGH", ":MEASUREMENT:IMMED:TYPE LOW",
        ":ACQUIRE:STOPAFTER SEQUENCE", ":ACQUIRE:STATE STOP", ":TRIGGER FORCE",
        ":ACQUIRE:STOPAFTER RUNSTOP; STATE RUN", ":ACQUIRE:STATE STOP; STATE RUN", ":ACQUIRE:MODE SAMPLE",
        ":ACQUIRE:MODE AVERAGE", ":ACQUIRE:MODE ENVELOPE", ":ACQUIRE:MODE ENVELOPE; STOPAFTER RUNSTOP",
        ":ACQUIRE:MODE AVERAGE;NUMAVG 64", ":ACQUIRE:NUMAVG 4", ":ACQUIRE:NUMAVG 16", ":ACQUIRE:NUMAVG?",
        ":ACQUIRE:NUMACQ?", ":ACQUIRE:MODE SAMPLE", ":DATA:START?", ":DATA:STOP?", ":DATA:SOURCE CH1",
        "DATA:SOURCE CH2", ":DATA:START 1", ":DATA:STOP 1000", "DATA:START 990", "DATA:STOP 994", "DATA:WIDTH 2",
        ":WFMP:CH1:YMU?", ":WFMP:CH2:XIN?", "WFMPRE:CH1:XINCR?", ":CH1:VOLTS?", ":CH1:OFFSET?", "CH2:VOLTS?",
        "HEADER OFF;CH1:VOL?", ":CH1:VOLTS 1.000000e-01", ":CH2:VOLTS 0.050000", ":CH3:VOLTS 5.000000e-03",
        "CH1:VOLTS 0.1", "CH2:VOLTS 2.000000e-02", ":CH1:OFFSET 0.0", "CH2:OFFSET 0", "CH3:OFFSET 0.0",
        ":CH3:OFFSET -0.3", ":CH3:OFFSET 0.3", ":CH1:POSITION 0.0", "CH2:POSITION 1.000000e+00",
        "CH4:POSITION 0.0", ":CH1:COUPLING AC", ":CH1:COUPLING GND", ":CH1:COUPLING DC", ":CH2:COUPLING DC",
        ":CH1:BANDWIDTH TWENTY", ":CH1:BANDWIDTH FULL", "CH1:IMPEDANCE FIFTY", "CH1:IMPEDANCE?",
        ":CH2:NOISYGAIN ON", ":CH2:NOISYGAIN OFF", "CH3:NOISYGAIN OFF", ":SELECT:CH1 ON", ":SELECT:CH1 ON; *WAI",
        ":SELECT:CH1 ON;CH2 ON", ":SELECT:CH1 ON;CH3 ON", ":SELECT:CH1 ON;CH4 ON", ":SELECT:CH2 ON",
        ":HORIZONTAL:MAIN:SCALE 1.000000e-09", ":HORIZONTAL:MAIN:SCALE 200.0e-12",
        ":HORIZONTAL:MAIN:SCALE 500.0e-12", ":HORIZONTAL:MAIN:SCALE 100e-9", ":HORIZONTAL:MAIN:SCALE 20e-6",
        ":HORIZONTAL:MAIN:SCALE 500.0e-9", ":HORIZONTAL:MAIN:SCALE 1.0e-9", ":HORIZONTAL:MAIN:SCALE?",
        "HORIZONTAL:MAIN:SCALE?", "HORIZ:MAIN?", ":HORIZONTAL:SCALE 1e-06", "HORIZONTAL:SCALE 1e-06",
        ":HORIZONTAL:DELAY:SCALE 1.000000e-06", ":HORIZONTAL:DELAY:SCALE?",
        ":HORIZONTAL:DELAY:TIME:RUNSAFTER 1.000000e-06", ":HORIZONTAL:DELAY:TIME:RUNSAFTER?",
        ":HORIZONTAL:MODE DELAYED", ":HORIZONTAL:MODE MAIN", ":HORIZONTAL:RECORDLENGTH 1000",
        ":HORIZONTAL:TRIGGER:POSITION?", ":TRIGGER:MAIN SETLEVEL", "TRIGGER:MAIN SETLEVEL",
        ":TRIGGER:DELAY SETLEVEL", ":TRIGGER:MAIN:LEVEL?", "TRIGGER:MAIN:LEVEL?", ":TRIGGER:DELAY:LEVEL?",
        ":TRIGGER:MAIN:LEVEL 0.100000", ":TRIGGER:MAIN:LEVEL -1.000000e-01", ":TRIGGER:MAIN:LEVEL 0.0",
        ":TRIGGER:MAIN:LEVEL 0.2", "TRIGGER:MAIN:LEVEL 1.000000e-02", "TRIGGER:DELAY:LEVEL 1.000000e-02",
        ":TRIGGER:MAIN:LEVEL 0.1", ":TRIGGER:DELAY:LEVEL 0.1", ":TRIGGER:MAIN:EDGE:SLOPE FALL",
        ":TRIGGER:DELAY:EDGE:SLOPE RISE", ":TRIGGER:MAIN:EDGE:SOURCE CH2", ":TRIGGER:MAIN:EDGE:SOURCE LINE",
        ":TRIGGER:MAIN:EDGE:SOURCE CH1", ":TRIGGER:MAIN:EDGE:COUPLING AC", ":TRIGGER:MAIN:EDGE:COUPLING DC",
        ":TRIGGER:DELAY:EDGE:COUPLING DC", ":TRIGGER:MAIN:TYPE EDGE", ":TRIGGER:MAIN:MODE NORMAL; TYPE EDGE",
        ":TRIGGER:MAIN:PULSE:GLITCH:WIDTH 2.4e-09", ":TRIGGER:MAIN:PULSE:GLITCH:WIDTH 1.000000e-06",
        ":TRIGGER:MAIN:PULSE:GLITCH:POLARITY POSITIVE", ":TRIGGER:MAIN:PULSE:GLITCH:POLARITY EITHER",
        "TRIGGER:MAIN:PULSE:GLITCH:POLARITY NEGATIVE", ":TRIGGER:MAIN:PULSE:TIMEOUT:TIME 1e-06;*WAI",
        ":TRIGGER:MAIN:LOGIC:SETHOLD:HOLDTIME 2.000000e-10", ":TRIGGER:MAIN:LOGIC:SETHOLD:HOLDTIME 0.0E+0",
        ":SIGCOMPSLOPE NEGATIVE, NOINVERT, ALPHA", ":SIGCOMPSLOPE POSITIVE, NOINVERT, ALPHA", "TRIGGER:STATE?",
        ":TRIGGER:MAIN:MODE AUTO", ":CURSOR:FUNCTION VBARS", ":CURSOR:FUNCTION HBARS", ":CURSOR:FUNCTION OFF",
        " :CURSOR:VBARS:POSITION1 1.000000e-06", " :CURSOR:VBARS:POSITION2 2.000000e-06",
        ":CURSOR:VBARS:POSITION1 -1.000000e-06", ":CURSOR:HBARS:POSITION1 1.000000e-01",
        ":CURSOR:HBARS:POSITION2 -1.000000e-01", "DINK:TIMING OFF", "DINK:GAINOFFSET OFF", "DINK:TIMING ON",
        "DINK:GAINOFFSET ON", "CALIBRATE:STORE?", ":CALIBRATE CVRSETUP", ":CALIBRATE:REFSELECT 1",
        ":CALIBRATE:REFSELECT 2", ":CALIBRATE:REFSELECT 3", "setdac 7, 2048", ":CH2:COUPLING DC",
        ":CALIBRATE:TEMPERATURE?", ":BYTECONSTANT:AT 3000, 41", "WORDCONSTANT:AT 3000, 548",
        "WORDCONSTANT:ATOFFSET 3000, 2, 1200", "LONGCONSTANT:AT 3100, 548", "LONGCONSTANT:AT 3100, -555",
        "LONGCONSTANT:ATOFFSET 3100, 1, 549", "FLOATCONST:AT 3200, 0.0105", "FLOATCONST:ATOFFSET 3200, 3, 1.234e-09",
        "WORDCONSTANT:AT? 3000", "WORDCONSTANT:ATOFFSET? 3000, 2", "LONGCONSTANT:AT? 3100",
        "LONGCONSTANT:ATOFFSET? 3100, 1", "FLOATCONST:AT? 3200", "FLOATCONST:ATOFFSET? 3200, 3", "ADDRESS 0x1000",
        ":ADDRESS 4096", "ADDRESS 4096", "WORD?", ":WORD?", "WORD 65535", ":WORD 12", "ADDRESS 0x80000", "WORD?",
    };
    station_setup();
    for (const char* c : commands) {
        SCOPED_TRACE(c);
        // A question mark anywhere makes the entry a query whose answer is read and must not be
        // empty. The rest are just sent, since no answer would come.
        if (std::string(c).find('?') != std::string::npos)
            EXPECT_NE(query(c), "") << "no answer";
        else
            send(c);
        // The station waits for a SETLEVEL (busyWait) before the next *WAI.
        if (std::string(c).find("SETLEVEL") != std::string::npos)
            wait_ms(400);
        // EVQTY? counts the waiting events. The EVMSG? query behind it runs only when the
        // comparison fails, so it takes no event away in a good run.
        EXPECT_EQ(query("EVQTY?"), "0") << query("EVMSG?");
    }
    // The list reads the event register near its beginning and not again, so this zero covers the
    // many commands after that.
    EXPECT_EQ(query("*ESR?"), "0");
}

TEST_F(Vrx20Bus, SettingsAreKeptAndAnswered)
{
    struct Case {
        const char* set;
        const char* ask;
        const char* answer;
    };
    // The rows share one instrument and build on each other. At 0.5 V a division, one-byte data
    // gives 0.5 / 25 = 2.0E-2 V a step, and two-byte data 256 times finer, 7.8125E-5. At 1 us a
    // division the points are 1 us / 50 = 2.0E-8 s apart. The last two rows read back the 0.5 V
    // and the 1 us set further up.
    const Case cases[] = {
        {":CH2:VOLTS 5.000000e-03", "CH2:VOL?", "5.0E-3"},
        {"CH1:IMPEDANCE FIFTY", "CH1:IMPEDANCE?", "FIFTY"},
        {"CH3:COUPLING ac", "CH3:COUP?", "AC"},
        {":CH2:NOISYGAIN ON", "CH2:NOISYGAIN?", "1"},
        {"HORIZONTAL:SCALE 1e-9", ":HORIZONTAL:MAIN:SCALE?", "1.0E-9"},
        {":HORIZONTAL:MAIN:SCALE 200.0e-12", "HORIZ:MAIN?", "2.0E-10"},
        {":SELECT:CH1 OFF;CH3 ON", "SELECT?", "0;0;1;0"},
        {"DATA:WIDTH 1;:CH1:VOLTS 0.5", ":WFMP:CH1:YMU?", "2.0E-2"},
        {"DATA:WIDTH 2;:CH1:VOLTS 0.5", ":WFMP:CH1:YMU?", "7.8125E-5"},
        {":HORIZONTAL:MAIN:SCALE 1e-6", "WFMPRE:CH1:XINCR?", "2.0E-8"},
        {":TRIGGER:MAIN:MODE NORMAL; TYPE EDGE", ":TRIGGER:MAIN:TYPE?;MODE?", "EDGE;NORMAL"},
        {":ACQUIRE:MODE AVE", ":ACQUIRE:MODE?", "AVERAGE"},
        {":MEAS:IMM:SOURCE CH3", ":MEASUREMENT:IMMED:SOURCE1?", "CH3"},
        {"", ":HORIZONTAL:TRIGGER:POSITION?", "50"},
        {"", ":HORIZONTAL:RECORDLENGTH?", "1000"},
        {"", ":CH4:IMPEDANCE?", "MEG"},
        {":SIGCOMPSLOPE NEGATIVE, NOINVERT, ALPHA", "SIGCOMPSLOPE?", "NEGATIVE, NOINVERT, ALPHA"},
        {":CURSOR:FUNCTION VBARS", ":CURSOR:FUNCTION?", "VBARS"},
        {" :CURSOR:VBARS:POSITION1 1.500000e-06", "CURSOR:VBARS:POSITION1?", "1.5E-6"},
        {":CURSOR:HBARS:POSITION2 -2.5e-1", "CURSOR:HBARS:POSITION2?", "-2.5E-1"},
        {"HEADER ON", "CH1:VOLTS?", ":CH1:VOLTS 5.0E-1"},
        {"HEADER ON", "HORIZ:MAIN?", ":HORIZONTAL:MAIN:SCALE 1.0E-6"},
    };
    station_setup();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        // An empty first field means that nothing is sent, and the row asks for the value as setup
        // or an earlier row left it.
        if (*c.set)
            send(c.set);
        EXPECT_EQ(query(c.ask), c.answer);
        // The last two rows switch headers on, and this puts them off again so that the following
        // answers come as bare values.
        send("HEADER OFF");
    }
    EXPECT_EQ(query("EVQTY?"), "0");
    // The DUT's clock is set and keeps running.
    send("DATE \"2027-05-06\";TIME \"23:59:58\"");
    // The time is compared to the second, so the question has to follow the setting with no wait
    // between them.
    EXPECT_EQ(query("DATE?;TIME?"), "\"2027-05-06\";\"23:59:58\"");
}

TEST_F(Vrx20Bus, ConstantsAreReadBackInTheirOwnForm)
{
    struct Case {
        const char* write;
        const char* read;
        const char* answer;  // the last field is what the station converts
    };
    // The rows share one memory, and an offset counts elements: words are 2 bytes apart and floats
    // 8, so float 3 from 3200 lies at 3200 + 24 = 3224. The long at 3100 holds -555 when its upper
    // word is read, 0xFFFF or 65535. A write to WORD leaves the address where it was, since WORD?
    // then reads the same word.
    const Case cases[] = {
        {"WORDCONSTANT:AT 3000, 548", "WORDCONSTANT:AT? 3000", "3000,548"},
        {"WORDCONSTANT:AT 3002, -2", "WORDCONSTANT:AT? 3002", "3002,-2"},
        {"WORDCONSTANT:ATOFFSET 3000, 3, 4095", "WORDCONSTANT:ATOFFSET? 3000, 3", "3000,3,4095"},
        {"", "WORDCONSTANT:AT? 3006", "3006,4095"},  // offset 3 of words is 6 bytes on
        {"LONGCONSTANT:AT 3100, 548", "LONGCONSTANT:AT? 3100", "3100,548"},
        {"LONGCONSTANT:AT 3100, -555", "LONGCONSTANT:AT? 3100", "3100,-555"},
        {"LONGCONSTANT:ATOFFSET 3100, 2, 70000", "LONGCONSTANT:ATOFFSET? 3100, 2", "3100,2,70000"},
        {"FLOATCONST:AT 3200, 0.0105", "FLOATCONST:AT? 3200", "3200,0.0105"},
        {"FLOATCONST:ATOFFSET 3200, 3, -1.234e-09", "FLOATCONST:ATOFFSET? 3200, 3", "3200,3,-1.234E-09"},
        {"", "FLOATCONST:AT? 3224", "3224,-1.234E-09"},
        {":BYTECONSTANT:AT 3300, 41", "BYTECONSTANT:AT? 3300", "3300,41"},
        {"", "LONGCONSTANT:AT? 60000", "60000,0"},  // never written
        // Raw words, big-endian: the long 548 is 0x00000224.
        {"ADDRESS 3100", "WORD?", "65535"},
        {"ADDRESS 3102;:WORD 548", ":WORD?", "548"},
        {":ADDRESS 0x4000;WORD 65535", "WORD?", "65535"},
        {"", "ADDRESS?", "16384"},
    };
    station_setup();
    // The password comes before the first write to the constants. The rows below depend on it, as
    // they read back what they wrote.
    send(":PASSWORD HARPOON");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        if (*c.write)
            send(c.write);
        EXPECT_EQ(query(c.read), c.answer);
    }
    EXPECT_EQ(query("EVQTY?"), "0") << query("EVMSG?");
    // Bad forms are refused with their event and change nothing.
    struct Bad {
        const char* command;
        int code;
    };
    // 109 is a missing argument, 108 one too many, 222 a value or address out of range and 224 one
    // that is not acceptable at all. 70000 does not fit a 16-bit word, though the long above took
    // it. 221 answers a write to the DIP switch word.
    const Bad bad[] = {
        {"WORDCONSTANT:AT 3000", 109},           {"WORDCONSTANT:AT 3000, 1, 2", 108},
        {"WORDCONSTANT:AT 3000, 70000", 222},    {"WORDCONSTANT:AT -1, 5", 224},
        {"FLOATCONST:AT 3200, abc", 224},         {"LONGCONSTANT:AT 600000, 5", 222},
        {"ADDRESS 0x80000;:WORD 1", 221},         {"ADDRESS 0x90000;:WORD?", 222},
        {"ADDRESS banana", 224},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.command);
        // The one query among these rows, at 0x90000, is refused as well, so there is no answer to
        // fetch and it can be sent like the others.
        send(b.command);
        // The answer begins with the three digits of the code and a comma, so four characters
        // decide. Reading the event also takes it from the queue before the next row.
        EXPECT_EQ(query("EVENT?").substr(0, 4), std::to_string(b.code) + ",");
    }
    // The refused writes aimed at 3000 and 3200 too, and both still hold what the first table
    // stored.
    EXPECT_EQ(query("WORDCONSTANT:AT? 3000;:FLOATCONST:AT? 3200"), "3000,548;3200,0.0105");
}

// The station's NV-size check writes the high address and reads the low:
// a part of half the size mirrors, and the DIP switches are a read-only word.
TEST_F(Vrx20Bus, NvSizeMirrorsAndDipSwitches)
{
    // 0x40000 bytes is the full part and 0x20000 the half one.
    for (const std::uint32_t size : {0x40000u, 0x20000u}) {
        SCOPED_TRACE(size);
        vrx20::Config c;
        c.memory.nv_size = size;
        c.memory.dip_value = 0x1234;
        // make() sets up a new instrument with this configuration, so the setup and the password
        // have to be sent again for each size.
        make(c);
        station_setup();
        send(":PASSWORD HARPOON");
        send("ADDRESS 0x0;:WORD 1111");
        // On the half-size part 0x20000 is one whole size up and falls back on address 0, so 2222
        // replaces the 1111 there. On the full part the two are separate and 1111 stays.
        send("ADDRESS 0x20000;:WORD 2222");
        EXPECT_EQ(query("ADDRESS 0x0;:WORD?"), size == 0x40000 ? "1111" : "2222");
        // 0x1234 is answered in decimal, 4660, whatever the size of the NV memory.
        EXPECT_EQ(query("ADDRESS 0x80000;:WORD?"), "4660");
    }
}

// wpSwitchCheck's probe: read V0, write 555, read V1, write V0, read V2;
// writable when V1 and V2 differ.
TEST_F(Vrx20Bus, TheWriteProtectSwitchMakesWritesVanish)
{
    // With writes allowed and 0 stored, the three reads give 0, 555, 0, and the last two differ.
    // With writes ignored they give 0, 0, 0. A stored 555 would look protected either way, so the
    // probe needs another value there to begin with.
    auto probe = [&] {
        const std::string v0 = query("LONGCONSTANT:AT? 5000");
        send("LONGCONSTANT:AT 5000, 555");
        const std::string v1 = query("LONGCONSTANT:AT? 5000");
        // The answer is "5000,value", and the part after the comma goes back as it came, so the
        // probe leaves the memory as it found it.
        send("LONGCONSTANT:AT 5000, " + v0.substr(v0.find(',') + 1));
        const std::string v2 = query("LONGCONSTANT:AT? 5000");
        return v1 != v2;
    };
    station_setup();
    send(":PASSWORD HARPOON");
    EXPECT_TRUE(probe());
    // This query tells the state of the switch directly: 0 when writes are allowed, 1 when they
    // are blocked. It is checked beside the probe in both positions.
    EXPECT_EQ(query("CALIBRATE:STORE?"), "0");
    dut->set_nv_protect(true);
    EXPECT_FALSE(probe());
    EXPECT_EQ(query("CALIBRATE:STORE?"), "1");
    EXPECT_EQ(query("EVQTY?"), "0");  // ignored, without an error
    dut->set_nv_protect(false);
    EXPECT_TRUE(probe());

    // A stuck switch stays protected even after it is told to open. nv_protected() is asked as
    // well as the probe, so that the failed write is tied to the switch and not to something else,
    // such as a missing password.
    vrx20::Config stuck;
    stuck.protect_stuck = true;
    make(stuck);
    station_setup();
    send(":PASSWORD HARPOON");
    dut->set_nv_protect(false);
    EXPECT_TRUE(dut->nv_protected());
    EXPECT_FALSE(probe());
}

TEST_F(Vrx20Bus, ErrorLogIsReadOneEntryAtATime)
{
    station_setup();
    EXPECT_EQ(query(":ERRLOG:FIRST?"), "\"\"");  // an empty log: two characters end it
    send(":PASSWORD HARPOON");
    send(":ERRLOG:ADD \"Test Sequence ADJ Failed 03/02/26\"");
    // Inside a quoted string two quotes stand for one. The log gives the entry back with its
    // quotes doubled again, so the answer is the same text that was sent.
    send(":ERRLOG:ADD \"second \"\"quoted\"\" entry\"");
    EXPECT_EQ(query(":ERRLOG:FIRST?"), "\"Test Sequence ADJ Failed 03/02/26\"");
    EXPECT_EQ(query(":ERRLOG:NEXT?"), "\"second \"\"quoted\"\" entry\"");
    // Past the last entry NEXT? answers with the same empty string as an empty log, which is how a
    // reader knows where to stop. FIRST? then starts again from the top.
    EXPECT_EQ(query(":ERRLOG:NEXT?"), "\"\"");
    EXPECT_EQ(query(":ERRLOG:FIRST?").substr(0, 5), "\"Test");
    send(":ERRLOG CLEAR");
    EXPECT_EQ(query(":ERRLOG:FIRST?"), "\"\"");
    // Clearing needs the password.
    send(":ERRLOG:ADD \"x y z\"");
    // The power cycle takes the password away but keeps the log, so the entry added before it can
    // show that the clearing was refused.
    dut->power_cycle();
    wait_us(1);
    // *CLS empties the event queue after the restart, so that EVENT? below reports the refused
    // clearing and nothing older.
    send("HEADER OFF;*CLS");
    send(":ERRLOG CLEAR");
    EXPECT_EQ(query("EVENT?").substr(0, 4), "200,");
    EXPECT_EQ(query(":ERRLOG:FIRST?"), "\"x y z\"");
}

TEST_F(Vrx20Bus, SerialNumberAsGetsnReadsAndStoresIt)
{
    station_setup();
    const std::string reply = query("SERIAL?");
    ASSERT_EQ(reply, "\"B010123\"");
    // FIRST 1, LAST 7, scanned with "%c%ld".
    char letter = 0;
    long number = 0;
    // Seven characters from index 1 leave out the opening quote and give B010123. %c takes the B,
    // and %ld reads 010123 as decimal, so the leading zero is lost and the number is 10123.
    ASSERT_EQ(std::sscanf(reply.substr(1, 7).c_str(), "%c%ld", &letter, &number), 2);
    EXPECT_EQ(letter, 'B');
    EXPECT_EQ(number, 10123);
    send("SERIAL \"J654321\"");
    EXPECT_EQ(query("SERIAL?"), "\"J654321\"");
    // The new number must show up in the identification too, not just in the answer to SERIAL?.
    EXPECT_EQ(query("*IDN?"), "CORVEL,VRX24,J654321,CF:91.1CT FV:v1.2");
    // A blank makes the serial number unacceptable: event 224 is raised and the number stored
    // before stays, which the last line checks on the instrument itself rather than over the bus.
    send("SERIAL \"has blank\"");
    EXPECT_EQ(query("EVENT?").substr(0, 4), "224,");
    EXPECT_EQ(dut->serial(), "J654321");
}

}  // namespace
}  // namespace vrx::sim::test
