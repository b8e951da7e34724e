// vrxbus at a terminal, as a technician uses it: the prompt, a query to a
// device of the simulated station, Ctrl-C breaking out of a wait that would
// not end, and leaving.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "terminal.h"

namespace vrx::e2e {
namespace {

// The CPU time (user + system, in clock ticks) the process has used.
long cpu_ticks(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(f, stat);
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // After the name: state is field 3, utime 14, stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::atol(field.c_str());
        if (i == 15)
            stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// Whether the process is busy in the write: it spends CPU time, which it
// cannot while the line still waits unread at the terminal (a process only
// woken, not yet run, is "running" in /proc but spends nothing), within a
// generous limit.
bool busy(int pid)
{
    const long before = cpu_ticks(pid);
    for (int i = 0; i < 400; ++i) {
        usleep(50000);
        const long now = cpu_ticks(pid);
        if (before >= 0 && now - before >= 10)
            return true;
    }
    return false;
}

TEST(VrxbusTerminal, QueryInterruptAndQuit)
{
    char dir[] = "/tmp/vrxbus-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string station = std::string(dir) + "/station.sim";
    {
        std::ofstream f(station);
        f << "device 0 5 generic idn=\"VOREVUD,E2E,0,1\"\n"
             "device 0 6 generic stuck\n";
    }
    Options o;
    o.argv = {VRX_BIN_DIR "/vrxbus", "--sim", station};
    o.env = {{"GPIB0", "PC2A 1 7 0"}};
    Terminal t(o);
    ASSERT_TRUE(t.wait_for("vrxbus 0:0>")) << t.screen();
    t.type("device 5\n*IDN?\n");
    ASSERT_TRUE(t.wait_for("VOREVUD,E2E,0,1")) << t.screen();
    ASSERT_TRUE(t.wait_for("vrxbus 0:5>")) << t.screen();

    // A listener that never takes a byte, and a limit of a whole day.
    t.type("timeout 86400000\ndevice 6\n");
    ASSERT_TRUE(t.wait_for("vrxbus 0:6>")) << t.screen();
    t.type("*IDN?\n");
    // Ctrl-C flushes typed-ahead input the program has not read yet, so
    // wait until it is busy in the write rather than at its prompt.
    ASSERT_TRUE(busy(t.pid())) << t.screen();
    t.send("\x03");
    ASSERT_TRUE(t.wait_for("interrupted")) << t.screen();

    // The bus is usable again.
    t.type("device 5\nquery DATA? 12\n");
    ASSERT_TRUE(t.wait_for("ABCDEFGHIJKL")) << t.screen();
    t.type("quit\n");
    EXPECT_EQ(t.wait_exit(), 1);  // an operation failed (the interrupted one)
    std::remove(station.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace vrx::e2e
