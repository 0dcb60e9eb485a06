/*
 * Finds a shipped data folder by building an ordered list of candidate paths and taking the first
 * that is a directory. File system errors count as "not there" and are not thrown.
 */
#include "core/common/SharedData.h"

#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;

namespace common {

fs::path ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path();
}

std::vector<fs::path> SharedDataCandidates(const std::string& name) {
  std::vector<fs::path> out;
  // A program in /opt/x/bin looks in /opt/x/share.
  if (fs::path dir = ExecutableDir(); !dir.empty())
    out.push_back((dir.parent_path() / "share" / kAppDirName / name).lexically_normal());
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::istringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  // Empty and relative entries are skipped, so these candidates do not depend on the working
  // directory.
  for (std::string d; std::getline(list, d, ':');)
    if (!d.empty() && d[0] == '/') out.push_back(fs::path(d) / kAppDirName / name);
#ifdef GRAMMAR_INSTALL_DATADIR
  out.push_back(fs::path(GRAMMAR_INSTALL_DATADIR) / name);
#endif
  return out;
}

fs::path FindSharedData(const std::string& name) {
  for (const fs::path& p : SharedDataCandidates(name)) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) return p;
  }
  return {};
}

}  // namespace common
