// Whatever order the writers are called in, with whatever step lines, the
// file they leave is one the reader accepts: random runs of the writers,
// each file checked by the reader of vrxlog.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "datalog/datalog.h"
#include "datalog/dlf_reader.h"
#include "log_fixture.h"
#include "platform/error.h"

namespace vrx {
namespace {

class Writers : public test::StationFixture {
protected:
    std::mt19937 rng;

    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    std::string text(int max_len)
    {
        static const char chars[] = "abcXYZ019 .-+_:;\"'\t\n";
        std::string out;
        const int len = pick(max_len + 1);
        for (int i = 0; i < len; ++i)
            out += chars[pick(sizeof chars - 1)];
        return out;
    }

    // A step line: mostly well formed, sometimes with a field too long, a
    // non-numeric step number, too few fields or a long comment.
    std::string step_line(bool advertised)
    {
        const int fields = (advertised ? 12 : 9) + pick(3) - (pick(8) == 0 ? 4 : 0);
        std::string line = pick(10) == 0 ? "  " : "";
        line += "PFR"[pick(3)];
        line += ';';
        line += pick(12) == 0 ? "1x" : std::to_string(pick(500));
        for (int f = 3; f <= fields; ++f)
            line += ";" + (pick(15) == 0 ? std::string(70, 'w') : text(f == 9 ? 40 : 12));
        line += ";" + (pick(20) == 0 ? std::string(513, 'c') : text(30));
        return line;
    }

    void one_call()
    {
        switch (pick(14)) {
        case 0: (void)logsh(); break;
        case 1: (void)logth(("test" + std::to_string(pick(4))).c_str()); break;
        case 2: (void)data_header(pick(2) ? "$Revision: 1.7 $" : "no revision here"); break;
        case 3:
        case 4: (void)log_test_label(pick(6) ? ("L" + text(8)).c_str() : "", text(20).c_str()); break;
        case 5: (void)log_section_label(pick(6) ? ("S" + text(8)).c_str() : ""); break;
        case 6:
        case 7: (void)Logd(step_line(false).c_str()); break;
        case 8: (void)Logc(step_line(true).c_str()); break;
        case 9: (void)Logi(step_line(false).c_str()); break;
        case 10:
            (void)Log_cal_ratio(pick(10), pick(4) ? pick(5) + 0.5 : 0.0, 4.0,
                                pick(5) ? text(pick(10) == 0 ? 300 : 20).c_str() : nullptr);
            break;
        case 11: (void)logtf(static_cast<std::int16_t>(pick(6))); break;
        case 12: (void)seq_end(static_cast<std::int16_t>(pick(6))); break;
        default: (void)log_data_close(); break;
        }
        advance_s(pick(5));
    }
};

TEST_F(Writers, EveryFileTheWritersLeaveReadsBackWithoutAFault)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        rng.seed(seed);
        reset_data_log();
        std::filesystem::remove(dlf_path());
        clear_error();
        const int calls = 20 + pick(80);
        for (int i = 0; i < calls; ++i) {
            try {
                one_call();
            } catch (const TerminateRequest&) {
                // data_header without a revision ends the run; the file stays.
            }
        }
        if (pick(2))
            (void)seq_end(END_PASS);
        if (!std::filesystem::exists(dlf_path()))
            continue;
        const std::string file = dlf();
        const DlfLog log = read_dlf(file);
        ASSERT_FALSE(log.malformed()) << log.first_error() << "\n" << file;
    }
}

}  // namespace
}  // namespace vrx
