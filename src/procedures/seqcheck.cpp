#include "procedures/seqcheck.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "control/cntl_interface.h"
#include "instruments/families.h"
#include "platform/error.h"
#include "procedures/procedures.h"
#include "routing/os_route_init.h"
#include "steps/chansel.h"

namespace vrx {
namespace {

// What each procedure cannot run without: the instrument family it drives
// (unit 1) and the source its routes start from, switched to each channel
// its sections walk. Procedures that need nothing of the station have no
// row.
struct Needs {
    Procedure procedure;
    std::string_view family;
    std::string_view from;  // the source of its routes in r_config, or none
};

constexpr Needs NEEDS[] = {
    {cvr_cal, "Ps", ""},
    {hf_cal, "Sg", "SG_OUT"},
    {trig_pos_cal, "Sg", "SG_OUT"},
    {glitch_trig_cal, "Sg", "SG_OUT"},
    {pnp_latency_cal, "Sg", "SG_OUT"},
    {probe_comp_cal, "Ps", "PS_OUT"},
    {trig_pos_check, "Sg", "SG_OUT"},
    {glitch_trig_acc, "Sg", "SG_OUT"},
    {vert_gain, "Ps", "PS_OUT"},
    {vert_offset, "Ps", "PS_OUT"},
    {vert_dcaccur, "Ps", "PS_OUT"},
    {trig_accur, "Ps", "PS_OUT"},
    {effective_bits, "Sg", "SG_OUT"},
    {channel_isolation, "Sg", ""},
    {vert_bandwidth, "Sg", "SG_OUT"},
    {bandwidth_limit, "Sg", "SG_OUT"},
    {clk_acc, "Sg", "SG_OUT"},
    {trig_jitter, "Sg", "SG_OUT"},
    {pmsCheck, "Sg", "SG_OUT"},
    {ac_coupling_cutoff, "Fg", "FG_OUT"},
    {vert_hfstep, "Atten", "ATTEN_OUT"},
};

// The DUT's channels as SETUP_DUT's NUM_OF_CHAN gives them (4 where it
// does not say).
int dut_channels()
{
    VarRecord n{};
    const bool told = cntl_has_test("SETUP_DUT") && CntlUtil("SETUP_DUT") == 0 &&
                      cntl_find_var("NUM_OF_CHAN", SCOPE_TEST, &n) == 1 && n.value >= 1 && n.value <= 4;
    clear_error();
    return told ? static_cast<int>(n.value) : 4;
}

// The channels the test's sections walk (their CHANNELS texts, "ALL" every
// one of the DUT's), in order, each once. Where the control file does not
// tell, channel 1 alone: the test's own run reports what is wrong with its
// file.
std::vector<std::int16_t> walked_channels(const std::string& label, int dut_channels)
{
    std::vector<std::int16_t> walked;
    std::vector<std::string> sections;
    if (cntl_has_test(label.c_str()) && CntlUtil(label.c_str()) == 0 &&
        cntl_text_list("SECTIONS", SCOPE_TEST, &sections) == 1) {
        for (const std::string& section : sections) {
            if (section.empty())
                break;
            StepSpec spec{};
            std::vector<std::string> entries;
            std::vector<std::int16_t> channels;
            if (!CntlFirstUtil(section.c_str(), &spec) || cntl_text_list("CHANNELS", SCOPE_SECTION, &entries) == -1 ||
                !channels_named(entries, dut_channels, &channels))
                break;
            for (std::int16_t c : channels) {
                if (std::find(walked.begin(), walked.end(), c) == walked.end())
                    walked.push_back(c);
            }
        }
    }
    clear_error();
    if (walked.empty())
        walked.push_back(1);
    return walked;
}

}  // namespace

int check_sequence_needs(const std::vector<SequenceTest>& tests)
{
    const int channels = dut_channels();
    for (const SequenceTest& t : tests) {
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
            if (n.from.empty())
                continue;
            for (std::int16_t c : walked_channels(t.label, channels)) {
                char to[16];
                std::snprintf(to, sizeof to, "CH%d", c);
                if (!find_path(n.from, to))
                    return record_error("VEXA ERROR-> TEST %s: NO ROUTE %.*s - %s IN R_CONFIG", t.label.c_str(),
                                        static_cast<int>(n.from.size()), n.from.data(), to);
            }
        }
    }
    return 0;
}

}  // namespace vrx
