/*
 * Checks how a drive letter and a file name become paths: the root from the environment, the
 * directory of a drive, the DOS spelling and the lookup that ignores case. The environment and the
 * current directory belong to the whole process, so the tests that change them put them back.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

#include "install/inst_drive.h"
#include "install_fixture.h"

namespace vrx::install {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Sets or clears an environment variable for one test.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name)
    {
        // Copied before the change, since setenv may invalidate the pointer getenv returned; an
        // old_ without a value means the variable was not set.
        if (const char* v = std::getenv(name)) old_ = v;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvVar()
    {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DrivesRoot, FromVrxdrivesOrTheDefaultUnderHome)
{
    EnvVar home("HOME", "/home/op");
    {
        // The trailing slash counts when paths are compared, so the value must come back as it was
        // given.
        EnvVar d("VRXDRIVES", "/srv/drives/");
        EXPECT_EQ(drives_root(), fs::path("/srv/drives/"));
    }
    {
        EnvVar d("VRXDRIVES", "rel/drives");
        EXPECT_EQ(drives_root(), fs::current_path() / "rel/drives");
    }
    // An empty value counts as not set.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        EnvVar d("VRXDRIVES", unset);
        EXPECT_EQ(drives_root(), fs::path("/home/op/.vrxcal/drives"));
    }
}

TEST(DriveDir, EitherCaseNamesTheLowerCaseDirectory)
{
    EXPECT_EQ(drive_dir("/x", 'D'), fs::path("/x/d"));
    EXPECT_EQ(drive_dir("/x", 'd'), fs::path("/x/d"));
    EXPECT_EQ(dos_path('d', "VRX20.ADJ"), "d:\\VRX20.ADJ");
    EXPECT_EQ(dos_path('C', "VRX20.ADJ\\ADJ20.BAT"), "C:\\VRX20.ADJ\\ADJ20.BAT");
}

TEST(ResolveName, MatchesExistingEntriesWithoutRegardToCase)
{
    TempDir t;
    fs::create_directories(t.path() / "vrx20.adj");
    EXPECT_EQ(resolve_name(t.path(), "VRX20.ADJ"), t.path() / "vrx20.adj");
    fs::create_directories(t.path() / "VRX20.ADJ");
    EXPECT_EQ(resolve_name(t.path(), "VRX20.ADJ"), t.path() / "VRX20.ADJ");  // exact wins
    EXPECT_EQ(resolve_name(t.path(), "ADJ20.BAT"), t.path() / "ADJ20.BAT");  // none: as given
    EXPECT_EQ(resolve_name(t.path() / "missing", "X"), t.path() / "missing" / "X");

    const fs::path old = fs::current_path();
    fs::current_path(t.path());
    // With the exact name gone, only the lower-case entry can match.
    fs::remove(t.path() / "VRX20.ADJ");
    EXPECT_EQ(resolve_name({}, "VRX20.ADJ"), fs::path("vrx20.adj"));  // in the current directory
    // Leaves the scratch directory before t removes it.
    fs::current_path(old);
}

}  // namespace
}  // namespace vrx::install
