// The sine fit any procedure may call: the frequency of a record found by
// itself (a coarse estimate from the FFT peak, interpolated between bins; a
// bracketing search with parabolic steps on the residual sum of squares),
// then a three-parameter least-squares fit (offset, cosine and sine
// amplitude) at that frequency. Frequencies are in cycles per record. All
// arithmetic is 64-bit except the FFT, which is 32-bit as the coarse
// estimate needs no more.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vrx {

struct FitRecord {
    double offset = 0.0;     // fitted DC level, sample units
    double frequency = 0.0;  // cycles per record
    std::int16_t N = 0;      // samples
    double cos_coef = 0.0, sin_coef = 0.0;  // A and B of A cos(w i) + B sin(w i)
    double sum_y = 0.0, sum_y2 = 0.0;
    double ss = 0.0;         // residual sum of squares of the last fit
    double folded_f = 0.0;   // the frequency folded into the first Nyquist zone
    double cond = 0.0;       // condition of the last normal equations (0: none formed)
};

// A fit fails this close to 0 or to N/2 cycles, and above this condition.
constexpr double FIT_MIN_FOLDED = 0.022;
constexpr double FIT_MIN_FROM_NYQUIST = 0.00018;
constexpr double FIT_MAX_COND = 1.0e7;
// The refinement ends when its step falls to this.
constexpr double FIT_STEP_END = 2e-5;
// A singular matrix's condition.
constexpr double SINGULAR_COND = 1.0e32;

// Fits the record's N samples (fit->N is set from them). guess <= 0.0: the
// frequency is found; otherwise it is taken as given. Amplitude and phase
// (degrees, 0 <= phase < 360) of amplitude cos(w i - phase). 0 or -1 (the
// frequency is then 0.0).
[[nodiscard]] int sine_fit(FitRecord* fit, double* amplitude, double* phase, std::span<const std::int16_t> samples,
                           double guess);
// The coarse frequency of the first N samples and the refinement's first
// step; -1.0 on failure (a record with no spectral peak among them).
double fit_lo(int n, double* step, std::span<const std::int16_t> samples);
// The frequency from fit->frequency refined; -1.0 when a fit on the way fails.
double fit_refine(double step, FitRecord* fit, std::span<const std::int16_t> samples);
// The least squares at frequency f: D, A, B and SS into the record. -1 when
// f folds too close to 0 or N/2, or the normal equations are ill-conditioned.
[[nodiscard]] int fit_at_freq(double f, std::span<const std::int16_t> samples, double* ss, FitRecord* fit);
// Records "CHK_FIT: Freq too close to 0 or nyquist: ..." when result is -1;
// returns result.
int chk_fit(int result, double folded, double cond);
// Magnitude and phase in degrees, 0 <= phase < 360.
void to_polar(double re, double im, double* magnitude, double* phase);

// In-place radix-2 complex FFT of re.size() points (a power of two) on the
// real samples in `re`: no window, no scaling; `im` is overwritten.
void fft(std::span<float> re, std::span<float> im);

// Gaussian elimination with partial pivoting and its condition estimate
// (Forsythe, Malcolm and Moler's DECOMP and SOLVE) for a 3 x 3 system.
using Matrix3 = std::array<std::array<double, 3>, 3>;
using Vector3 = std::array<double, 3>;
struct Decomposition {
    Matrix3 lu{};
    std::array<int, 3> pivot{};
    double cond = 0.0;  // 1.0e32 singular, at least 1.0
};
Decomposition decomp(const Matrix3& a);
Vector3 solve(const Decomposition& d, Vector3 b);

// ---- effective bits -----------------------------------------------------------------

struct EnobResult {
    double enob = 0.0;
    double amplitude = 0.0;
    double phase = 0.0;  // degrees
    double offset = 0.0;
    double frequency = 0.0;  // cycles per record
    double n = 0.0;
    double sinad = 0.0;      // dB
    double peak = 0.0;       // largest single-point residual (getbits only)
};

// The fit and its effective bits with a full scale of 2^bits. 0 or -1.
[[nodiscard]] int bitslo(std::span<const std::int16_t> samples, int bits, EnobResult* out, double guess);
// bitslo with 8 x width bits, then the peak residual (fitted - sample, the
// larger in magnitude of the largest and the smallest). 0 or -1.
[[nodiscard]] int getbits(std::span<const std::int16_t> samples, EnobResult* out, int width, double guess);

}  // namespace vrx
