/*
 * Measures a pulse from a record of 2-byte levels and connects the source that makes its edge.
 * pmeasure asks the DUT for the channel's level scale and sample interval and passes them to
 * pulse_parameters. That sorts the caller's record to find top and base, and uses an unsorted copy
 * for edge times and aberrations. flat_top_percent works apart from these and needs no DUT access.
 */
#include "procedures/pmeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "dut/rdutlib.h"
#include "instruments/families.h"
#include "instruments/inst_config.h"
#include "platform/error.h"
#include "procedures/proc_state.h"
#include "procedures/vmeasure.h"
#include "steps/step_state.h"
#include "steps/testerr.h"
#include "steps/tmode.h"

namespace vrx {
namespace {

constexpr double PULSE_COUNTS_PER_DIV = 6400.0;  // 2-byte levels

int fail(const char* message)
{
    (void)testError("pmeasure", message);
    return -1;
}

struct Bin {
    std::size_t start = 0;
    std::size_t count = 0;
};

// The preamble value `what` of the current channel.
int preamble(const char* what, double* value)
{
    char query[40];
    std::snprintf(query, sizeof query, ":WFMP:CH%d:%s?", step_state().current_channel, what);
    std::string text;
    if (readDutStr(query, &text) == -1)
        return -1;
    if (!reply_number(text, value))
        return record_error("pmeasure(): DUT REPLY IS NOT A NUMBER: %.30s", text.c_str());
    return 0;
}

// Whether g_config declares an instrument whose name begins with "Cg".
bool has_calibration_generator()
{
    for (const InstRecord& r : inst_list()) {
        if (r.name && r.name->rfind("Cg", 0) == 0)
            return true;
    }
    return false;
}

}  // namespace

int pulseSetup(int* flag, int selector)
{
    int& source = proc_state().verify.edge_source;
    // A negative source means not yet chosen; once set, later calls reuse it even if the TMODE
    // letters have changed.
    if (source < 0)
        source = (tmodeSet('b') || tmodeSet('w')) && has_calibration_generator() ? 1 : 0;
    *flag = source;
    const StepsState& s = step_state();
    const int ch = s.current_channel - s.channel_base;
    if (source == 0)
        return route_send("CLOSE PG_OUT:CH%d", ch);
    if (route_send("CLOSE CG_OUT:CH%d", ch) == -1)
        return -1;
    return Cg(selector != 0 ? "MODE EDGE;FREQ 100;POL POS;UNIT .5;MULT 2;TERM LOW;OUT ON"
                            : "MODE EDGE;FREQ 100;POL POS;UNIT .5;MULT 4;TERM HI;OUT ON",
              1) == -1
               ? -1
               : 0;
}

int pulse_parameters(std::vector<std::int16_t>* record, int bin_width, double y, double x, PulseResult* out,
                     double window, double t_sys)
{
    *out = PulseResult{};
    const std::size_t n = record->size();
    if (n < 3)
        return fail("Rise Time Error");
    // Edge timing needs the original order, so the copy has to be made before the sort.
    std::vector<std::int16_t> timed = *record;
    std::sort(record->begin(), record->end());
    const std::vector<std::int16_t>& sorted = *record;
    if (sorted.front() <= -PULSE_RAIL || sorted.back() >= PULSE_RAIL)
        return fail("DATA OUT OF RANGE");

    // Top and base: the fullest bin on each side of the middle.
    const long b = std::max(bin_width, 1);
    const long first = sorted.front(), last = sorted.back();
    const long mid = first + last / 2 - first / 2;
    std::optional<Bin> top_bin, base_bin;
    // Bins start at a level that occurs, not on a fixed grid: with b = 4, levels 10, 11, 13, 14
    // give a bin of three and then one starting at 14. As b is at least 1, each bin holds a level
    // and i moves on.
    for (std::size_t i = 0; i + 1 < n;) {
        const long limit = sorted[i] + b;
        std::size_t j = i;
        while (j < n && sorted[j] < limit)
            ++j;
        const Bin bin{i, j - i};
        // The level after the first one beyond the bin says which side it
        // is on; a bin that runs to the end is judged by its own first level.
        const long side = j + 1 < n ? sorted[j + 1] : sorted[i];
        if (side > mid && (!top_bin || bin.count > top_bin->count))
            top_bin = bin;
        else if (side < mid && (!base_bin || bin.count > base_bin->count))
            base_bin = bin;
        i = j;
    }
    if (!top_bin || !base_bin)
        return fail("Rise Time Error");
    double top = 0.0, base = 0.0;
    if (b >= 2) {
        double c = 0.0;
        for (std::size_t k = 0; k < top_bin->count; ++k)
            c = (sorted[top_bin->start + k] + c) / 2.0;
        top = std::trunc(c);
        for (std::size_t k = 0; k < base_bin->count; ++k)
            c = (sorted[base_bin->start + k] + c) / 2.0;
        base = std::trunc(c);
    } else {
        top = sorted[top_bin->start];
        base = sorted[base_bin->start];
    }
    out->top = top * y;
    out->base = base * y;
    out->level10 = out->base + (out->top - out->base) * 0.1;
    out->level90 = out->base + (out->top - out->base) * 0.9;
    // Equal levels would leave no edge to time and make span, the divisor of the percentages,
    // zero.
    if (out->top == out->base)
        return fail("Rise Time Error");

    // The edge: the last point at or below 10 % before the first at or
    // above 90 %, and the pulse's end where it falls back through 10 %.
    const double l10 = out->level10 / y, l90 = out->level90 / y;
    std::size_t k = 1;
    while (k < n && timed[k] < l10)
        ++k;
    // i10 starts at the first point to reach 10 %; if the signal drops back to that level or below
    // before 90 %, the loop moves i10 to the last such point.
    std::size_t i10 = k < n && timed[k] == l10 ? k + 1 : k;
    while (k < n && timed[k] < l90) {
        if (timed[k] <= l10)
            i10 = k;
        ++k;
    }
    if (k >= n || k == 0 || i10 >= n)
        return fail("Rise Time Error");
    const std::size_t i90 = k - 1;
    // If the level does not fall back to 10 %, k stops at n and the duration runs to the record's
    // end.
    while (k < n && timed[k] > l10)
        ++k;
    out->duration = static_cast<double>(k) - static_cast<double>(i10);
    out->duration *= x;
    const long halves = timed[i90] / 2 - timed[i10] / 2;
    // Halving in integers can make different levels equal, such as 2 and 3 both giving 1, so
    // halves is tested too before it divides.
    if (timed[i10] == timed[i90] || halves == 0)
        return fail("Rise Time Error");
    // Extends the slope between i10 and i90 to the whole 10 to 90 % span; the final / 2.0 undoes
    // the halving. With l10 = 10, l90 = 90 and neighbouring points 30 and 60, halves is 15 and
    // rise is 80 / 15 * 1 * x / 2, about 2.67 sample intervals.
    double rise = (l90 - l10) / static_cast<double>(halves) * (static_cast<double>(i90) - static_cast<double>(i10)) *
                  x / 2.0;

    // The aberrations: from where the edge has settled, within the window.
    std::size_t settle = i90;
    while (settle + 1 < n && !(timed[settle] * y > out->top - (out->top - out->base) * 0.01) &&
           static_cast<double>(settle - i90) * x < 0.4 * rise)
        ++settle;
    if (out->duration < window)
        window = out->duration;
    // A three-point mean written in place: previous keeps the raw left neighbour, which the array
    // no longer holds. The first and last points stay raw.
    std::int16_t previous = timed[0];
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const std::int16_t here = timed[i];
        timed[i] = static_cast<std::int16_t>(std::trunc((timed[i + 1] + here + previous) / 3.0 + 0.5));
        previous = here;
    }
    double largest = -PULSE_RAIL, smallest = PULSE_RAIL;
    for (std::size_t i = settle; i < n && static_cast<double>(settle) + window / x > static_cast<double>(i); ++i) {
        largest = std::max<double>(largest, timed[i]);
        smallest = std::min<double>(smallest, timed[i]);
    }
    const double span = out->top - out->base;
    out->overshoot = std::max(0.0, (largest * y - out->top) / span * 100.0);
    out->undershoot = (out->top - smallest * y) / span * 100.0;
    // The system's share comes out as a difference of squares: 5 ns measured with 3 ns of system
    // gives 4 ns. A rise below t_sys would need the root of a negative number.
    out->rise = rise < t_sys ? 0.0 : std::sqrt(rise * rise - t_sys * t_sys);
    return 0;
}

double flat_top_percent(const std::vector<std::int16_t>& record, int points, long reference, long kind, double vdiv,
                        double amplitude)
{
    // Starting both at reference makes an empty selection give 0 %, and keeps d from going below 0
    // for kind 1 or above it for kind 2.
    long high = reference, low = reference;
    const auto n = std::min(record.size(), static_cast<std::size_t>(std::max(points, 0)));
    for (std::size_t i = 0; i < n; ++i) {
        high = std::max<long>(high, record[i]);
        low = std::min<long>(low, record[i]);
    }
    // From the settled level: the channel's own offset is no aberration.
    const double d = kind == 1 ? high - reference : kind == 2 ? low - reference : high - low;
    // Counts become volts, then percent: d = 64 at 0.1 V/div is 0.001 V, or 0.2 % of a 0.5 V
    // amplitude.
    return d / (PULSE_COUNTS_PER_DIV / vdiv) / amplitude * 100.0;
}

int pmeasure(std::vector<std::int16_t>* record, int bin_width, PulseResult* out, double window, double t_sys)
{
    double y = 0.0, x = 0.0;
    if (preamble("YMU", &y) == -1 || preamble("XIN", &x) == -1)
        return -1;
    return pulse_parameters(record, bin_width, y, x, out, window, t_sys);
}

}  // namespace vrx
