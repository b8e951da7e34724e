// The variable test rate: a test listed in the shared list file
// "<VAR_FILES>/<dut>/<spec>.var" has its steps sampled (1 in STEP_INFO's
// rate); a failed step takes the test off the list, writing a "Test
// Removed" block in its place. The list is shared by the stations of a line
// on a network drive: it is rewritten under an advisory lock of the file
// ".loc" beside it, into a temporary file of the same directory that is
// synced and renamed over it, so no station and no kill can leave it torn.
#pragma once

#include <cstdio>
#include <string>

namespace vrx {

struct VarRateFiles {
    std::string list;  // host paths
    std::string lock;
};
// The two files for the DUT type and spec type, in lower case; false after
// recording why a name cannot be part of a path.
bool var_rate_files(const std::string& dir, const std::string& dut_type,
                    const std::string& spec_type, VarRateFiles* out);

// At the first step of a test whose rate is above 1: whether the test is
// on the list. 0 or -1.
[[nodiscard]] int var_rate_load();
// After a failed step: the test off the list. 0 or -1.
[[nodiscard]] int var_rate_update();
// The draw of one step: true when the step is run.
bool var_rate_sample(int step_rate);
// Writes the "Test Removed" block of the current step. 0 or -1.
[[nodiscard]] int removeTest(std::FILE* file);

// The lock: 0 held, 1 another station holds it past the wait, -1 it cannot
// be created. `waits` tries, `wait_ms` apart.
int var_lock(const std::string& path, int waits, int wait_ms, int* fd);
void var_unlock(const std::string& path, int fd);

}  // namespace vrx
