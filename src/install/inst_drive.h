#pragma once
// DOS drives on a Linux host, mapped as vrxcal maps them: VRXDRIVES names a
// directory holding one lower-case subdirectory per drive letter, so "d:\X"
// is $VRXDRIVES/d/X. Unset or empty, it is $HOME/.vrxcal/drives.
#include <filesystem>
#include <string>

namespace vrx::install {

// The directory that holds the drives, made absolute.
std::filesystem::path drives_root();

// The directory that stands for the root of drive `letter` (either case).
std::filesystem::path drive_dir(const std::filesystem::path& root, char letter);

// `name` inside `dir`, matching an existing entry without regard to case as
// DOS does (an exact match wins); `dir`/`name` as given when none matches.
std::filesystem::path resolve_name(const std::filesystem::path& dir, const std::string& name);

// "d:\VRX20.ADJ" style text, with the letter as the operator typed it.
std::string dos_path(char letter, const std::string& rest);

}  // namespace vrx::install
