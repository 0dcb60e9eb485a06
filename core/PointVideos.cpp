/*
 * Finds a point's videos by matching the first 11 characters of catalogue names against its key,
 * trying finer keys before coarser ones.
 */
#include "core/PointVideos.h"

#include "core/Global.h"

namespace PointVideos {

std::string VideoKey(const KnowledgeInfo& point) {
  std::string key = point.PointKey();
  std::vector<std::string> candidates{key};
  // From 10203020100 this adds 10203020000, 10203000000 and so on to 10000000000; the first
  // candidate with a video wins, whatever the catalogue order.
  for (int zeros = 2; zeros <= 10 && zeros <= static_cast<int>(key.size()); zeros += 2)
    candidates.push_back(key.substr(0, key.size() - zeros) + std::string(zeros, '0'));
  for (const std::string& c : candidates)
    for (const std::string& name : Global::VideoList)
      if (name.compare(0, 11, c) == 0 && name.size() >= 11 && c.size() == 11) return c;
  return "";
}

std::vector<std::string> Videos(const KnowledgeInfo& point) {
  std::string key = VideoKey(point);
  std::vector<std::string> names;
  if (key.empty()) return names;
  for (const std::string& name : Global::VideoList)
    if (name.size() >= 11 && name.compare(0, 11, key) == 0) names.push_back(name);
  return names;
}

}  // namespace PointVideos
