// The Rohde&Schwarz SMT03 signal generator: SCPI over 488.2 (see scpi.h).
// ":OUTPut[:STATe] ON|OFF", "[:SOURce]:FREQuency[:CW] <f> [HZ]",
// "[:SOURce]:POWer[:LEVel][:IMMediate][:AMPLitude] <v>[V]" (no unit: dBm;
// volts rms into 50 ohms), and a single frequency sweep: "[:SOURce]:SWEep:
// DWELl <t> [S]", "...:SWEep[:FREQuency]:SPACing LIN|LOG", "...:STEP
// [:LINear] <f>[HZ]", "...:STEP:LOGarithmic <p>[PCT]", "[:SOURce]:FREQuency:
// STARt|STOP <f>", "[:SOURce]:FREQuency:MODE CW|SWEep", "TRIGger:SOURce
// SINGle", "TRIGger:SWEep[:IMMediate]" starts it. While it runs, stepping the
// output frequency every dwell (10001 points at most), "STATus:OPERation:
// CONDition?" has bit 8 set.
// Bit 1 (value 1) of its status byte is its own fault: an output it cannot
// level. 5 kHz to 3 GHz, -144 to +16 dBm.
//
// Knobs: sweep_ms=N (a sweep takes N ms, whatever its points), sweep_never
// (it never ends), oper_extra=N (more bits in the operation condition while
// sweeping: 16 makes it "24"), unlevelled (the fault bit stands).
#pragma once

#include <string>

#include "sim/devices/scpi.h"
#include "sim/devices/sine_source.h"

namespace vrx::sim {

class Smt03 final : public ScpiDevice {
public:
    struct Config {
        SineConfig sine;
        long sweep_ms = -1;  // -1: from the points and the dwell
        bool sweep_never = false;
        int oper_extra = 0;
        bool unlevelled = false;
    };
    static int apply_option(Config& c, const std::string& key, const std::string& value, std::string* why);

    Smt03(World& world, const Config& config);

    const SineOutput& output() const { return out_; }
    bool sweeping() const;
    double level_dbm() const { return level_dbm_; }

    void advance(Micros now_us) override;

protected:
    bool on_unit(const ScpiUnit& unit) override;
    void reset() override;

private:
    bool frequency_value(const ScpiUnit& u, double* hz);
    void set_level(double dbm);
    double sweep_points() const;

    Config config_;
    SineOutput out_;
    double cw_hz_ = 0.0, level_dbm_ = 0.0;
    double dwell_s_ = 0.01, lin_step_ = 1e6, log_step_ = 1.0;
    bool log_spacing_ = false;
    double start_hz_ = 100e6, stop_hz_ = 500e6;
    bool sweep_mode_ = false, single_ = false;
    Micros sweep_from_ = 0, sweep_until_ = 0;
    bool swept_ = false;  // a sweep was started
};

}  // namespace vrx::sim
