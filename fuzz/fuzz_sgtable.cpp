// The signal generators' correction tables: any text is read or refused
// with a recorded error and its line, never crashing or hanging; a table
// read holds rising levels and rows, and every lookup in it, at its own
// rows and levels, between them and beyond them, gives a finite factor or a
// recorded refusal, in each driver's variant.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "instruments/sg_table.h"

namespace {

void lookups(const vrx::SgTableBlock& b)
{
    const vrx::SgLookup variants[] = {{}, {.step = true}, {.short_wording = true}, {.unity_below_hz = 1e5}};
    std::vector<double> fs = {-1.0, 0.0, 1e5, 1e12, NAN}, as = {-200.0, 0.0, 200.0, NAN};
    for (const vrx::SgTableRow& r : b.rows) {
        fs.push_back(r.frequency);
        fs.push_back(r.frequency * 1.5 + 1.0);
    }
    for (double l : b.levels) {
        as.push_back(l);
        as.push_back(l + 0.5);
    }
    for (const vrx::SgLookup& how : variants) {
        for (double f : fs) {
            for (double a : as) {
                double factor = 0.0;
                if (vrx::sg_correction(b, f, a, how, &factor) == 0 && !std::isfinite(factor))
                    std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vrx::SgTableFile t;
    int line = 0;
    if (vrx::read_sg_table_text(text, &t, &line) != 0) {
        if (!t.blocks.empty() || line <= 0)
            std::abort();
        return 0;
    }
    for (const vrx::SgTableBlock& b : t.blocks) {
        for (std::size_t i = 1; i < b.levels.size(); ++i) {
            if (!(b.levels[i] > b.levels[i - 1]))
                std::abort();
        }
        for (std::size_t i = 1; i < b.rows.size(); ++i) {
            if (!(b.rows[i].frequency < b.rows[i - 1].frequency))
                std::abort();
        }
        if (vrx::find_block(t.blocks, b.path_content) == nullptr)
            std::abort();
        lookups(b);
    }
    return 0;
}
