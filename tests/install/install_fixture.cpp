/*
 * Supports tests of an installer: it builds throwaway directories and a sample distribution tree,
 * runs a program on scripted input, and records what ends up on disk. A test would typically build
 * the tree under a TempDir, take a snapshot, feed answers to run_program and compare files
 * afterwards. Files pass through write_file and read_file in binary mode, so contents compare byte
 * for byte. Cleanup first restores owner permissions, because a tree under test may hold read-only
 * directories.
 */
#include "install_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vrx::install::test {

namespace {

constexpr uid_t kNobody = 65534;

void make_writable(const fs::path& top)
{
    std::error_code ec;
    fs::permissions(top, fs::perms::owner_all, fs::perm_options::add, ec);
    // Without this check a plain file or a link would reach the iterator, which needs a directory.
    if (!fs::is_directory(fs::symlink_status(top, ec))) return;
    for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        // Links are skipped because fs::permissions follows them and could change a target outside
        // the tree. A directory gets its bits here before increment() descends into it, so one
        // that was unreadable can still be entered.
        if (!it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

}  // namespace

TempDir::TempDir()
{
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/vrxinst.XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so tmpl holds the real path only after this call.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    // Reachable by the unprivileged user some tests run the installer as.
    fs::permissions(path_, fs::perms::all);
}

TempDir::~TempDir()
{
    make_writable(path_);
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + p.string());
}

// A file that cannot be opened yields an empty string, not an exception.
std::string read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> read_lines(const fs::path& p)
{
    std::vector<std::string> lines;
    std::istringstream s(read_file(p));
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
}

fs::path make_distribution(const fs::path& dir)
{
    const fs::path top = dir / "VRX20.ADJ";
    write_file(top / "dutlist", "VRX21\nVRX24\n");
    write_file(top / "g_config", "dm 1 hp3478a 0 22\n");
    write_file(top / "control" / "VRX21.CON", "SEQUENCE PV \"Performance\"\n");
    write_file(top / "help" / "system.idx", "Main Menu\n");
    std::string bin;
    // 7 is odd, so each full 256-byte block holds every byte value once, NUL and newline included.
    // The i / 256 term shifts each block by one: byte 0 is 0, byte 256 is (1792 + 1) & 0xFF = 1.
    for (int i = 0; i < 200000; ++i) bin += static_cast<char>((i * 7 + i / 256) & 0xFF);
    write_file(top / "sg1.tbl", bin);
    write_file(top / "tool", "#!/bin/sh\nexit 0\n");
    fs::permissions(top / "tool", fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    // These directories hold no files, so only a copy that handles empty directories reproduces
    // them.
    fs::create_directories(top / "log");
    fs::create_directories(top / "rpt" / "archive" / "old");
    return top;
}

// Maps each relative path to its contents, or to "<dir>" so that empty directories count too.
// Modes and times are not recorded.
std::map<std::string, std::string> snapshot(const fs::path& top)
{
    std::map<std::string, std::string> m;
    for (const auto& e : fs::recursive_directory_iterator(top)) {
        const std::string rel = fs::relative(e.path(), top).string();
        m[rel] = e.is_directory() ? "<dir>" : read_file(e.path());
    }
    return m;
}

fs::path install_program() { return fs::path(VRX_BIN_DIR) / "install"; }

std::string pciia_answers(char drive)
{
    return std::string(1, drive) + "\n2\n2\n0\n7\n2\n";
}

RunResult run_program(const RunOptions& o)
{
    int in[2], out[2];
    // Close-on-exec keeps the spare pipe ends out of the new program; if it inherited in[1], its
    // stdin would never reach end of file. The dup2 copies do not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const bool drop = o.as_nobody && geteuid() == 0;
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
        // Groups go first, since after setuid the process may no longer change them.
        if (drop && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(125);
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/nonexistent"};
        for (const auto& [k, v] : o.env) env.push_back(k + "=" + v);
        std::vector<char*> envp, argv;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = o.argv;
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    // While the parent held this write end, read() could not report end of file.
    close(out[1]);
    // The answers fit in the pipe; the program may stop reading early.
    signal(SIGPIPE, SIG_IGN);
    (void)!write(in[1], o.input.data(), o.input.size());
    close(in[1]);

    RunResult r;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        // Recomputed from one fixed deadline, so steady output cannot extend the 60 seconds.
        int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      limit - std::chrono::steady_clock::now())
                                      .count());
        if (ms <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        int ready = poll(&p, 1, ms);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buf[4096];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.output.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    // Death by signal, including the timeout kill, gives -1; 125, 126 and 127 can come from the
    // child's setup above.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return r;
}

}  // namespace vrx::install::test
