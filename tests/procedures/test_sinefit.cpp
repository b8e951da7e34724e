// The sine fit against an independent least-squares solution, its documented
// failures, and the pieces it is made of.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "platform/error.h"
#include "procedures/sinefit.h"

namespace vrx {
namespace {

using std::numbers::pi;

// Seeded normal noise of our own, so the records are the same everywhere.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed) {}
    // Box-Muller: two uniform draws give one normal value, and the sine half of the pair is not
    // used. Adding 1 to the first draw keeps u1 above zero, where the logarithm would be infinite.
    // The draws are separate statements, so their order, and with it the record, is fixed.
    double gaussian()
    {
        const double u1 = (static_cast<double>(next() >> 11) + 1.0) / 9007199254740993.0;
        const double u2 = static_cast<double>(next() >> 11) / 9007199254740992.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * pi * u2);
    }

private:
    // A linear congruential generator whose unsigned product wraps modulo 2^64 by definition. Its
    // low bits are the least random, so gaussian() shifts them out and keeps the top 53, as many
    // as a double holds.
    std::uint64_t next()
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return state_;
    }
    std::uint64_t state_;
};

// amplitude cos(2 pi f i / n - phase) + offset + noise, rounded to codes.
std::vector<std::int16_t> sine(int n, double cycles, double amplitude, double phase_deg, double offset,
                               double sigma = 0.0, std::uint64_t seed = 1)
{
    Noise noise(seed);
    std::vector<std::int16_t> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The phase is subtracted, so the sine equals A cos(phase) cos(wi) + A sin(phase) sin(wi);
        // the reference fit's starting values rely on this. A noise value is drawn even when sigma
        // is 0.
        const double v = amplitude * std::cos(2.0 * pi * cycles * i / n - phase_deg * pi / 180.0) + offset +
                         sigma * noise.gaussian();
        // The cast does not clamp, so the caller keeps amplitude, offset and noise within 16 bits.
        // The largest case peaks near 20150 plus noise of sigma 40.
        y[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(v));
    }
    return y;
}

// The four-parameter least squares by Gauss-Newton in long double, with
// the sines computed directly: no recurrence, no closed forms, no FFT.
struct Reference {
    // The model is d + a cos(wi) + b sin(wi), with f in cycles per record. ss is the sum of
    // squared residuals and is filled in only at the end of the fit.
    long double d, a, b, f, ss;
};

// Gauss-Newton converges only from a start near the solution, so callers pass the values the
// record was made from. There is no convergence test: the 60 passes are fixed, and passes after
// convergence change next to nothing.
Reference reference_fit(const std::vector<std::int16_t>& y, Reference p)
{
    const int n = static_cast<int>(y.size());
    for (int iteration = 0; iteration < 60; ++iteration) {
        // The normal equations as a 4 by 5 table, cleared on each pass: columns 0 to 3 hold the
        // products of the derivatives, column 4 their products with the residual.
        std::array<std::array<long double, 5>, 4> m{};
        for (int i = 0; i < n; ++i) {
            const long double w = 2.0L * pi * p.f / n;
            const long double c = std::cos(w * i), s = std::sin(w * i);
            const long double model = p.d + p.a * c + p.b * s;
            const long double r = y[static_cast<std::size_t>(i)] - model;
            // The derivatives of the model by d, a, b and f. The last follows from w = 2 pi f / n:
            // changing f shifts the angle at point i by i * 2 pi / n, so it grows along the
            // record.
            const std::array<long double, 4> j{1.0L, c, s, (-p.a * s + p.b * c) * i * 2.0L * pi / n};
            for (int u = 0; u < 4; ++u) {
                for (int v = 0; v < 4; ++v)
                    m[u][v] += j[u] * j[v];
                m[u][4] += j[u] * r;
            }
        }
        // Elimination without row exchanges is enough because the matrix is symmetric and positive
        // definite. That needs a real sine in the start values: with a and b both 0 the frequency
        // row would be zero and the division by its pivot would fail.
        for (int k = 0; k < 4; ++k) {
            for (int u = k + 1; u < 4; ++u) {
                const long double q = m[u][k] / m[k][k];
                for (int v = k; v < 5; ++v)
                    m[u][v] -= q * m[k][v];
            }
        }
        std::array<long double, 4> delta{};
        // Back substitution runs from the last unknown up, as each row needs the deltas of the
        // unknowns after it.
        for (int k = 3; k >= 0; --k) {
            long double t = m[k][4];
            for (int v = k + 1; v < 4; ++v)
                t -= m[k][v] * delta[v];
            delta[k] = t / m[k][k];
        }
        p.d += delta[0];
        p.a += delta[1];
        p.b += delta[2];
        p.f += delta[3];
    }
    // The residuals inside the loop belong to the parameters before the last update, so the sum is
    // taken afresh with the final ones.
    p.ss = 0.0L;
    for (int i = 0; i < n; ++i) {
        const long double w = 2.0L * pi * p.f / n;
        const long double r = y[static_cast<std::size_t>(i)] - (p.d + p.a * std::cos(w * i) + p.b * std::sin(w * i));
        p.ss += r * r;
    }
    return p;
}

// The reference value is the divisor and must not be zero. For the record made with offset 0 it is
// the fitted offset, which noise and rounding move off zero.
double relative(double got, long double want) { return std::fabs((got - want) / want); }

TEST(SineFit, AgreesWithAnIndependentLeastSquaresSolution)
{
    struct Case {
        int n;
        double cycles, amplitude, phase, offset, sigma;
        int width;
    };
    const Case cases[] = {
        {256, 13.37, 90.0, 47.0, 3.2, 0.8, 1},        // 1-byte record, a few codes of noise
        {256, 101.6, 60.0, 300.0, -5.0, 1.5, 1},      // near the top of the band
        {256, 3.9, 20000.0, 200.0, 150.0, 40.0, 2},   // 2-byte record
        {1000, 41.25, 100.0, 10.0, 0.0, 1.0, 1},      // not a power of two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " points, " << c.cycles << " cycles");
        const std::vector<std::int16_t> y = sine(c.n, c.cycles, c.amplitude, c.phase, c.offset, c.sigma);
        EnobResult r;
        // bitslo takes the data width in bits, while getbits below takes it in bytes. With -1.0 as
        // the last argument the fit finds the frequency itself; a frequency given there is used
        // instead, as the 128.0 further down shows.
        ASSERT_EQ(bitslo(y, 8 * c.width, &r, -1.0), 0) << current_error_text();

        const double ph = c.phase * pi / 180.0;
        // The start is the true sine split into its cosine and sine parts. Amplitude 60 at 300
        // degrees gives a = 30 and b = -51.96.
        const Reference ref =
            reference_fit(y, {c.offset, c.amplitude * std::cos(ph), c.amplitude * std::sin(ph), c.cycles, 0.0L});
        const long double amplitude = std::sqrt(ref.a * ref.a + ref.b * ref.b);
        // atan2 answers between -180 and 180 degrees, while the fit reports 0 to 360. A phase of
        // 300 comes out as -60 and is brought back by adding 360.
        long double phase = std::atan2(ref.b, ref.a) * 180.0L / pi;
        if (phase < 0.0L)
            phase += 360.0L;
        const long double fs = std::ldexp(1.0L, 8 * c.width);
        // An ideal converter of N bits has a mean square error of FS^2 / (12 * 4^N); this solves
        // that for N. With FS 256 and a mean square of 1/12, the logarithm is of 4^-8 and the
        // result is 8 bits.
        const long double enob = -std::log(12.0L * ref.ss / (c.n * fs * fs)) / std::log(4.0L);

        EXPECT_LT(relative(r.frequency, ref.f), 1e-6) << r.frequency << " vs " << static_cast<double>(ref.f);
        EXPECT_LT(relative(r.amplitude, amplitude), 1e-6);
        EXPECT_LT(relative(r.phase, phase), 1e-6) << r.phase << " vs " << static_cast<double>(phase);
        EXPECT_LT(relative(r.offset, ref.d), 1e-6);
        EXPECT_LT(relative(r.enob, enob), 1e-6) << r.enob << " vs " << static_cast<double>(enob);
        EXPECT_EQ(r.n, c.n);
        // SINAD is the ratio of the sine's RMS to the residual's.
        const long double sinad = 20.0L * std::log10((amplitude / std::sqrt(2.0L)) / std::sqrt(ref.ss / c.n));
        EXPECT_NEAR(r.sinad, static_cast<double>(sinad), 1e-5);
    }
}

TEST(SineFit, AnExactSineOfWholeCyclesStartsAtTheSmallestStep)
{
    const std::vector<std::int16_t> y = sine(256, 16.0, 100.0, 30.0, 0.0);
    double step = 0.0;
    const double f = fit_lo(256, &step, y);
    // The step comes back through the pointer and the frequency as the return value. This is only
    // the starting estimate, hence the wider tolerance than for the finished fit below.
    EXPECT_NEAR(f, 16.0, 0.01);
    EXPECT_DOUBLE_EQ(step, 0.00199);
    FitRecord fit;
    double amplitude = 0.0, phase = 0.0;
    ASSERT_EQ(sine_fit(&fit, &amplitude, &phase, y, -1.0), 0) << current_error_text();
    EXPECT_NEAR(fit.frequency, 16.0, 1e-4);
    // Only the rounding to codes is left (periodic, so not quite unbiased).
    EXPECT_NEAR(amplitude, 100.0, 0.3);
    EXPECT_NEAR(phase, 30.0, 0.1);
    EnobResult r;
    ASSERT_EQ(getbits(y, &r, 1, -1.0), 0);
    // More than 8 bits is possible in an 8-bit record: 16 cycles in 256 points repeat every 16
    // samples, so the rounding errors take few distinct values and their mean square can fall
    // below 1/12.
    EXPECT_GT(r.enob, 8.0);
    EXPECT_LE(std::fabs(r.peak), 1.0);
}

TEST(SineFit, FrequenciesTooCloseToZeroOrNyquistFailWithTheirMessage)
{
    const std::vector<std::int16_t> y = sine(256, 20.0, 50.0, 0.0, 0.0, 1.0);
    struct Case {
        double f;
        int rc;
        // The frequency after folding about Nyquist, sign kept: 200 cycles in 256 points is 200 -
        // 256 = -56.
        double folded;
        const char* message;
    };
    const Case cases[] = {
        {0.01, -1, 0.01, "CHK_FIT: Freq too close to 0 or nyquist: F = 0.010000 (Cond = 0)"},
        {128.0, -1, 128.0, "CHK_FIT: Freq too close to 0 or nyquist: F = 128.000000 (Cond = 0)"},
        {127.9999, -1, 127.9999, "CHK_FIT: Freq too close to 0 or nyquist: F = 127.999900 (Cond = 0)"},
        {200.0, 0, -56.0, nullptr},  // folds to -56 and fits
        {20.0, 0, 20.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        clear_error();
        FitRecord fit;
        // fit_at_freq is called directly here, so the record's length and sums are filled in by
        // hand first.
        fit.N = 256;
        for (std::int16_t v : y) {
            fit.sum_y += v;
            fit.sum_y2 += static_cast<double>(v) * v;
        }
        // A sum of squares cannot be negative, so -1.0 shows whether the fit wrote its result. A
        // refused fit has to leave 0.0.
        double ss = -1.0;
        const int rc = fit_at_freq(c.f, y, &ss, &fit);
        // chk_fit turns the fit's return code, folded frequency and condition into the final
        // verdict and the error text, so it must run before the message is looked at.
        EXPECT_EQ(chk_fit(rc, fit.folded_f, fit.cond), c.rc);
        EXPECT_DOUBLE_EQ(fit.folded_f, c.folded);
        if (c.message) {
            EXPECT_STREQ(current_error_text(), c.message);
            EXPECT_EQ(fit.cond, 0.0);
            EXPECT_EQ(ss, 0.0);
            EXPECT_EQ(fit.cos_coef, 0.0);
        } else {
            EXPECT_FALSE(error_pending());
            // A condition number is at least 1 by definition, which leaves 0 free to mark a fit
            // that was refused.
            EXPECT_GE(fit.cond, 1.0);
            EXPECT_LE(fit.cond, FIT_MAX_COND);
            EXPECT_GT(ss, 0.0);
        }
    }
    // A failed final fit leaves the frequency at 0.0, and its message tells
    // the frequency that failed.
    clear_error();
    FitRecord fit;
    double amplitude = 0.0, phase = 0.0;
    EXPECT_EQ(sine_fit(&fit, &amplitude, &phase, y, 128.0), -1);
    EXPECT_EQ(fit.frequency, 0.0);
    EXPECT_STREQ(current_error_text(), "CHK_FIT: Freq too close to 0 or nyquist: F = 128.000000 (Cond = 0)");
    // A slope, a small part of one cycle: the search walks down to a
    // frequency too close to 0, and the message tells that one.
    std::vector<std::int16_t> slope(256);
    // One hundredth of a cycle is almost a straight line: the codes climb from 0 to about 125 at
    // the last point.
    for (std::size_t i = 0; i < slope.size(); ++i)
        slope[i] = static_cast<std::int16_t>(std::lround(2000.0 * std::sin(2.0 * std::numbers::pi * 0.01 * static_cast<double>(i) / 256.0)));
    clear_error();
    FitRecord walked;
    EXPECT_EQ(sine_fit(&walked, &amplitude, &phase, slope, -1.0), -1);
    const std::string text = current_error_text();
    const auto at = text.find("F = ");
    ASSERT_NE(at, std::string::npos) << text;
    // Skipping four characters passes over "F = ", and stod stops at the blank before the
    // condition. The magnitude is taken because a folded frequency can be negative.
    EXPECT_LT(std::fabs(std::stod(text.substr(at + 4))), FIT_MIN_FOLDED) << text;
}

TEST(SineFit, RecordsWithoutASineFailInsteadOfGivingANumber)
{
    // Constant, zero and too short: no peak to start from.
    for (const std::vector<std::int16_t>& y : {std::vector<std::int16_t>(256, 17), std::vector<std::int16_t>(256, 0),
                                               std::vector<std::int16_t>{1, -1, 1}}) {
        clear_error();
        EnobResult r;
        EXPECT_EQ(bitslo(y, 8, &r, -1.0), -1);
        EXPECT_TRUE(error_pending());
        // Even when the call fails, the result must not hold a NaN that later arithmetic could
        // carry along.
        EXPECT_FALSE(std::isnan(r.enob));
    }
    // A sine at Nyquist: the search ends at the documented failure.
    std::vector<std::int16_t> nyquist(256);
    // Alternating codes make 128 cycles in 256 points. There sin(pi i) is zero at every sample, so
    // the sine coefficient cannot be determined.
    for (std::size_t i = 0; i < nyquist.size(); ++i)
        nyquist[i] = i % 2 ? 40 : -40;
    clear_error();
    EnobResult r;
    EXPECT_EQ(bitslo(nyquist, 8, &r, -1.0), -1);
    EXPECT_NE(std::string(current_error_text()).find("nyquist"), std::string::npos) << current_error_text();
}

TEST(SineFit, FullScaleAndPeakResidualFollowTheDataWidth)
{
    // The same sine as 1-byte and as 2-byte codes (x256): FS 256 and 65536 give
    // the same ENOB, and the peak residual reads 256 times larger.
    std::vector<std::int16_t> narrow = sine(256, 9.3, 80.0, 10.0, 0.0, 0.7, 5);
    narrow[100] = static_cast<std::int16_t>(narrow[100] + 9);  // one wild point
    std::vector<std::int16_t> wide(narrow.size());
    // The narrow codes stay below 128 even with the wild point, so 256 times a code still fits in
    // 16 bits.
    for (std::size_t i = 0; i < narrow.size(); ++i)
        wide[i] = static_cast<std::int16_t>(narrow[i] * 256);
    EnobResult a, b;
    ASSERT_EQ(getbits(narrow, &a, 1, -1.0), 0);
    ASSERT_EQ(getbits(wide, &b, 2, -1.0), 0);
    // Widening multiplies the residual's mean square and the square of full scale by the same
    // 65536, so their ratio, and with it the ENOB, stays put.
    EXPECT_NEAR(a.enob, b.enob, 1e-6);
    // The wild sample lies 9 codes above the sine, so fitted minus sample is negative. The
    // tolerance leaves room for the noise and rounding at that point.
    EXPECT_NEAR(a.peak, -9.0, 1.0);  // fitted - sample
    EXPECT_NEAR(b.peak / 256.0, a.peak, 1.0);
}

TEST(SineFit, PolarFormCoversEveryQuadrantAndTheAxes)
{
    struct Case {
        double re, im, magnitude, phase;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0, 0.0},    {0.0, 2.0, 2.0, 90.0},    {0.0, -2.0, 2.0, 270.0}, {1.0, 1.0, std::sqrt(2.0), 45.0},
        {-1.0, 1.0, std::sqrt(2.0), 135.0}, {-1.0, -1.0, std::sqrt(2.0), 225.0}, {1.0, -1.0, std::sqrt(2.0), 315.0},
        {3.0, 0.0, 3.0, 0.0},    {-3.0, 0.0, 3.0, 180.0},
    };
    for (const Case& c : cases) {
        // -1.0 lies outside the range of both results, so an output left unwritten fails even in
        // the rows that expect 0.
        double m = -1.0, p = -1.0;
        to_polar(c.re, c.im, &m, &p);
        EXPECT_NEAR(m, c.magnitude, 1e-12) << c.re << "," << c.im;
        EXPECT_NEAR(p, c.phase, 1e-9) << c.re << "," << c.im;
    }
}

TEST(SineFit, FftMatchesTheDiscreteTransform)
{
    constexpr std::size_t s = 64;
    // The imaginary part starts as 7.0 on purpose: the expected sums use x alone, so anything fft
    // took from im on entry would show.
    std::vector<float> re(s), im(s, 7.0f);
    std::vector<double> x(s);
    Noise noise(3);
    for (std::size_t i = 0; i < s; ++i)
        re[i] = static_cast<float>(x[i] = std::round(50.0 * noise.gaussian()));
    fft(re, im);
    for (std::size_t k = 0; k < s; ++k) {
        double dr = 0.0, di = 0.0;
        for (std::size_t i = 0; i < s; ++i) {
            dr += x[i] * std::cos(2.0 * pi * k * i / s);
            // The minus sign sets the convention of the forward transform, exp(-2 pi j k i / s).
            // The product starts with a double, so k * i / s is never an integer division.
            di -= x[i] * std::sin(2.0 * pi * k * i / s);
        }
        EXPECT_NEAR(re[k], dr, 1e-3) << k;
        EXPECT_NEAR(im[k], di, 1e-3) << k;
    }
}

TEST(SineFit, TheSolverSolvesAndTellsASingularMatrix)
{
    // The solution is (1, 1, 2): the rows give 2+1+2 = 5, 4-6+0 = -2 and -2+7+4 = 9.
    const Matrix3 a{{{2.0, 1.0, 1.0}, {4.0, -6.0, 0.0}, {-2.0, 7.0, 2.0}}};
    const Decomposition d = decomp(a);
    EXPECT_GE(d.cond, 1.0);
    EXPECT_LT(d.cond, 100.0);
    const Vector3 x = solve(d, {5.0, -2.0, 9.0});
    EXPECT_NEAR(x[0], 1.0, 1e-12);
    EXPECT_NEAR(x[1], 1.0, 1e-12);
    EXPECT_NEAR(x[2], 2.0, 1e-12);

    // The second row is twice the first, so elimination leaves no usable pivot and the condition
    // must be exactly the SINGULAR_COND marker.
    const Matrix3 singular{{{1.0, 2.0, 3.0}, {2.0, 4.0, 6.0}, {1.0, 0.0, 1.0}}};
    EXPECT_EQ(decomp(singular).cond, SINGULAR_COND);
    const Matrix3 identity{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
    // The identity has the smallest condition a matrix can have, and its factors involve no
    // rounding, so the comparison is exact.
    EXPECT_EQ(decomp(identity).cond, 1.0);
}

}  // namespace
}  // namespace vrx
