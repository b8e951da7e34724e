// How a simulated VRX20 is described on its station-description line: the
// model, the unit's serial number, firmware, state file and seed, and the
// fault knobs that make it misbehave the way a failing DUT does. The knobs
// are listed in station/sim/station.sim's comment header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/devices/vrx20_model.h"
#include "sim/devices/vrx20_nv.h"
#include "sim/devices/vrx20_reference.h"
#include "sim/devices/vrx20_vertical.h"

namespace vrx::sim::vrx20 {

// The PMS status word stuck with its bits set or clear, or read back as no
// number (pms_status=...).
enum class PmsStatusFault { none, set, clear, garbled };

// Replies the DUT spoils on purpose (bad_reply=...).
enum class BadReply { none, empty, nocomma, nohash, short_block, nonnum };

struct Config {
    ModelInfo model = *find_model("VRX24");
    // The serial number the unit left the factory with: it names the unit's
    // record in the state file (and seeds its hidden errors), whatever
    // serial number the station later stores in it.
    std::string unit = "B010123";
    std::string firmware = "v1.2";   // the ID reply has "FV:" and this
    std::string id_text;             // replaces the whole ID reply
    std::string state_path;          // host or DOS path; empty: nothing kept between runs
    std::uint32_t seed = 1;
    std::uint32_t spc_status_address = 1024;  // the word internal calibration and cold start set
    MemoryMap memory;

    // ---- faults ----
    bool stb_query = true;        // false: "*STB?" is not answered at all
    int opc_event = 402;          // the code queued for operation complete
    int pre_opc_event = 0;        // an extra event queued before each operation complete
    BadReply bad_reply = BadReply::none;
    Micros spurious_at_us = -1;   // first unsolicited event (virtual time since power-on)
    int spurious_code = 542;
    int flood = 0;                // how many unsolicited events
    std::vector<std::string> diag_fail;  // faulty self-test areas
    bool diag_no_pon = false;     // the self test ends without its power-on event
    bool spc_fail = false;        // internal calibration ends with 549
    bool spc_hang = false;        // internal calibration never ends
    int cold_status = 547;        // the status word a cold start leaves
    bool store_fail = false;      // "CALIBRATE:STORE?" answers 1
    std::vector<std::string> errlog;  // entries logged at every power-on
    bool protect = false;         // NV write-protect switch closed at power-on
    bool protect_stuck = false;   // and it cannot be opened
    bool busy_stuck = false;      // ":BUSY?" always 1
    bool skew_nonlinear = false;  // the trigger skew lines saturate: no constant brings a skew within 10 ps
    bool glitch_dac_out = false;  // glitch ramp 1F sits so low that its threshold DAC has no legal value
    bool trig_never = false;      // the trigger comparator never fires on a channel
    double pms_low_percent = 0.0; // the PMS thresholds this much below where they belong
    PmsStatusFault pms_status = PmsStatusFault::none;  // the PMS status word's own fault
    bool clock_set = false;       // the sample clock's error is clock_ppm, not the unit's own
    double clock_ppm = 0.0;
    double jitter_factor = 1.0;   // the trigger's jitter
    double delayed_swing_factor = 1.0;  // the swing the delayed trigger needs to fire
    // Channels (a bit per channel, 1 << (c - 1)) with a physical fault:
    int hf_unreachable = 0;       // no HF-compensation word meets the design response
    int lf_miscomp = 0;           // these channels' input stage overshoots every step by 4 % for 20 us
    int noisy = 0;                // about 8 divisions of noise at every setting
    int dead = 0;                 // the input stage passes nothing
    int narrow_band = 0;          // the settings below 5 mV/div roll off early
    ReferenceFaults reference;    // the internal reference drifted or broken
    VerticalFaults vertical;      // noisy_channel=, crosstalk_x=, distortion_x=, ref_drift=, no_trip,
                                  // limit_x=, ac_corner_x=, meg_off=
};

// Applies one key=value option of the description line. 1 when it is one of
// the VRX20's (applied), 0 when it is not (a knob every device has, perhaps),
// -1 with *why when its value is bad.
int apply_option(Config& c, const std::string& key, const std::string& value, std::string* why);

}  // namespace vrx::sim::vrx20
