#pragma once
// The installer's own tree copy: no command interpreter is involved.
#include <filesystem>
#include <string>

namespace vrx::install {

// Copies the directory `from` with every file and subdirectory (empty ones
// included) to `to`, which must not exist yet, and then reads every copied
// file back and compares it byte for byte with its source. Symbolic links are
// followed; anything that is neither a file nor a directory is refused.
// Returns 0, or -1 with `problem` telling the first thing that went wrong;
// what was copied before it stays.
[[nodiscard]] int copy_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                            std::string& problem);

}  // namespace vrx::install
