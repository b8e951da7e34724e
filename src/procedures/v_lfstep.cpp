// vert_lfstep: the low-frequency step response of each channel, the flat
// top of a 100 Hz square from the edge source after a cursor time, against
// the level it settles to at the end of a long record; in percent of the
// square's amplitude.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "datalog/datalog.h"
#include "dut/rdutlib.h"
#include "platform/error.h"
#include "procedures/pmeasure.h"
#include "procedures/proc_state.h"
#include "procedures/procedures.h"
#include "procedures/procmod.h"
#include "procedures/vmeasure.h"
#include "steps/delay.h"
#include "steps/step_state.h"
#include "steps/testerr.h"

namespace vrx {
namespace {

constexpr int ACQ_TIMEOUT_S = 40;
constexpr int SEQ_COUNT = 40;
constexpr int RECORD_POINTS = 1000;
constexpr double REFERENCE_SCALE = 0.0001;  // s/div of the reference record

int read_variables()
{
    VerifyState& k = proc_state().verify;
    k.lfstep_amplitude = 0.0;
    k.lfstep_channel = 0;
    return 0;
}

// The entry's check of the square on channel 1, once a run of the test,
// after the global set-up has scaled the channel for it.
int check_square()
{
    VerifyState& k = proc_state().verify;
    if (k.lfstep_amplitude > 0.0)
        return 0;
    StepsState& s = step_state();
    s.current_channel = 1;
    int cg = 0;
    if (pulseSetup(&cg, 0) == -1)
        return -1;
    delay(s.first_delay);
    double amplitude = 0.0, frequency = 0.0;
    if (readDutSeq("AMPLITUDE", &amplitude, "CH1", 0, SEQ_COUNT) == -1 ||
        readDutImmed("FREQUENCY", &frequency, "CH1", 0) == -1)
        return -1;
    if (!(amplitude >= 1.7 && amplitude <= 2.5)) {
        (void)testError("vert_lfstep", "EXPECTED 1.7-2.5 VOLT SQUARE WAVE");
        return -1;
    }
    if (!(frequency >= 90.0 && frequency <= 110.0)) {
        (void)testError("vert_lfstep", "EXPECTED 100Hz SQUARE WAVE");
        return -1;
    }
    k.lfstep_amplitude = amplitude;
    return 0;
}

int at_section(const std::string&) { return check_square(); }

// After the sections: the hand-set pulse generator goes into the log's
// equipment list when it was the source.
int at_section_end(int result)
{
    if (proc_state().verify.edge_source == 0 && Log_equipment("*Pg", 2) == -1)
        return -1;
    return result;
}

// The reference: the level the top settles to, the mean of five points at
// the end of a record of 2 ms after the rising edge.
int measure_reference(int ch, double vdiv, double sdiv)
{
    StepsState& s = step_state();
    VerifyState& k = proc_state().verify;
    if (dut_send(":CH%d:VOLTS %e", ch, vdiv) == -1 || dut_send(":HORIZONTAL:SCALE %e", REFERENCE_SCALE) == -1 ||
        send_set_loc() == -1)
        return -1;
    delay(s.first_delay);
    // On the rising edge, halfway up the square the entry measured.
    if (dut_send(":TRIGGER:MAIN:LEVEL %e", k.lfstep_amplitude / 2.0) == -1 || busyWait(10, 500) == -1 ||
        dut_send("DATA:START 990") == -1 || dut_send("DATA:STOP 994") == -1)
        return -1;
    delay(s.first_delay);
    std::vector<std::int16_t> points;
    if (readDutAcq(ACQ_TIMEOUT_S) == -1 || readDutWfm(&points, 2) == -1)
        return -1;
    if (points.size() < 5) {
        (void)testError("runStep", "RECORD SHORTER THAN 5 POINTS");
        return -1;
    }
    long sum = 0;
    for (std::size_t i = 0; i < 5; ++i)
        sum += points[i];
    k.lfstep_ref = sum / 5;
    k.lfstep_channel = ch;
    k.lfstep_vdiv = vdiv;
    k.lfstep_sdiv = sdiv;
    s.reference_invalid = false;
    return 0;
}

int run_step()
{
    Ptable t;
    double vdiv = 0.0, sdiv = 0.0, cursor = 0.0;
    long averages = 0, kind = 0;
    if (t.read(5) == -1 || t.number(0, &vdiv) == -1 || t.number(1, &sdiv) == -1 || t.number(2, &cursor) == -1 ||
        t.integer(3, &averages) == -1 || t.integer(4, &kind) == -1)
        return -1;
    if (!(vdiv > 0.0) || !(sdiv > 0.0) || !(cursor >= 0.0))
        return record_error("CONTROL FILE ERROR: TABLE ENTRY ERROR");
    StepsState& s = step_state();
    VerifyState& k = proc_state().verify;
    const int ch = s.current_channel;
    int cg = 0;
    if (pulseSetup(&cg, 0) == -1 || dut_send(":ACQUIRE:NUMAVG %ld", averages) == -1)
        return -1;
    const bool same_place = vdiv == k.lfstep_vdiv && ch == k.lfstep_channel;
    if (same_place && send_set_loc() == -1)
        return -1;
    if (!same_place || sdiv != k.lfstep_sdiv || s.reference_invalid) {
        if (measure_reference(ch, vdiv, sdiv) == -1)
            return -1;
    }

    double position = 0.0;
    if (dut_send(":HORIZONTAL:SCALE %e", sdiv) == -1 || dut_send(":CURSOR:VBARS:POSITION1 %e", cursor) == -1 ||
        dut_number(&position, ":HORIZONTAL:TRIGGER:POSITION?") == -1)
        return -1;
    const double first = std::trunc(position / 100.0 * RECORD_POINTS) + std::trunc(cursor / sdiv * 50.0);
    if (!(first >= 1.0 && first < RECORD_POINTS)) {
        (void)testError("runStep", "CURSOR TIME BEYOND THE RECORD");
        return -1;
    }
    const int st = static_cast<int>(first);
    if (dut_send(":DATA:START %d", st) == -1 || dut_send(":DATA:STOP %d", RECORD_POINTS) == -1)
        return -1;
    delay(s.first_delay);
    std::vector<std::int16_t> record;
    if (readDutAcq(ACQ_TIMEOUT_S) == -1 || readDutWfm(&record, 2) == -1)
        return -1;
    return store_plain(flat_top_percent(record, RECORD_POINTS - st, k.lfstep_ref, kind, vdiv, k.lfstep_amplitude));
}

constexpr ProcedureShape V_LFSTEP{
    .revision = "$Revision: 1.1 $",
    .reads = READS_ACQ_DELAY | READS_STEP_OFFSET | READS_CHAN_RESET,
    .run_step = run_step,
    .read_variables = read_variables,
    .section_begin = at_section,
    .section_end = at_section_end,
};

}  // namespace

int vert_lfstep() { return run_procedure(V_LFSTEP); }

}  // namespace vrx
