#pragma once
// Where the programs find the files they ship with (the app's assets, the sample course):
// beside their own executable first, so that a build tree and an installed tree (in any
// prefix) both work unchanged, then the desktop's data folders.
#include <filesystem>
#include <string>
#include <vector>

namespace common {

// The folder name under share/ (and under the user's XDG folders).
inline constexpr const char* kAppDirName = "quorlix-grammar";

// The folder of the running program; empty when the system does not say.
std::filesystem::path ExecutableDir();

// The places looked at for `name` (e.g. "assets"), in order: PROGRAM/../share/quorlix-grammar,
// each $XDG_DATA_DIRS entry (default /usr/local/share:/usr/share) + /quorlix-grammar, and the
// install data folder this build was configured for.
std::vector<std::filesystem::path> SharedDataCandidates(const std::string& name);

// The first candidate that is a folder; empty when none is.
std::filesystem::path FindSharedData(const std::string& name);

}  // namespace common
