// A small station for the data log tests: a private drive tree, a purely
// virtual clock at a fixed date, a printer file, and the run state of one
// VRX28 unit in sequence PV.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/run.h"
#include "core/settings.h"
#include "datalog/datalog.h"
#include "instruments/inst_config.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/error.h"

namespace vrx::test {

// A file that is missing or cannot be opened reads as an empty string, so a test cannot tell it
// from an empty file by this alone.
inline std::string read_text(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the missing parent directories and replaces earlier contents.
inline void write_text(const std::filesystem::path& p, const std::string& text)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Local time `y-m-d h:mi:s` as calendar seconds.
inline std::time_t local_time(int y, int m, int d, int h, int mi, int s)
{
    std::tm tm {};
    // struct tm counts years from 1900 and months from 0: 1996-8 becomes 96 and 7. The -1 for
    // tm_isdst lets mktime decide on daylight saving.
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class StationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/vrxlog-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        drive_ = root_ / "c";
        std::filesystem::create_directories(drive_ / "vorevud");
        ::setenv("VRXDRIVES", root_.c_str(), 1);
        ::unsetenv("VRXDRIVE");
        ::unsetenv("VEXAPRINTER");
        ::setenv("VRXPRINTER", (root_ / "printer.txt").c_str(), 1);
        // Saved so that TearDown can leave the private tree before deleting it.
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        set_clock(1996, 8, 14, 16, 49, 32);

        reset_data_log();
        reset_instrument_state();
        set_log_sync(false);  // speed: durability is measured in the benchmarks
        log_texts() = LogTexts{};
        clear_error();
        leave_all_critical();
        ctl() = ControlVariables{};
        ctl().station = "STATION4";
        ctl().operator_name = "OPERATOR ONE";
        ctl().hardcopy = "OFF";
        ctl().log_mode = LOG_NORMAL;
        run().dut.name = "VRX28";
        run().dut.sequences = {SequenceRecord{"PV", "VRX28.PV", "1.12", {}}};
        run().dut_serial = "B010123";
        // Index into the sequences set above, so PV is the running one.
        run().current_sequence = 0;
        run().test_mode = MODE_FULL_SEQUENCE;
        run().station_number = 1;
        run().base_dir = "\\vorevud\\";
        run().appl_revision = "1.29";
    }

    void TearDown() override
    {
        reset_data_log();
        reset_instrument_state();
        log_texts() = LogTexts{};
        // Must precede remove_all: a process left in a deleted directory would fail at the next
        // SetUp's current_path().
        std::filesystem::current_path(old_cwd_);
        std::error_code ec;
        // Gives back access to a root that a test made read-only, so its entries can be removed.
        // Only the root itself is changed, not directories below it; errors go to ec and do not
        // fail the test.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }

    void set_clock(int y, int m, int d, int h, int mi, int s)
    {
        auto clock = std::make_unique<VirtualClock>(local_time(y, m, d, h, mi, s));
        // The raw pointer is taken before ownership passes to the station clock, so advance_s()
        // acts on the clock set last. A test that installs another clock by itself leaves clock_
        // stale.
        clock_ = clock.get();
        set_station_clock(std::move(clock));
    }
    // Widened before multiplying: 3600 s is 3,600,000,000 us, more than a 32-bit int holds.
    void advance_s(int seconds) { clock_->advance_us(static_cast<Micros>(seconds) * 1000000); }

    // Built from the unit name and serial number that SetUp puts in run(); a test that changes
    // either must look elsewhere for its log.
    std::filesystem::path dlf_path() const { return drive_ / "vorevud" / "VRX28" / "B010123.DLF"; }
    std::string dlf() const { return read_text(dlf_path()); }
    std::string printed() const { return read_text(root_ / "printer.txt"); }

    // Loads a g_config written to the system directory.
    void load_config(const std::string& text)
    {
        write_text(drive_ / "vorevud" / "g_config", text);
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(load_g_config(), 0) << current_error_text();
    }

    std::filesystem::path root_, drive_, old_cwd_;
    VirtualClock* clock_ = nullptr;
};

}  // namespace vrx::test
