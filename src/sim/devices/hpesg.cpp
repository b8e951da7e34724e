/*
 * Simulates a signal generator's SCPI commands on top of a sine output. on_unit() tries a header
 * against output, level and frequency in turn; each branch answers a query or checks the value
 * before it changes out_, so a refused command leaves the output as it was. The level is held in
 * volts peak to peak, whatever unit it came in. A false return means that no header here matched.
 */
#include "sim/devices/hpesg.h"

#include <cmath>
#include <cstdio>

namespace vrx::sim {
namespace {

constexpr double FREQUENCY_LOW = 1e5, FREQUENCY_HIGH = 4e9;
constexpr double DBM_LOW = -136.0, VRMS_HIGH = 1.0;
constexpr double RESET_HZ = 4e9, RESET_DBM = -135.0;
constexpr double VPP_PER_VRMS = 2.8284271, DBM_VPP = 0.632455532;

// 0 dBm into 50 ohms is 0.2236 V rms, or 0.6325 V peak to peak; +20 dBm is ten times that.
double vpp_of_dbm(double dbm) { return std::pow(10.0, dbm / 20.0) * DBM_VPP; }

}  // namespace

HpEsg::HpEsg(World& world, const Config& config)
    : ScpiDevice("Hewlett-Packard, ESG-4000A, US00000001, B.03.50"), out_(world, config.sine)
{
    reset();
}

void HpEsg::reset()
{
    out_.set(RESET_HZ, vpp_of_dbm(RESET_DBM));
    out_.set_on(false);
}

bool HpEsg::on_unit(const ScpiUnit& u)
{
    char text[64];
    if (scpi_match(u.header, "OUTPut:[STATe]")) {
        bool on = false;
        if (u.query)
            reply(out_.on() ? "1" : "0");
        else if (scpi_bool(u.args, &on))
            out_.set_on(on);
        else
            refuse();
        return true;
    }
    if (scpi_match(u.header, "[SOURce]:POWer:[LEVel]:[IMMediate]:[AMPLitude]")) {
        if (u.query) {
            // Undoes vpp_of_dbm(): 1 V rms is 2.828 V peak to peak and reads back as "+13.01".
            std::snprintf(text, sizeof text, "%+.2f", 20.0 * std::log10(out_.vpp() / DBM_VPP));
            reply(text);
            return true;
        }
        double v = 0.0, vpp = 0.0;
        std::string unit;
        if (!scpi_number(u.args, &v, &unit))
            return refuse();
        if (unit.empty() || unit == "DBM")
            vpp = vpp_of_dbm(v);
        else if (unit == "V" || unit == "MV" || unit == "UV")
            vpp = v * (unit == "V" ? 1.0 : unit == "MV" ? 1e-3 : 1e-6) * VPP_PER_VRMS;
        else
            return refuse();
        // Written as a negated test so that NaN is refused too. The 1e-9 leaves room for rounding
        // at the 1 V rms limit.
        if (!(vpp >= vpp_of_dbm(DBM_LOW) && vpp <= VRMS_HIGH * VPP_PER_VRMS * (1.0 + 1e-9)))
            return refuse();
        out_.set(out_.frequency(), vpp);
        return true;
    }
    if (scpi_match(u.header, "[SOURce]:FREQuency:[CW]")) {
        if (u.query) {
            std::snprintf(text, sizeof text, "%.0f", out_.frequency());
            reply(text);
            return true;
        }
        double v = 0.0;
        std::string unit;
        if (!scpi_number(u.args, &v, &unit))
            return refuse();
        // A scale of zero marks an unknown unit.
        const double scale = unit.empty() || unit == "HZ" ? 1.0 : unit == "KHZ" ? 1e3 : unit == "MHZ" ? 1e6
                             : unit == "GHZ"                ? 1e9
                                                            : 0.0;
        const double hz = v * scale;
        if (scale == 0.0 || hz < FREQUENCY_LOW || hz > FREQUENCY_HIGH)
            return refuse();
        out_.set(hz, out_.vpp());
        return true;
    }
    return false;
}

}  // namespace vrx::sim
