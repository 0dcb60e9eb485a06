/*
 * Fills the Global version, debug and platform fields when the scene wakes; Login reads them in
 * Start.
 */
#include "login/Init.h"

#include <charconv>

#include "core/Global.h"
#include "core/common/Codec.h"

void Init::SetVersion(const std::string& versionText) {
  auto parts = common::SplitFields(versionText, '.');
  int* targets[] = {&Global::MajorVer, &Global::MinorVer, &Global::RevisionVer};
  for (std::size_t i = 0; i < 3; ++i) {
    int v = 0;
    // from_chars keeps the leading digits and leaves v at 0 when there are none: 2.3b.1 gives 2, 3
    // and 1.
    if (i < parts.size()) std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), v);
    *targets[i] = v;
  }
}

void Init::Awake() {
  SetVersion(Global::Services->device->VersionText());
  Global::DebugMode = 0;
  Global::ClinetType = Global::CLIENT_TYPE_ANDROID;
  Global::Platform = Global::PLATFORM_ANDROID;
  // The development host is a desktop run with GRAMMAR_DEV=1 in the environment.
  if (Global::Services->device->IsDevelopmentHost()) Global::DebugMode = 1;
}
