/*
 * Tries copy_tree on scratch distributions, first for what must arrive in the target and then for
 * what must be refused. A call returns 0 on success, or -1 with the reason in problem. The target
 * itself must not exist yet, but its parent directory must. Contents are compared through
 * snapshots or by reading single files back, and permissions are checked apart from them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install/inst_copy.h"
#include "install_fixture.h"

namespace vrx::install {
namespace {

using namespace test;

TEST(CopyTree, CopiesEveryFileAndDirectoryExactly)
{
    TempDir t;
    const fs::path src = make_distribution(t.path());
    // Mode 0440 takes away the owner's write bit, which the copy must have again.
    fs::permissions(src / "dutlist", fs::perms::owner_read | fs::perms::group_read);
    const fs::path dst = t.path() / "d" / "VRX20.ADJ";
    fs::create_directories(dst.parent_path());
    std::string problem;
    ASSERT_EQ(copy_tree(src, dst, problem), 0) << problem;

    // A snapshot holds names and contents but no modes, hence the permission checks further down.
    EXPECT_EQ(snapshot(dst), snapshot(src));
    EXPECT_TRUE(fs::is_empty(dst / "log"));
    EXPECT_TRUE(fs::is_directory(dst / "rpt" / "archive" / "old"));
    // Programs stay runnable; a read-only source still gives a writable copy.
    EXPECT_EQ(access((dst / "tool").c_str(), X_OK), 0);
    EXPECT_NE(fs::status(dst / "dutlist").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST(CopyTree, FollowsLinksToFilesAndDirectories)
{
    TempDir t;
    const fs::path src = make_distribution(t.path());
    fs::create_symlink("dutlist", src / "dutlist.lnk");
    fs::create_directory_symlink("help", src / "hlp");
    const fs::path dst = t.path() / "out";
    std::string problem;
    ASSERT_EQ(copy_tree(src, dst, problem), 0) << problem;
    // Needed beside the content check because a copied relative link would also read correctly,
    // through the dutlist next to it.
    EXPECT_FALSE(fs::is_symlink(dst / "dutlist.lnk"));
    EXPECT_EQ(read_file(dst / "dutlist.lnk"), "VRX21\nVRX24\n");
    EXPECT_EQ(read_file(dst / "hlp" / "system.idx"), "Main Menu\n");
}

TEST(CopyTree, TargetInsideTheSourceIsNotCopiedIntoItself)
{
    TempDir t;
    const fs::path src = make_distribution(t.path());
    fs::create_directories(src / "drives" / "d");
    const fs::path dst = src / "drives" / "d" / "VRX20.ADJ";
    std::string problem;
    ASSERT_EQ(copy_tree(src, dst, problem), 0) << problem;
    EXPECT_EQ(read_file(dst / "dutlist"), "VRX21\nVRX24\n");
    // The directory that holds the target is copied, but the target in it is left out; going into
    // it would nest drives/d/VRX20.ADJ without end.
    EXPECT_TRUE(fs::is_empty(dst / "drives" / "d"));
}

TEST(CopyTree, RefusesWhatCannotBeCopied)
{
    struct Case {
        const char* name;
        // Spoils one thing after the tree and the target's parent have been set up; lambdas
        // without captures convert to this pointer type.
        void (*prepare)(const fs::path& src, const fs::path& dst);
        const char* problem_has;
    } cases[] = {
        {"no source", [](const fs::path& s, const fs::path&) { fs::remove_all(s); },
         "No such file or directory"},
        {"source is a file",
         [](const fs::path& s, const fs::path&) {
             // The directory has to go first, as a file cannot be written under its name.
             fs::remove_all(s);
             write_file(s, "x");
         },
         "not a directory"},
        {"target exists", [](const fs::path&, const fs::path& d) { fs::create_directories(d); },
         "File exists"},
        {"target drive missing", [](const fs::path&, const fs::path& d) { fs::remove_all(d.parent_path()); },
         "No such file or directory"},
        {"dangling link",
         [](const fs::path& s, const fs::path&) { fs::create_symlink("gone", s / "help" / "x.hlp"); },
         "x.hlp"},
        {"fifo",
         [](const fs::path& s, const fs::path&) { ASSERT_EQ(mkfifo((s / "pipe").c_str(), 0644), 0); },
         "not a file or a directory"},
        {"link loop",
         [](const fs::path& s, const fs::path&) { fs::create_directory_symlink("..", s / "help" / "up"); },
         "links back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory per case, so the damage of one does not reach the next.
        TempDir t;
        const fs::path src = make_distribution(t.path());
        const fs::path dst = t.path() / "d" / "VRX20.ADJ";
        fs::create_directories(dst.parent_path());
        c.prepare(src, dst);
        std::string problem;
        EXPECT_EQ(copy_tree(src, dst, problem), -1);
        EXPECT_NE(problem.find(c.problem_has), std::string::npos) << problem;
    }
}

TEST(CopyTree, ComparesWhatWasWrittenWithItsSource)
{
    // A kernel file that reads differently every time: the copy cannot match it.
    const fs::path changing = "/proc/sys/kernel/random/uuid";
    if (!fs::exists(changing)) GTEST_SKIP() << changing << " is not available";
    TempDir t;
    const fs::path src = make_distribution(t.path());
    // Links are followed, so the copy reads this file's contents and the check reads them again,
    // getting another value.
    fs::create_symlink(changing, src / "uuid");
    std::string problem;
    EXPECT_EQ(copy_tree(src, t.path() / "out", problem), -1);
    // The message names the file written, not the link it came from.
    EXPECT_NE(problem.find("verify failed: " + (t.path() / "out" / "uuid").string()), std::string::npos)
        << problem;
}

}  // namespace
}  // namespace vrx::install
