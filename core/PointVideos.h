#pragma once
// The explanation videos of a knowledge point: the catalogue names that start with the point's
// key, or with the key of the nearest coarser level that has any (the key with its last 2, 4,
// 6, 8 or 10 digits set to zero).
#include <string>
#include <vector>

#include "core/Records.h"

namespace PointVideos {

// The 11-character key whose videos the point shows; "" when no level of it has one.
std::string VideoKey(const KnowledgeInfo& point);
// Those videos' names in catalogue order (Global::VideoList); empty without a key.
std::vector<std::string> Videos(const KnowledgeInfo& point);

}  // namespace PointVideos
