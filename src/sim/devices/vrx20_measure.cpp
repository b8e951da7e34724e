/*
 * Turns a record of sample codes into one measured number, chosen by a type string, or into no
 * value when the record cannot support it. Data runs from raw codes to voltage levels, from the
 * levels to a middle threshold, and from there to a time-ordered list of crossings that the cycle
 * and pulse results use. Rise and fall times search the samples directly instead. The helpers keep
 * no state between calls, but they read the first code unchecked, so a record must be known to
 * hold points before its levels are taken.
 */
#include "sim/devices/vrx20_measure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vrx::sim::vrx20 {
namespace {

// Fraction of the amplitude on each side of the middle level, so a swing must cover a fifth of the
// amplitude to count as a crossing.
constexpr double HYSTERESIS = 0.1;
// Largest deviation of one interval from the mean period, as a fraction of that mean.
constexpr double PERIOD_SPREAD = 0.1;
// Must stay even and at least 2, as the bins are split into a lower and an upper half.
constexpr int HISTOGRAM_BINS = 256;

// In volts; high and low equal max and min unless the histogram method finds separate ones.
struct Levels {
    double max = 0, min = 0, high = 0, low = 0;
    bool top_clipped = false, bottom_clipped = false;
    bool clipped() const { return top_clipped || bottom_clipped; }
};

Levels levels(const Record& r, bool histogram)
{
    Levels l;
    int cmax = r.codes.front(), cmin = r.codes.front();
    for (std::int16_t c : r.codes) {
        cmax = std::max<int>(cmax, c);
        cmin = std::min<int>(cmin, c);
    }
    // Clipping is judged on raw codes, because the rails are fixed there while volts shift with
    // scale, offset and position.
    l.top_clipped = cmax >= Record::RAIL_HIGH;
    l.bottom_clipped = cmin <= Record::RAIL_LOW;
    auto volts = [&](double code) { return r.volts_of(code); };
    l.max = volts(cmax);
    l.min = volts(cmin);
    l.high = l.max;
    l.low = l.min;
    // Equal extremes would make the bin width zero and the division below invalid.
    if (!histogram || cmax == cmin)
        return l;
    // The most common level of each half, as the mean of the points in the
    // fullest bin and its neighbours.
    std::array<int, HISTOGRAM_BINS> bins{};
    const double width = static_cast<double>(cmax - cmin) / HISTOGRAM_BINS;
    auto bin_of = [&](int code) {
        // The top code divides to exactly 256, one past the last bin. With codes 0 to 25600 the
        // width is 100, so 12800 lands in bin 128 and 25600 is held to 255.
        return std::min(HISTOGRAM_BINS - 1, static_cast<int>((code - cmin) / width));
    };
    for (std::int16_t c : r.codes)
        ++bins[static_cast<std::size_t>(bin_of(c))];
    auto mode_level = [&](int from, int to) {
        int best = from;
        for (int b = from; b < to; ++b) {
            // The strict comparison lets the lowest of equally full bins win.
            if (bins[static_cast<std::size_t>(b)] > bins[static_cast<std::size_t>(best)])
                best = b;
        }
        double sum = 0;
        long n = 0;
        for (std::int16_t c : r.codes) {
            const int b = bin_of(c);
            if (b >= best - 1 && b <= best + 1 && b >= from && b < to) {
                sum += c;
                ++n;
            }
        }
        // n is never zero: the lowest code fills bin 0 and the highest bin 255, so each half has a
        // fullest bin with points in it.
        return volts(sum / static_cast<double>(n));
    };
    l.low = mode_level(0, HISTOGRAM_BINS / 2);
    l.high = mode_level(HISTOGRAM_BINS / 2, HISTOGRAM_BINS);
    return l;
}

struct Crossing {
    double time;
    bool rising;
};

// Crossings of `level`, each counted once the record has been beyond the
// hysteresis band on the other side.
std::vector<Crossing> crossings(const Record& r, double level, double hysteresis)
{
    std::vector<Crossing> out;
    // Values 2 and -2 last only within one pass of the loop, marking a crossing to locate. Nothing
    // is reported until a first side is known, and directions then alternate.
    int side = 0;  // -1 below the band, 1 above, 0 not yet known
    for (std::size_t i = 0; i < r.codes.size(); ++i) {
        const double v = r.volts(i);
        if (v < level - hysteresis) {
            if (side == 1)
                side = -2;  // falling: the crossing is found below
            else if (side == 0)
                side = -1;
        } else if (v > level + hysteresis) {
            if (side == -1)
                side = 2;
            else if (side == 0)
                side = 1;
        }
        if (side == 2 || side == -2) {
            // Back from i to the point where the level was passed.
            const bool rising = side == 2;
            std::size_t j = i;
            // The band is left later than the level is passed. With level 0, hysteresis 0.1 and
            // points -0.5, 0.05, 0.5, the crossing is noticed at the third point but lies between
            // the first two, 0.91 of a step after the first.
            while (j > 0 && (rising ? r.volts(j - 1) >= level : r.volts(j - 1) <= level))
                --j;
            double t = r.time(j);
            if (j > 0) {
                const double a = r.volts(j - 1), b = r.volts(j);
                const double f = b != a ? (level - a) / (b - a) : 0.0;
                t = r.time(j - 1) + std::clamp(f, 0.0, 1.0) * r.dt;
            }
            out.push_back({t, rising});
            side = rising ? 1 : -1;
        }
    }
    return out;
}

struct Timing {
    Levels lv;
    double mid = 0;
    std::vector<Crossing> x;
};

std::optional<Timing> timing(const Record& r, bool histogram)
{
    Timing t;
    t.lv = levels(r, histogram);
    const double amplitude = t.lv.high - t.lv.low;
    // A flat record has no middle to cross.
    if (!(amplitude > 0.0))
        return std::nullopt;
    t.mid = (t.lv.high + t.lv.low) / 2.0;
    t.x = crossings(r, t.mid, HYSTERESIS * amplitude);
    return t;
}

std::vector<double> rising_times(const Timing& t)
{
    std::vector<double> up;
    for (const Crossing& c : t.x) {
        if (c.rising)
            up.push_back(c.time);
    }
    return up;
}

std::optional<double> period(const Timing& t)
{
    const std::vector<double> up = rising_times(t);
    if (up.size() < 2)
        return std::nullopt;
    // With only two rising crossings the mean is the single interval, so the spread check passes.
    // Crossings at 0, 1, 2 and 6 give a mean of 2 and fail on the first interval.
    const double mean = (up.back() - up.front()) / static_cast<double>(up.size() - 1);
    for (std::size_t i = 1; i < up.size(); ++i) {
        if (std::fabs(up[i] - up[i - 1] - mean) > PERIOD_SPREAD * mean)
            return std::nullopt;  // no steady period: noise, or a burst
    }
    return mean;
}

// The first edge of one direction followed by the next of the other.
std::optional<double> width(const Timing& t, bool positive)
{
    // Adding to i rather than subtracting from the unsigned size keeps an empty list from wrapping
    // round.
    for (std::size_t i = 0; i + 1 < t.x.size(); ++i) {
        if (t.x[i].rising == positive && t.x[i + 1].rising != positive)
            return t.x[i + 1].time - t.x[i].time;
    }
    return std::nullopt;
}

// The points of the first whole cycle: from the first rising crossing to the next.
bool first_cycle(const Timing& t, const Record& r, std::size_t* from, std::size_t* to)
{
    const std::vector<double> up = rising_times(t);
    if (up.size() < 2)
        return false;
    *from = static_cast<std::size_t>(std::ceil((up[0] - r.t0) / r.dt));
    *to = std::min(r.codes.size(), static_cast<std::size_t>(std::ceil((up[1] - r.t0) / r.dt)));
    // The range excludes its end: crossings 2.3 and 12.3 steps after the first point give points 3
    // to 12, ten in all.
    return *to > *from;
}

std::optional<double> edge_time(const Record& r, const Levels& lv, bool rising)
{
    const double amplitude = lv.high - lv.low;
    if (!(amplitude > 0.0))
        return std::nullopt;
    const double l10 = lv.low + 0.1 * amplitude, l90 = lv.low + 0.9 * amplitude;
    const double start_level = rising ? l10 : l90, end_level = rising ? l90 : l10;
    // The first whole edge: the last pass of the start level before the
    // first pass of the end level after it.
    auto pass = [&](double a, double b, double level) { return rising ? a < level && b >= level : a > level && b <= level; };
    std::optional<double> start;
    for (std::size_t i = 1; i < r.codes.size(); ++i) {
        // One step may pass both levels, so the start is tested first. A jump from low to high
        // within one step gives 0.8 of a step.
        const double a = r.volts(i - 1), b = r.volts(i);
        if (pass(a, b, start_level))
            start = r.time(i - 1) + (start_level - a) / (b - a) * r.dt;
        if (start && pass(a, b, end_level))
            return r.time(i - 1) + (end_level - a) / (b - a) * r.dt - *start;
    }
    return std::nullopt;
}

}  // namespace

// The second record matters only for DELAY and PHASE and may be null otherwise. The order of the
// tests matters: one-sided levels tolerate clipping at the other rail, and period and frequency
// tolerate both.
std::optional<double> measure(const Record& r, std::string_view type, bool histogram, const Record* second)
{
    if (r.empty())
        return std::nullopt;
    const Levels lv = levels(r, histogram);
    const std::size_t n = r.codes.size();
    if (type == "MAXIMUM" || type == "HIGH") {
        if (lv.top_clipped)
            return std::nullopt;
        return type == "MAXIMUM" ? lv.max : lv.high;
    }
    if (type == "MINIMUM" || type == "LOW") {
        if (lv.bottom_clipped)
            return std::nullopt;
        return type == "MINIMUM" ? lv.min : lv.low;
    }
    if (type == "FREQUENCY" || type == "PERIOD") {
        const auto t = timing(r, histogram);
        const auto p = t ? period(*t) : std::nullopt;
        if (!p || !(*p > 0.0))
            return std::nullopt;
        return type == "PERIOD" ? *p : 1.0 / *p;
    }
    // Everything else needs the whole swing on screen.
    if (lv.clipped())
        return std::nullopt;
    if (type == "PK2PK")
        return lv.max - lv.min;
    if (type == "AMPLITUDE")
        return lv.high - lv.low;
    if (type == "MEAN" || type == "RMS" || type == "AREA") {
        double sum = 0, squares = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double v = r.volts(i);
            sum += v;
            squares += v * v;
        }
        if (type == "AREA")
            return sum * r.dt;
        return type == "MEAN" ? sum / static_cast<double>(n) : std::sqrt(squares / static_cast<double>(n));
    }
    if (type == "POVERSHOOT" || type == "NOVERSHOOT") {
        const double amplitude = lv.high - lv.low;
        if (!(amplitude > 0.0))
            return std::nullopt;
        // Percent of the amplitude. Without the histogram high equals max and low equals min, so
        // both overshoots are 0.
        return 100.0 * (type == "POVERSHOOT" ? lv.max - lv.high : lv.low - lv.min) / amplitude;
    }
    if (type == "RISE" || type == "FALL")
        return edge_time(r, lv, type == "RISE");
    // From here on a flat record gives no value.
    const auto t = timing(r, histogram);
    if (!t)
        return std::nullopt;
    if (type == "CMEAN" || type == "CRMS" || type == "CAREA") {
        std::size_t from = 0, to = 0;
        if (!first_cycle(*t, r, &from, &to))
            return std::nullopt;
        double sum = 0, squares = 0;
        for (std::size_t i = from; i < to; ++i) {
            const double v = r.volts(i);
            sum += v;
            squares += v * v;
        }
        const double m = static_cast<double>(to - from);
        if (type == "CAREA")
            return sum * r.dt;
        return type == "CMEAN" ? sum / m : std::sqrt(squares / m);
    }
    if (type == "PWIDTH" || type == "NWIDTH")
        return width(*t, type == "PWIDTH");
    if (type == "PDUTY" || type == "NDUTY") {
        const auto w = width(*t, type == "PDUTY");
        const auto p = period(*t);
        if (!w || !p)
            return std::nullopt;
        return 100.0 * *w / *p;
    }
    if (type == "BURST") {
        if (t->x.size() < 2)
            return std::nullopt;
        // Spans crossings of either direction, so a burst of positive pulses runs from its first
        // rise to its last fall.
        return t->x.back().time - t->x.front().time;
    }
    if (type == "DELAY" || type == "PHASE") {
        if (!second || second->empty() || levels(*second, histogram).clipped())
            return std::nullopt;
        const auto t2 = timing(*second, histogram);
        const std::vector<double> a = rising_times(*t);
        if (!t2 || a.empty())
            return std::nullopt;
        // To the first rising crossing of source 2 from that of source 1.
        const std::vector<double> b = rising_times(*t2);
        // A simultaneous crossing counts, giving a delay of 0; earlier ones are skipped, so the
        // delay is never negative.
        const auto next = std::lower_bound(b.begin(), b.end(), a.front());
        if (next == b.end())
            return std::nullopt;
        const double delay = *next - a.front();
        if (type == "DELAY")
            return delay;
        const auto p = period(*t);
        if (!p)
            return std::nullopt;
        // Brings the phase above -180 and up to 180: a delay of 0.75 period is 270 degrees and
        // becomes -90.
        double deg = std::fmod(360.0 * delay / *p, 360.0);
        if (deg > 180.0)
            deg -= 360.0;
        else if (deg <= -180.0)
            deg += 360.0;
        return deg;
    }
    // An unknown type ends without a value.
    return std::nullopt;
}

}  // namespace vrx::sim::vrx20
