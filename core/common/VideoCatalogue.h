#pragma once
// The fixed catalogue of explanation-video names (11-digit point key, optionally followed by a
// lower-case letter), in catalogue order. Shared by the app and the reference server.
#include <string>
#include <vector>

namespace common {
const std::vector<std::string>& VideoCatalogue();
}
