// bench_sinefit: sine fits per second on 256- and 10000-point records, and
// the same fit (FFT peak, the same bracketing refinement, least squares at
// each trial frequency) done with NumPy's lstsq on the same records in the
// same run, with the ratio. NumPy is Debian's python3-numpy; without it the
// reference half is skipped and said so.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <unistd.h>
#include <string>
#include <vector>

#include "procedures/sinefit.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds a cosine with a fixed phase and offset plus uniform noise, rounded to whole codes. The
// noise comes from the seed alone, so a given seed gives the same record on each run.
std::vector<std::int16_t> record(int n, double cycles, double amplitude, std::uint64_t seed)
{
    std::vector<std::int16_t> y(static_cast<std::size_t>(n));
    std::uint64_t s = seed;
    for (int i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2^64, which this linear congruential step relies on; a
        // signed type would overflow.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the upper 53 bits, as many as a double holds exactly, so dividing by
        // 2^53 gives [0, 1) and u lies in [-0.5, 0.5).
        const double u = static_cast<double>(s >> 11) / 9007199254740992.0 - 0.5;
        // The noise term spans -1 to 1 code. With amplitude 90 the sum stays between about -89.5
        // and 92.5, well inside int16_t.
        const double v = amplitude * std::cos(2.0 * std::numbers::pi * cycles * i / n + 0.7) + 1.5 + 2.0 * u;
        y[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(v));
    }
    return y;
}

// Fits per second of our fit, over at least half a second.
double ours(const std::vector<std::int16_t>& y, double* enob)
{
    long fits = 0;
    const auto start = Clock::now();
    double elapsed = 0.0;
    do {
        // The clock is read once per 20 fits, so its cost hardly weighs on short records; at least
        // 20 fits run however slow each is.
        for (int i = 0; i < 20; ++i) {
            vrx::EnobResult r;
            if (vrx::bitslo(y, 8, &r, -1.0) == -1) {
                std::fprintf(stderr, "bench_sinefit: the fit failed\n");
                std::exit(1);
            }
            *enob = r.enob;
            ++fits;
        }
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.5);
    // Divides by the time really spent, since the last batch usually ends past the half second.
    return static_cast<double>(fits) / elapsed;
}

// For each file named, in order, the script prints one line with rate and enob. The FFT uses the
// largest power of two within the record (8192 of 10000 points), so the peak is scaled by n / s to
// cycles per whole record. Each pass moves and doubles the step x until the residual at f is
// bracketed, steps to the vertex of the parabola through the three residuals, then divides x by 40
// until it is at most 2e-5.
constexpr const char* NUMPY_FIT = R"PY(
import sys, time
import numpy as np

def ss_at(y, f, n):
    w = 2.0 * np.pi * f / n
    i = np.arange(n)
    a = np.column_stack((np.ones(n), np.cos(w * i), np.sin(w * i)))
    coef, res, rank, sv = np.linalg.lstsq(a, y, rcond=None)
    r = y - a @ coef
    return float(r @ r), coef

def fit(y):
    n = len(y)
    s = 1
    while n // 2 >= s:
        s *= 2
    spec = np.fft.fft(y[:s])
    spec[0] = 0
    p = np.abs(spec[1:s // 2 + 1]) ** 2
    k = int(np.argmax(p)) + 1
    ak, am, ap = abs(spec[k]), abs(spec[k - 1]), abs(spec[k + 1])
    phk, phm, php = np.angle(spec[k]), np.angle(spec[k - 1]), np.angle(spec[k + 1])
    if ap * (k + 0.5) > am * (k - 0.5):
        f = k - np.cos(php - phk) * ap / (ap + ak)
    else:
        f = k + np.cos(phm - phk) * am / (am + ak)
    f *= n / s
    x = abs(f - int(f + 0.5)) / min(f, s / 2 - f) * n / s
    x = min(max(x, 0.00199), 0.5)
    while True:
        e0 = ss_at(y, f, n)[0]; em = ss_at(y, f - x, n)[0]; ep = ss_at(y, f + x, n)[0]
        while e0 >= em and em <= ep:
            f -= x; x *= 2; e0 = em; em = ss_at(y, f - x, n)[0]
        while e0 >= ep and ep <= em:
            f += x; x *= 2; e0 = ep; ep = ss_at(y, f + x, n)[0]
        f += (ep - em) / (2 * e0 - ep - em) * x / 2
        x /= 40
        if x <= 2e-5:
            break
    ss, coef = ss_at(y, f, n)
    return -np.log(12 * abs(ss) / (n * 256.0 * 256.0)) / np.log(4.0)

for path in sys.argv[1:]:
    y = np.fromfile(path, dtype='<i2').astype(np.float64)
    fits = 0
    start = time.perf_counter()
    while True:
        enob = fit(y)
        fits += 1
        elapsed = time.perf_counter() - start
        if elapsed >= 0.5 and fits >= 3:
            break
    print("%.6f %.9f" % (fits / elapsed, enob))
)PY";

}  // namespace

int main()
{
    const int sizes[] = {256, 10000};
    std::vector<std::vector<std::int16_t>> records;
    std::vector<std::string> paths;
    const auto dir = std::filesystem::temp_directory_path();
    for (int n : sizes) {
        // 256 points hold 13.3888 cycles, so the short record ends partway through a cycle; 10000
        // points hold 523.
        records.push_back(record(n, n * 0.0523, 90.0, static_cast<std::uint64_t>(n)));
        // The process id keeps the files of simultaneous runs apart.
        const auto path = dir / ("bench_sinefit_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".i16");
        // The stream is a temporary, so it is flushed and closed at the end of the statement,
        // before the script opens the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(records.back().data()),
                   static_cast<std::streamsize>(records.back().size() * sizeof(std::int16_t)));
        paths.push_back(path.string());
    }
    const auto script = dir / ("bench_sinefit_" + std::to_string(::getpid()) + ".py");
    std::ofstream(script) << NUMPY_FIT;

    // These fits finish before the Python process starts, so the two halves never compete for the
    // processor.
    std::vector<double> rates, enobs;
    for (const auto& y : records) {
        double enob = 0.0;
        rates.push_back(ours(y, &enob));
        enobs.push_back(enob);
    }

    // Debian's python3-numpy belongs to Debian's own interpreter.
    const bool debian = std::filesystem::exists("/usr/bin/python3");
    std::string command = (debian ? "/usr/bin/python3 " : "python3 ") + script.string();
    for (const std::string& p : paths)
        command += " " + p;
    // An import error is silenced here and shows up only as missing output lines.
    command += " 2>/dev/null";
    std::vector<double> numpy_rates, numpy_enobs;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        double rate = 0.0, enob = 0.0;
        // Lines arrive in the order of the paths, so entry i belongs to sizes[i]; reading stops at
        // end of output or at a line that does not parse.
        while (std::fscanf(p, "%lf %lf", &rate, &enob) == 2) {
            numpy_rates.push_back(rate);
            numpy_enobs.push_back(enob);
        }
        (void)::pclose(p);
    }
    // pclose has waited for the script to exit, so its inputs are no longer needed.
    for (const std::string& p : paths)
        std::filesystem::remove(p);
    std::filesystem::remove(script);

    std::printf("%-8s %16s %16s %10s %12s %12s\n", "points", "vrxcal fits/s", "numpy fits/s", "ratio", "enob",
                "numpy enob");
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A record without a reference result still gets its row, with dashes in the NumPy
        // columns.
        if (i < numpy_rates.size())
            std::printf("%-8d %16.1f %16.1f %9.1fx %12.6f %12.6f\n", sizes[i], rates[i], numpy_rates[i],
                        rates[i] / numpy_rates[i], enobs[i], numpy_enobs[i]);
        else
            std::printf("%-8d %16.1f %16s %10s %12.6f %12s\n", sizes[i], rates[i], "-", "-", enobs[i], "-");
    }
    if (numpy_rates.size() < records.size())
        std::printf("NumPy not available (python3-numpy): the reference fit was not run\n");
    return 0;
}
