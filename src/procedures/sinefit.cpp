/*
 * Fits a sine to 16-bit samples and turns the residual into effective bits. getbits calls bitslo,
 * which calls sine_fit; without a guess, sine_fit takes a start and a step from fit_lo (fft, then
 * to_polar on three bins) and lets fit_refine close in on the least residual through trial calls
 * of fit_at_freq. One FitRecord carries the sample count, the sums and the latest solution through
 * these calls, so N, sum_y and sum_y2 must be filled before any fit. Each trial overwrites the
 * solution, hence one more fit at the final frequency.
 */
#include "procedures/sinefit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

#include "platform/error.h"

namespace vrx {
namespace {

constexpr double DEG_PER_RAD = 57.29577951308232;
constexpr double RAD_PER_DEG = 0.017453292519943295;
// A refinement that walks this far has lost the signal: every real fit
// settles within a few dozen evaluations.
constexpr int REFINE_EVALUATIONS_MAX = 2000;

// The residual of a fit at q, through the check; false when it failed.
bool residual_at(double q, std::span<const std::int16_t> y, FitRecord* fit, double* ss)
{
    // The fit first: the message reports the frequency and condition it left.
    const int result = fit_at_freq(q, y, ss, fit);
    // A refused trial also sets *ss to 0.0, which would pass for a perfect fit, so the callers
    // must test the return value before they compare residuals.
    return chk_fit(result, fit->folded_f, fit->cond) != -1;
}

}  // namespace

// atan alone gives -90 to 90 degrees, so a base picks the quadrant: (-1, 1) gives -45 + 180 = 135
// and (1, -1) gives -45 + 360 = 315. A tiny negative im can round to exactly 360.0, which sine_fit
// wraps.
void to_polar(double re, double im, double* magnitude, double* phase)
{
    if (re == 0.0) {
        if (im == 0.0) {
            *magnitude = 0.0;
            *phase = 0.0;
        } else if (im > 0.0) {
            *magnitude = im;
            *phase = 90.0;
        } else {
            *magnitude = -im;
            *phase = 270.0;
        }
        return;
    }
    *magnitude = std::sqrt(re * re + im * im);
    const double base = re < 0.0 ? 180.0 : im >= 0.0 ? 0.0 : 360.0;
    *phase = std::atan(im / re) * DEG_PER_RAD + base;
}

void fft(std::span<float> re, std::span<float> im)
{
    const std::size_t s = re.size();
    for (std::size_t i = 0; i < s; ++i)
        im[i] = 0.0f;
    // Bit-reversal permutation of the real samples.
    for (std::size_t i = 1, j = 0; i < s; ++i) {
        // j counts in reversed bits, the carry running from the top bit down: for 8 points i = 1,
        // 2, 3 gives j = 4, 2, 6. Swapping only when i < j moves each pair once; a second swap
        // would undo it.
        std::size_t bit = s >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap(re[i], re[j]);
    }
    // Butterflies, the twiddle factors by recurrence from the stage angle.
    for (std::size_t half = 1; half < s; half <<= 1) {
        const double angle = std::numbers::pi / static_cast<double>(half);
        const double sh = std::sin(0.5 * angle);
        // This is cos(angle) - 1 written as -2 sin^2(angle / 2), which keeps its digits at the
        // small angles of the late stages. The minus in wpi makes it a forward transform.
        const float wpr = static_cast<float>(-2.0 * sh * sh);
        const float wpi = static_cast<float>(-std::sin(angle));
        float wr = 1.0f, wi = 0.0f;
        for (std::size_t m = 0; m < half; ++m) {
            for (std::size_t i = m; i < s; i += 2 * half) {
                const std::size_t j = i + half;
                const float tr = wr * re[j] - wi * im[j];
                const float ti = wr * im[j] + wi * re[j];
                re[j] = re[i] - tr;
                im[j] = im[i] - ti;
                re[i] += tr;
                im[i] += ti;
            }
            const float t = wr;
            wr += wr * wpr - wi * wpi;
            wi += wi * wpr + t * wpi;
        }
    }
}

// The upper triangle stays in place, with negated multipliers below the diagonal, so solve adds
// where elimination subtracts. Row swaps leave the multipliers of earlier columns where they are,
// so solve must alternate swap and elimination in the same order.
Decomposition decomp(const Matrix3& a)
{
    constexpr int n = 3;
    Decomposition d;
    d.lu = a;
    Matrix3& m = d.lu;
    double anorm = 0.0;
    for (int j = 0; j < n; ++j) {
        double t = 0.0;
        for (int i = 0; i < n; ++i)
            t += std::fabs(m[i][j]);
        anorm = std::max(anorm, t);
    }
    // Elimination with partial pivoting.
    for (int k = 0; k < n - 1; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i) {
            if (std::fabs(m[i][k]) > std::fabs(m[p][k]))
                p = i;
        }
        d.pivot[k] = p;
        double t = m[p][k];
        m[p][k] = m[k][k];
        m[k][k] = t;
        // A zero pivot means the column is zero from the diagonal down, so there is nothing to
        // eliminate; the condition estimate then meets the zero diagonal and reports
        // SINGULAR_COND.
        if (t == 0.0)
            continue;
        for (int i = k + 1; i < n; ++i)
            m[i][k] = -m[i][k] / t;
        for (int j = k + 1; j < n; ++j) {
            t = m[p][j];
            m[p][j] = m[k][j];
            m[k][j] = t;
            if (t != 0.0) {
                for (int i = k + 1; i < n; ++i)
                    m[i][j] += m[i][k] * t;
            }
        }
    }
    d.pivot[n - 1] = n - 1;
    // The condition estimate: solve A' y = e with e chosen for growth, then A z = y.
    Vector3 work{};
    for (int k = 0; k < n; ++k) {
        double t = 0.0;
        for (int i = 0; i < k; ++i)
            t += m[i][k] * work[i];
        // ek takes the sign of t, so |ek + t| is 1 + |t| and y grows as far as it can. A diagonal
        // matrix of 1, 1, 0.001 gives 1000002 / 1002, about 998, against a true condition of 1000.
        const double ek = t < 0.0 ? -1.0 : 1.0;
        if (m[k][k] == 0.0) {
            d.cond = SINGULAR_COND;
            return d;
        }
        work[k] = -(ek + t) / m[k][k];
    }
    for (int k = n - 2; k >= 0; --k) {
        double t = 0.0;
        for (int i = k + 1; i < n; ++i)
            t += m[i][k] * work[i];
        work[k] += t;
        const int p = d.pivot[k];
        if (p != k)
            std::swap(work[p], work[k]);
    }
    double ynorm = 0.0;
    for (double w : work)
        ynorm += std::fabs(w);
    work = solve(d, work);
    double znorm = 0.0;
    for (double w : work)
        znorm += std::fabs(w);
    d.cond = ynorm > 0.0 ? std::max(anorm * znorm / ynorm, 1.0) : SINGULAR_COND;
    if (!std::isfinite(d.cond))
        d.cond = SINGULAR_COND;
    return d;
}

// Divides by the diagonal, so cond must be checked first. b is a copy: fit_at_freq needs its own
// right-hand side again for the residual.
Vector3 solve(const Decomposition& d, Vector3 b)
{
    constexpr int n = 3;
    const Matrix3& m = d.lu;
    for (int k = 0; k < n - 1; ++k) {
        const int p = d.pivot[k];
        const double t = b[p];
        b[p] = b[k];
        b[k] = t;
        for (int i = k + 1; i < n; ++i)
            b[i] += m[i][k] * t;
    }
    for (int k = n - 1; k > 0; --k) {
        b[k] /= m[k][k];
        const double t = -b[k];
        for (int i = 0; i < k; ++i)
            b[i] += m[i][k] * t;
    }
    b[0] /= m[0][0];
    return b;
}

int chk_fit(int result, double folded, double cond)
{
    // The message also serves ill-conditioned fits; a Cond of 0 in it means the frequency was
    // refused before any equations were formed.
    if (result == -1)
        (void)record_error("CHK_FIT: Freq too close to 0 or nyquist: F = %f (Cond = %g)", folded, cond);
    return result;
}

// Needs N, sum_y and sum_y2 already in the record and leaves fit->frequency to the callers.
int fit_at_freq(double f, std::span<const std::int16_t> y, double* ss, FitRecord* fit)
{
    const int n = fit->N;
    const double nd = n;
    fit->cond = 0.0;
    // folded_f and cond are kept on failure because chk_fit prints them.
    const auto clear = [&] {
        fit->offset = fit->cos_coef = fit->sin_coef = 0.0;
        fit->ss = *ss = 0.0;
        return -1;
    };
    // A frequency beyond any folding the record can show is no fit (and
    // would overflow the whole number of records below).
    if (!std::isfinite(f) || std::fabs(f) > 1e6 * nd) {
        fit->folded_f = std::isfinite(f) ? f : 0.0;
        return clear();
    }
    const double af = std::fabs(f);
    // Folds into -N/4 to 3N/4, so both forbidden points lie inside the range: with N = 100, 60
    // stays 60 (10 from N/2) and 80 becomes -20 (20 from zero).
    const double folded = af - nd * std::trunc(af / nd + 0.25);
    fit->folded_f = folded;
    if (std::fabs(folded) < FIT_MIN_FOLDED || std::fabs(nd / 2.0 - folded) < FIT_MIN_FROM_NYQUIST)
        return clear();

    // Right-hand side, the cosines and sines by recurrence.
    const double w = 2.0 * std::numbers::pi * f / nd;
    const double s2 = std::sin(w / 2.0);
    // The first step makes dc = -4 s2^2 + 2 s2^2 = cos(w) - 1, taking c from 1 to cos(w). The sums
    // come before the step, so sample 0 meets c = 1 and s = 0.
    const double k = -4.0 * s2 * s2;
    double c = 1.0, s = 0.0, dc = 2.0 * s2 * s2, ds = std::sin(w);
    double byc = 0.0, bys = 0.0;
    for (int i = 0; i < n; ++i) {
        const double yi = y[static_cast<std::size_t>(i)];
        byc += yi * c;
        bys += yi * s;
        dc = k * c + dc;
        c += dc;
        ds = k * s + ds;
        s += ds;
    }
    const Vector3 b{fit->sum_y, byc, bys};

    // The normal equations in closed form.
    const double pf = std::numbers::pi * f;
    // The divisors here and in r2 vanish at multiples of N and N/2, which the folding test has
    // ruled out. For whole cycles the cross sums vanish: N = 1000 and f = 10 give the diagonal
    // 1000, 500, 500.
    const double r1 = std::sin(pf) / std::sin(pf / nd);
    const double t1 = (nd - 1.0) * pf / nd;
    const double sc = std::cos(t1) * r1, ssn = std::sin(t1) * r1;
    const double r2 = std::sin(2.0 * pf) / std::sin(2.0 * pf / nd);
    const double t2 = (nd - 1.0) * 2.0 * pf / nd;
    const double scc = (nd + std::cos(t2) * r2) / 2.0;
    const double scs = std::sin(t2) * r2 / 2.0;
    const double sss = nd - scc;
    const Matrix3 a{{{nd, sc, ssn}, {sc, scc, scs}, {ssn, scs, sss}}};

    const Decomposition d = decomp(a);
    fit->cond = d.cond;
    if (!(d.cond <= FIT_MAX_COND))
        return clear();
    const Vector3 x = solve(d, b);
    fit->offset = x[0];
    fit->cos_coef = x[1];
    fit->sin_coef = x[2];
    // The residual follows from the sums without a second pass over the samples. As a small
    // difference of large numbers it can round to just below zero, so bitslo takes its magnitude.
    fit->ss = *ss = fit->sum_y2 - (b[0] * x[0] + b[1] * x[1] + b[2] * x[2]);
    return 0;
}

double fit_lo(int n, double* step, std::span<const std::int16_t> y)
{
    *step = 0.0;
    // s ends as the largest power of two not above n: 1000 samples give 512, and the estimate then
    // sees only the first 512.
    int s = 1;
    while (n / 2 >= s)
        s *= 2;
    // Bins k - 1 .. k + 1 around a peak up to s/2 must exist.
    if (s < 4 || static_cast<std::size_t>(n) > y.size()) {
        (void)record_error("FIT_LO: Too few points to fit: %d", n);
        return -1.0;
    }
    std::vector<float> re, im;
    try {
        re.assign(static_cast<std::size_t>(s), 0.0f);
    } catch (const std::bad_alloc&) {
        (void)record_error("FIT_LO: No memory for fft_real");
        return -1.0;
    }
    try {
        im.assign(static_cast<std::size_t>(s), 0.0f);
    } catch (const std::bad_alloc&) {
        (void)record_error("FIT_LO: No memory for fft_comp");
        return -1.0;
    }
    for (int i = 0; i < s; ++i)
        re[static_cast<std::size_t>(i)] = static_cast<float>(y[static_cast<std::size_t>(i)]);
    fft(re, im);
    // The peak search starts at bin 1, but bin 0 is the lower neighbour when k is 1, and the DC
    // level would distort the interpolation.
    re[0] = im[0] = 0.0f;

    int k = 0;
    double best = 0.0;
    for (int i = 1; i <= s / 2; ++i) {
        const double p = static_cast<double>(re[static_cast<std::size_t>(i)]) * re[static_cast<std::size_t>(i)] +
                         static_cast<double>(im[static_cast<std::size_t>(i)]) * im[static_cast<std::size_t>(i)];
        if (p > best) {
            best = p;
            k = i;
        }
    }
    if (k == 0) {
        // A constant record: no peak to start from.
        (void)record_error("FIT_LO: No sinewave in the record");
        return -1.0;
    }
    double ak = 0.0, am = 0.0, ap = 0.0, phk = 0.0, phm = 0.0, php = 0.0;
    const auto bin = [&](int i, double* mag, double* ph) {
        to_polar(re[static_cast<std::size_t>(i)], im[static_cast<std::size_t>(i)], mag, ph);
    };
    bin(k, &ak, &phk);
    bin(k - 1, &am, &phm);
    bin(k + 1, &ap, &php);
    const double kd = k;
    // Bins on either side of the true frequency are about 180 degrees apart, so the cosine is near
    // -1 and f moves towards the chosen neighbour: ak = 3 and ap = 1 give kd + 1/4.
    double f = ap * (kd + 0.5) > am * (kd - 0.5) ? kd - std::cos((php - phk) * RAD_PER_DEG) * ap / (ap + ak)
                                                  : kd + std::cos((phm - phk) * RAD_PER_DEG) * am / (am + ak);
    // Bins count cycles in s samples, the fit counts them in n: bin 10 of 512 becomes 19.53 for
    // 1000 samples.
    const double scale = static_cast<double>(n) / s;
    f *= scale;
    const double nearest = std::trunc(f + 0.5);
    const double room = std::min(f, static_cast<double>(s / 2) - f);
    double x = room > 0.0 ? std::fabs(f - nearest) / room * scale : 0.5;
    // The negated test also replaces a NaN. Even from this smallest step, fit_refine's first
    // division by 40 leaves about 5e-5, above FIT_STEP_END, so a second round follows.
    if (!(x >= 0.00199))
        x = 0.00199;
    *step = std::min(x, 0.5);
    return f;
}

// Returns the frequency without storing it; the record is left with the last trial's solution. The
// evaluation limit counts across all rounds.
double fit_refine(double x, FitRecord* fit, std::span<const std::int16_t> y)
{
    double p = fit->frequency;
    int evaluations = 0;
    const auto ss = [&](double q, double* e) {
        if (++evaluations > REFINE_EVALUATIONS_MAX) {
            (void)record_error("FIT_REFINE: Fit does not converge: F = %f", q);
            return false;
        }
        return residual_at(q, y, fit, e);
    };
    for (;;) {
        double e0 = 0.0, em = 0.0, ep = 0.0;
        if (!ss(p, &e0) || !ss(p - x, &em) || !ss(p + x, &ep))
            return -1.0;
        // The minimum lies at or beyond the left point, so the bracket moves there. Doubling x
        // keeps p + x where it was, so ep stays valid without a new fit: 9.5, 10, 10.5 becomes
        // 8.5, 9.5, 10.5. The second loop mirrors this.
        while (e0 >= em && em <= ep) {
            p -= x;
            x *= 2.0;
            e0 = em;
            if (!ss(p - x, &em))
                return -1.0;
        }
        while (e0 >= ep && ep <= em) {
            p += x;
            x *= 2.0;
            e0 = ep;
            if (!ss(p + x, &ep))
                return -1.0;
        }
        // Moves p to the vertex of the parabola through the three points: em = 5, e0 = 2, ep = 3
        // gives -2 / -4 * x / 2 = x / 4 to the right. Three equal residuals leave p alone.
        const double denominator = 2.0 * e0 - ep - em;
        if (denominator != 0.0)
            p += (ep - em) / denominator * x / 2.0;
        x /= 40.0;
        if (x <= FIT_STEP_END)
            return p;
    }
}

int sine_fit(FitRecord* fit, double* amplitude, double* phase, std::span<const std::int16_t> y, double guess)
{
    *amplitude = *phase = 0.0;
    // N is 16 bits wide, so the length must be checked before the cast.
    if (y.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
        return record_error("SINE_FIT: Record too long: %zu points", y.size());
    fit->N = static_cast<std::int16_t>(y.size());
    fit->sum_y = fit->sum_y2 = 0.0;
    for (std::int16_t v : y) {
        const double d = v;
        fit->sum_y += d;
        fit->sum_y2 += d * d;
    }
    if (guess <= 0.0) {
        double x = 0.0;
        fit->frequency = fit_lo(fit->N, &x, y);
        if (fit->frequency == -1.0)
            return -1;
        fit->frequency = fit_refine(x, fit, y);
        if (fit->frequency == -1.0)
            return -1;
    } else {
        fit->frequency = guess;
    }
    if (fit->frequency != 0.0) {
        double ss = 0.0;
        const int result = fit_at_freq(fit->frequency, y, &ss, fit);
        if (chk_fit(result, fit->folded_f, fit->cond) == -1) {
            fit->frequency = 0.0;
            return -1;
        }
    } else {
        // The cosine and sine terms cannot be told from the offset at zero frequency, so the mean
        // alone is fitted: 1, 2, 3 give offset 2 and ss 14 - 36 / 3 = 2.
        const double nd = fit->N;
        fit->offset = nd > 0.0 ? fit->sum_y / nd : 0.0;
        fit->cos_coef = fit->sin_coef = 0.0;
        fit->ss = nd > 0.0 ? fit->sum_y2 - fit->sum_y * fit->sum_y / nd : 0.0;
    }
    to_polar(fit->cos_coef, fit->sin_coef, amplitude, phase);
    if (*phase >= 360.0)
        *phase -= 360.0;
    if (*phase < 0.0)
        *phase += 360.0;
    return 0;
}

int bitslo(std::span<const std::int16_t> samples, int bits, EnobResult* out, double guess)
{
    *out = EnobResult{};
    FitRecord fit;
    double amplitude = 0.0, phase = 0.0;
    if (sine_fit(&fit, &amplitude, &phase, samples, guess) == -1)
        return -1;
    const double fs = std::ldexp(1.0, bits);
    const double nd = fit.N;
    // An ideal converter's error has a mean square of 1/12 step: with 8 bits that makes noise
    // 1/65536 and enob 8. Four times the mean square costs one bit.
    const double noise = 12.0 * std::fabs(fit.ss) / (nd * fs * fs);
    // A record the sine fits exactly (or a signal lost in rounding) has no
    // effective bits to tell.
    if (!(noise > 0.0) || !(amplitude > 0.0))
        return record_error("BITSLO: No residual to measure: SS = %g", fit.ss);
    out->enob = -std::log(noise) / std::log(4.0);
    out->amplitude = amplitude;
    out->phase = phase;
    out->offset = fit.offset;
    out->frequency = fit.frequency;
    out->n = nd;
    // For a sine filling the full scale (2 x amplitude = fs) this is 6.02 x enob + 1.76, about
    // 49.9 dB at 8 bits.
    out->sinad = 20.0 * std::log10(std::pow(2.0, out->enob) * std::sqrt(1.5) * 2.0 * amplitude / fs);
    return 0;
}

int getbits(std::span<const std::int16_t> samples, EnobResult* out, int width, double guess)
{
    if (bitslo(samples, 8 * width, out, guess) == -1)
        return -1;
    const double hi_start = width == 1 ? -128.0 : -32768.0;
    const double lo_start = width == 1 ? 127.0 : 32767.0;
    // max starts at the bottom of the sample range and min at the top, so that residuals within it
    // replace both.
    double max = hi_start, min = lo_start;
    const double w = 2.0 * std::numbers::pi * out->frequency / out->n;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double fitted =
            std::trunc(out->amplitude * std::cos(w * static_cast<double>(i) - out->phase * 0.017453292) + out->offset);
        const double d = fitted - samples[i];
        max = std::max(max, d);
        min = std::min(min, d);
    }
    // The sign is kept: max 3 and min -5 give -5; a tie goes to max.
    out->peak = std::fabs(max) < std::fabs(min) ? min : max;
    return 0;
}

}  // namespace vrx
