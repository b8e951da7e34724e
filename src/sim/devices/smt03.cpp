/*
 * Simulates a signal generator whose frequency sweep runs in virtual time. on_unit() checks each
 * command and stores the setting, and the output signal itself is kept by out_. A sweep is only
 * marked as started by its trigger; advance() then works out the present point from the time
 * elapsed, so the result does not depend on how often it is called. Leaving sweep mode puts back
 * the CW frequency, which is remembered separately from the output's.
 */
#include "sim/devices/smt03.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/text.h"

namespace vrx::sim {
namespace {

constexpr double FREQUENCY_LOW = 5000.0, FREQUENCY_HIGH = 3e9;
constexpr double DBM_LOW = -144.0, DBM_HIGH = 16.0;
// DBM_VPP is 0 dBm into 50 ohms peak to peak: 1 mW is 0.2236 V rms, times 2.828 gives 0.632 V.
constexpr double DBM_VPP = 0.632455532, VPP_PER_VRMS = 2.8284271;
constexpr int SWEEPING = 8;
constexpr double POINTS_MAX = 10001.0;  // a sweep of more points ends after these
constexpr std::uint8_t STB_UNLEVELLED = 0x01;

double vpp_of_dbm(double dbm) { return std::pow(10.0, dbm / 20.0) * DBM_VPP; }

}  // namespace

int Smt03::apply_option(Config& c, const std::string& key, const std::string& value, std::string* why)
{
    long v = 0;
    if (key == "sweep_ms") {
        if (!parse_long(value, 10, 0, 1000000000, &v)) {
            *why = "BAD sweep_ms";
            return -1;
        }
        c.sweep_ms = v;
    } else if (key == "sweep_never") {
        // The bare key, with no value, turns the knob on; a word other than these turns it off
        // without an error.
        c.sweep_never = value.empty() || value == "1" || value == "yes" || value == "on";
    } else if (key == "unlevelled") {
        c.unlevelled = value.empty() || value == "1" || value == "yes" || value == "on";
    } else if (key == "oper_extra") {
        if (!parse_long(value, 0, 0, 32767, &v)) {
            *why = "BAD oper_extra";
            return -1;
        }
        c.oper_extra = static_cast<int>(v);
    } else {
        return apply_sine_option(c.sine, key, value, why);
    }
    return 1;
}

Smt03::Smt03(World& world, const Config& config)
    : ScpiDevice("Rohde&Schwarz,SMT03,834431/010,3.21"), config_(config), out_(world, config.sine)
{
    // Set once here and left alone by reset(), so a reset does not clear the fault bit.
    model_stb = config.unlevelled ? STB_UNLEVELLED : 0;
    reset();
}

void Smt03::reset()
{
    cw_hz_ = 100e6;
    dwell_s_ = 0.01;
    lin_step_ = 1e6;
    log_step_ = 1.0;
    log_spacing_ = false;
    start_hz_ = 100e6;
    stop_hz_ = 500e6;
    sweep_mode_ = false;
    single_ = false;
    swept_ = false;
    out_.set_on(false);
    set_level(-30.0);
    // set_level() kept the output's old frequency, so this call is what brings it back to the CW
    // value.
    out_.set(cw_hz_, out_.vpp());
}

void Smt03::set_level(double dbm)
{
    level_dbm_ = dbm;
    out_.set(out_.frequency(), vpp_of_dbm(dbm));
}

// Counts both ends: 100 to 500 MHz in 1 MHz steps is 401 points, in 1 % logarithmic steps 162.
// Taking the lower and higher end makes a downward sweep count the same.
double Smt03::sweep_points() const
{
    const double lo = std::min(start_hz_, stop_hz_), hi = std::max(start_hz_, stop_hz_);
    const double points = log_spacing_ ? 1.0 + std::floor(std::log(hi / lo) / std::log1p(log_step_ / 100.0))
                                       : 1.0 + std::floor((hi - lo) / lin_step_);
    return std::min(points, POINTS_MAX);
}

bool Smt03::sweeping() const { return swept_ && (config_.sweep_never || now() < sweep_until_); }

void Smt03::advance(Micros now_us)
{
    ScpiDevice::advance(now_us);
    if (!swept_)
        return;
    // A sweep that is over leaves the output at its last point.
    if (!sweeping())
        swept_ = false;
    // The output steps through the sweep's points, one a dwell.
    const double points = sweep_points();
    const double elapsed_s = static_cast<double>(now_us - sweep_from_) / 1e6;
    // Counts whole dwells and stops at the last point: from 100 MHz with 1 MHz steps and a 10 ms
    // dwell, 35 ms give k = 3 and 103 MHz. This still runs in the call that finds the sweep over;
    // later calls return early.
    const double k = std::min(points - 1.0, std::floor(elapsed_s / dwell_s_));
    // A downward sweep subtracts the linear step or divides by the logarithmic factor.
    const double sign = stop_hz_ >= start_hz_ ? 1.0 : -1.0;
    const double hz = log_spacing_ ? start_hz_ * std::pow(1.0 + log_step_ / 100.0, sign * k)
                                   : start_hz_ + sign * k * lin_step_;
    // The world is driven again only when the point has moved.
    if (hz != out_.frequency())
        out_.set(hz, out_.vpp());
}

bool Smt03::frequency_value(const ScpiUnit& u, double* hz)
{
    double v = 0.0;
    std::string unit;
    if (!scpi_number(u.args, &v, &unit) || !(unit.empty() || unit == "HZ" || unit == "KHZ" || unit == "MHZ" ||
                                               unit == "GHZ"))
        return false;
    *hz = v * (unit == "KHZ" ? 1e3 : unit == "MHZ" ? 1e6 : unit == "GHZ" ? 1e9 : 1.0);
    // The limits apply to the scaled value in Hz. *hz is set even when this fails, so callers use
    // it only on true.
    return *hz >= FREQUENCY_LOW && *hz <= FREQUENCY_HIGH;
}

bool Smt03::on_unit(const ScpiUnit& u)
{
    double v = 0.0, hz = 0.0;
    std::string unit;
    bool on = false;
    if (scpi_match(u.header, "OUTPut:[STATe]")) {
        if (u.query)
            reply(out_.on() ? "1" : "0");
        else if (scpi_bool(u.args, &on))
            out_.set_on(on);
        else
            refuse();
    } else if (scpi_match(u.header, "STATus:OPERation:CONDition") && u.query) {
        reply(std::to_string(sweeping() ? SWEEPING | config_.oper_extra : 0));
    } else if (scpi_match(u.header, "[SOURce]:FREQuency:[CW]")) {
        if (!frequency_value(u, &hz))
            return refuse();
        cw_hz_ = hz;
        // In sweep mode the new CW frequency is just remembered; it reaches the output when the
        // mode goes back to CW.
        if (!sweep_mode_)
            out_.set(hz, out_.vpp());
    } else if (scpi_match(u.header, "[SOURce]:FREQuency:STARt") || scpi_match(u.header, "[SOURce]:FREQuency:STOP")) {
        if (!frequency_value(u, &hz))
            return refuse();
        (u.header.ends_with("STAR") || u.header.ends_with("START") ? start_hz_ : stop_hz_) = hz;
    } else if (scpi_match(u.header, "[SOURce]:FREQuency:MODE")) {
        const std::string m = upper_case(u.args);
        if (m == "SWE" || m == "SWEEP") {
            sweep_mode_ = true;
        } else if (m == "CW" || m == "FIX" || m == "FIXED") {
            sweep_mode_ = false;
            // Abandons a sweep under way; otherwise advance() would go on moving the frequency.
            swept_ = false;
            out_.set(cw_hz_, out_.vpp());
        } else {
            refuse();
        }
    } else if (scpi_match(u.header, "[SOURce]:POWer:[LEVel]:[IMMediate]:[AMPLitude]")) {
        if (!scpi_number(u.args, &v, &unit))
            return refuse();
        double dbm = v;
        if (unit == "V" || unit == "MV" || unit == "UV") {
            const double vrms = v * (unit == "V" ? 1.0 : unit == "MV" ? 1e-3 : 1e-6);
            if (!(vrms > 0.0))
                return refuse();
            // Volts rms become peak to peak, then a ratio to 0 dBm: 0.2236 V is 0.632 Vpp and so 0
            // dBm. The range check below then serves both units.
            dbm = 20.0 * std::log10(vrms * VPP_PER_VRMS / DBM_VPP);
        } else if (!unit.empty() && unit != "DBM") {
            return refuse();
        }
        if (!(dbm >= DBM_LOW && dbm <= DBM_HIGH))
            return refuse();
        set_level(dbm);
    } else if (scpi_match(u.header, "[SOURce]:SWEep:DWELl")) {
        if (!scpi_number(u.args, &v, &unit) || !(unit.empty() || unit == "S" || unit == "MS") )
            return refuse();
        v *= unit == "MS" ? 1e-3 : 1.0;
        if (!(v >= 0.001 && v <= 5.0))
            return refuse();
        dwell_s_ = v;
    } else if (scpi_match(u.header, "[SOURce]:SWEep:[FREQuency]:SPACing")) {
        const std::string m = upper_case(u.args);
        if (m == "LIN" || m == "LINEAR")
            log_spacing_ = false;
        else if (m == "LOG" || m == "LOGARITHMIC")
            log_spacing_ = true;
        else
            refuse();
    } else if (scpi_match(u.header, "[SOURce]:SWEep:[FREQuency]:STEP:LOGarithmic")) {
        if (!scpi_number(u.args, &v, &unit) || !(unit.empty() || unit == "PCT") || !(v >= 0.01 && v <= 50.0))
            return refuse();
        log_step_ = v;
    } else if (scpi_match(u.header, "[SOURce]:SWEep:[FREQuency]:STEP:[LINear]")) {
        if (!scpi_number(u.args, &v, &unit) || !(unit.empty() || unit == "HZ") || !(v >= 1.0 && v <= 1e9))
            return refuse();
        lin_step_ = v;
    } else if (scpi_match(u.header, "TRIGger:SOURce")) {
        const std::string m = upper_case(u.args);
        if (m == "SING" || m == "SINGLE")
            single_ = true;
        else if (m == "AUTO" || m == "EXT" || m == "EXTERNAL")
            single_ = false;
        else
            refuse();
    } else if (scpi_match(u.header, "TRIGger:SWEep:[IMMediate]")) {
        // A sweep starts only in sweep mode with the single trigger chosen; otherwise the command
        // is a settings conflict and nothing moves.
        if (!sweep_mode_ || !single_) {
            error(-221, "Settings conflict", ESR_EXE);
            return true;
        }
        // sweep_ms replaces the duration but not the stepping, which still follows the dwell.
        // Without it, 401 points of 10 ms take 4.01 s.
        const double seconds = config_.sweep_ms >= 0 ? static_cast<double>(config_.sweep_ms) / 1000.0
                                                      : sweep_points() * dwell_s_;
        swept_ = true;
        sweep_from_ = now();
        sweep_until_ = now() + static_cast<Micros>(std::min(seconds, 1e9) * 1e6);
        out_.set(start_hz_, out_.vpp());
    } else {
        return false;
    }
    return true;
}

}  // namespace vrx::sim
