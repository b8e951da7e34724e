#include "procedures/seqcheck.h"

#include <string_view>

#include "instruments/families.h"
#include "platform/error.h"
#include "procedures/procedures.h"
#include "routing/os_route_init.h"

namespace vrx {
namespace {

// What each procedure cannot run without, whatever its sections choose:
// the instrument family it drives (unit 1) and the route to channel 1 it
// switches first. Procedures that need nothing of the station have no row.
struct Needs {
    Procedure procedure;
    std::string_view family;
    std::string_view from, to;  // a route of r_config, or none
};

constexpr Needs NEEDS[] = {
    {cvr_cal, "Ps", "", ""},
    {hf_cal, "Sg", "SG_OUT", "CH1"},
    {trig_pos_cal, "Sg", "SG_OUT", "CH1"},
    {glitch_trig_cal, "Sg", "SG_OUT", "CH1"},
    {pnp_latency_cal, "Sg", "SG_OUT", "CH1"},
    {probe_comp_cal, "Ps", "PS_OUT", "CH1"},
    {trig_pos_check, "Sg", "SG_OUT", "CH1"},
    {glitch_trig_acc, "Sg", "SG_OUT", "CH1"},
    {vert_gain, "Ps", "PS_OUT", "CH1"},
    {vert_offset, "Ps", "PS_OUT", "CH1"},
    {vert_dcaccur, "Ps", "PS_OUT", "CH1"},
    {trig_accur, "Ps", "PS_OUT", "CH1"},
    {effective_bits, "Sg", "SG_OUT", "CH1"},
    {channel_isolation, "Sg", "", ""},
    {vert_bandwidth, "Sg", "SG_OUT", "CH1"},
    {bandwidth_limit, "Sg", "SG_OUT", "CH1"},
    {clk_acc, "Sg", "SG_OUT", "CH1"},
    {trig_jitter, "Sg", "SG_OUT", "CH1"},
    {ac_coupling_cutoff, "Fg", "FG_OUT", "CH1"},
    {vert_hfstep, "Atten", "ATTEN_OUT", "CH1"},
};

// The test functions of src/procedures/not_built.cpp.
constexpr struct {
    Procedure entry;
    const char* name;
} NOT_BUILT[] = {{pmsCheck, "pmsCheck"}};

}  // namespace

const char* not_built_name(Procedure procedure)
{
    for (const auto& r : NOT_BUILT) {
        if (procedure == r.entry)
            return r.name;
    }
    return nullptr;
}

int check_sequence_needs(const std::vector<SequenceTest>& tests)
{
    for (const SequenceTest& t : tests) {
        if (const char* missing = not_built_name(t.function))
            return record_error("VEXA ERROR-> TEST %s: %s() IS NOT IN THIS BUILD", t.label.c_str(), missing);
        for (const Needs& n : NEEDS) {
            if (n.procedure != t.function)
                continue;
            const int declared = instrument_declared(n.family, 1);
            if (declared == -1)
                return -1;
            // Each message fits the 76 characters an error is shown in.
            if (declared == 0)
                return record_error("VEXA ERROR-> TEST %s: NO %.*s 1 IN G_CONFIG", t.label.c_str(),
                                    static_cast<int>(n.family.size()), n.family.data());
            if (!n.from.empty() && !find_path(n.from, n.to))
                return record_error("VEXA ERROR-> TEST %s: NO ROUTE %.*s - %.*s IN R_CONFIG", t.label.c_str(),
                                    static_cast<int>(n.from.size()), n.from.data(), static_cast<int>(n.to.size()),
                                    n.to.data());
        }
    }
    return 0;
}

}  // namespace vrx
