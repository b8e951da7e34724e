// System files and the file registry. A system file is found by the
// station's search (VEXAFILES, then the DUT's and the system's directories
// under \vorevud\); files a test procedure opens go through the registry, so
// the runner can close whatever a test left open.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vrx {

// Opens a system file: VEXAFILES\name, then (a name holding ':' is opened as
// it is) \vorevud\<dut>\name, then \vorevud\<subdir>\name. Returns the stream
// or null after recording "CAN'T OPEN <name>"; *path_out gets the last path
// tried. Outside names (the DUT name) are checked before they become a path.
std::FILE* open_system_file(std::string_view name, const char* dut_name, const char* subdir,
                            std::string* path_out, const char* mode);

// ---- the file registry: files opened for a test procedure -----------------

constexpr int REGISTRY_SLOTS = 3;

std::FILE* registry_open(std::string_view path, const char* mode);
[[nodiscard]] int VEXACLOSE(std::FILE* stream);
[[nodiscard]] int close_all_files();
int registry_open_count();

}  // namespace vrx
