// What a run's save leaves in the lesson's record when the record moved on after the run
// began: another run (of another device, or saved later from this one) was stored first, so
// the older run must not set the lesson back; only what it answered is added.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "server/Storage.h"

namespace server {

namespace {

struct Counts {
  std::int64_t id = 0, right = 0, wrong = 0, overtime = 0;
};

// The groups of a question_status text ("id,right,wrong,overtime;" each), in order; a group
// that is not four numbers is left out.
std::vector<Counts> Groups(std::string_view status) {
  std::vector<Counts> out;
  while (!status.empty()) {
    auto end = status.find(';');
    std::string_view group = status.substr(0, end);
    status = end == std::string_view::npos ? std::string_view() : status.substr(end + 1);
    std::int64_t v[4] = {};
    int n = 0;
    while (n < 4 && !group.empty()) {
      auto comma = group.find(',');
      std::string_view part = group.substr(0, comma);
      if (std::from_chars(part.data(), part.data() + part.size(), v[n]).ec != std::errc()) break;
      ++n;
      group = comma == std::string_view::npos ? std::string_view() : group.substr(comma + 1);
    }
    if (n == 4 && group.empty()) out.push_back({v[0], v[1], v[2], v[3]});
  }
  return out;
}

const Counts* Find(const std::vector<Counts>& groups, std::int64_t id) {
  for (const auto& g : groups)
    if (g.id == id) return &g;
  return nullptr;
}

// `stored` + what the run added (never less than nothing), within the column's range.
int Add(std::int64_t stored, std::int64_t sent, std::int64_t from) {
  std::int64_t sum = stored + std::max<std::int64_t>(0, sent - from);
  return static_cast<int>(std::clamp<std::int64_t>(sum, 0, std::numeric_limits<int>::max()));
}

std::string MergeStatus(std::string_view stored, std::string_view sent, std::string_view from) {
  std::vector<Counts> merged = Groups(stored);
  const std::vector<Counts> before = Groups(from);
  for (const auto& g : Groups(sent)) {
    const Counts* was = Find(before, g.id);
    Counts start = was ? *was : Counts{g.id, 0, 0, 0};
    auto it = std::find_if(merged.begin(), merged.end(), [&](const Counts& m) { return m.id == g.id; });
    if (it == merged.end()) it = merged.insert(merged.end(), Counts{g.id, 0, 0, 0});
    it->right = Add(it->right, g.right, start.right);
    it->wrong = Add(it->wrong, g.wrong, start.wrong);
    it->overtime = Add(it->overtime, g.overtime, start.overtime);
  }
  std::string out;
  for (const auto& m : merged)
    out += std::to_string(m.id) + "," + std::to_string(m.right) + "," + std::to_string(m.wrong) +
           "," + std::to_string(m.overtime) + ";";
  return out;
}

}  // namespace

StudyRecord ApplyRun(const std::optional<StudyRecord>& stored, const RunSave& save, bool& boxKept) {
  boxKept = false;
  if (!save.start || !stored) return save.record;
  const RunStart& from = *save.start;
  if (from.studyTime && *from.studyTime == stored->studyTime && from.boxId == stored->boxId &&
      from.studyLoop == stored->studyLoop)
    return save.record;
  boxKept = true;
  StudyRecord next = *stored;
  if (from.hasCounters) {
    next.right = Add(stored->right, save.record.right, from.right);
    next.wrong = Add(stored->wrong, save.record.wrong, from.wrong);
    next.overtime = Add(stored->overtime, save.record.overtime, from.overtime);
    next.questionStatus = MergeStatus(stored->questionStatus, save.record.questionStatus, from.questionStatus);
  }
  return next;
}

}  // namespace server
