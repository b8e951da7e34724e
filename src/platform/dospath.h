// DOS-form paths. The system forms its paths as on the original station
// ("\vorevud\VRX24\VRX24.CON", "d:\", ".\tempdata"); they are mapped to host
// paths only when a file is opened.
//   VRXDRIVES  host directory holding one directory per drive letter, in
//              lower case: "D:\x" is $VRXDRIVES/d/x (default ~/.vrxcal/drives)
//   VRXDRIVE   the current drive, which a path without a drive ("\x") is on
//              (default C)
// A relative path stays relative to the working directory. '\' becomes '/',
// and each existing component is matched without regard to case, as on DOS.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vrx {

// The station's own root: data logs and system files live under it.
constexpr const char* SYSTEM_ROOT = "\\vorevud\\";

// Joins root, subdirectory and name in DOS form (see the implementation for
// the rules); every '/' becomes '\'.
std::string make_path(std::string_view root, std::string_view subdir, std::string_view name);

std::string drives_directory();
char current_drive();
std::string drive_directory(char letter);

// The host path of a DOS-form path (or of a host path, which passes through
// with its separators kept).
std::string host_path(std::string_view dos_path);

// fopen on the host path of a DOS-form path.
std::FILE* dos_fopen(std::string_view dos_path, const char* mode);
bool dos_exists(std::string_view dos_path);
// Creates a directory (one level). Returns 0 or -1 with errno set.
int dos_mkdir(std::string_view dos_path);

// Names that come from outside (serial numbers, DUT names, operator answers,
// file contents) must pass this before they become part of a path: not
// empty, printable, no '/', '\', ':' and not "." or "..". Returns 0, or -1
// after recording "VEXA ERROR-> <what> (<name>) CAN'T BE USED IN A FILE NAME".
[[nodiscard]] int check_path_name(std::string_view name, const char* what);
bool is_safe_path_name(std::string_view name);

}  // namespace vrx
