#include "core/DataFiles.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "core/Global.h"
#include "core/JsonReader.h"
#include "core/common/Codec.h"

namespace DataFiles {
namespace {

const std::array<FileInfo, 5> kFiles = {{
    {Kind::Lesson, "g_lesson.dat", "正在初始化课程数据", "检查到后台数据更新，正在下载课程数据",
     "LessonList"},
    {Kind::Book, "g_book.dat", "正在初始化课本数据", "检查到后台数据更新，正在下载课本数据",
     "BookList"},
    {Kind::Question, "g_question.dat", "正在初始化题目数据", "检查到后台数据更新，正在下载题目库",
     "QuestionList"},
    {Kind::Point, "g_point.dat", "正在初始化知识点数据", "检查到后台数据更新，正在下载知识点数据",
     "KnowledgeList"},
    {Kind::Link, "g_qpoint.dat", "正在初始化知识图谱数据",
     "检查到后台数据更新，正在下载知识图谱数据", "QuestionInfo.PointList"},
}};

// "^^" marks a line break in the content fields.
std::string WithLineBreaks(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (;;) {
    const auto at = field.find("^^");
    if (at == std::string_view::npos) break;
    out.append(field.substr(0, at)).append("\r\n");
    field.remove_prefix(at + 2);
  }
  out.append(field);
  return out;
}

using Fields = std::vector<std::string_view>;

bool ParseBook(const Fields& f) {
  if (f.size() < 5) return false;
  auto id = core::ParseInt(f[0]), lexicon = core::ParseInt(f[3]), ver = core::ParseInt(f[4]);
  if (!id || !lexicon || !ver) return false;
  auto b = std::make_unique<BookInfo>();
  b->BookId = *id;
  b->BookName = f[1];
  b->Intro = f[2];
  b->LexiconId = *lexicon;
  b->BookVer = *ver;
  Global::BookList.push_back(std::move(b));
  return true;
}

bool ParseLesson(const Fields& f) {
  if (f.size() < 5) return false;
  auto id = core::ParseInt(f[0]), book = core::ParseInt(f[1]), number = core::ParseInt(f[2]);
  if (!id || !book || !number) return false;
  auto l = std::make_unique<LessonInfo>();
  l->LessonId = *id;
  l->BookId = *book;
  l->LessonNumber = *number;
  l->LessonName = f[3];
  // Ids are read up to the first element that is not an integer (e.g. after a trailing ",").
  std::string_view ids = f[4];
  l->QuestionList.reserve(static_cast<std::size_t>(std::count(ids.begin(), ids.end(), ',')) + 1);
  for (;;) {
    const auto comma = ids.find(',');
    auto q = core::ParseInt(ids.substr(0, comma));
    if (!q) break;
    l->QuestionList.emplace_back(*q);
    if (comma == std::string_view::npos) break;
    ids.remove_prefix(comma + 1);
  }
  Global::LessonList.push_back(std::move(l));
  return true;
}

bool ParseQuestion(const Fields& f) {
  if (f.size() < 9) return false;
  auto id = core::ParseInt(f[0]), type = core::ParseInt(f[1]), lexicon = core::ParseInt(f[8]);
  if (!id || !type || !lexicon) return false;
  auto q = std::make_unique<QuestionInfo>();
  q->QuestionId = *id;
  q->QuestionType = *type;
  q->Content = WithLineBreaks(f[2]);
  q->ChoiceA = f[3];
  q->ChoiceB = f[4];
  q->ChoiceC = f[5];
  q->ChoiceD = f[6];
  q->Explain = f[7];
  q->LexiconId = *lexicon;
  Global::QuestionList.push_back(std::move(q));
  return true;
}

bool ParsePoint(const Fields& f) {
  if (f.size() < 3) return false;
  auto sub = core::ParseInt(f[0]), cls = core::ParseInt(f[1]);
  if (!sub || !cls) return false;
  auto k = std::make_unique<KnowledgeInfo>();
  k->SubId = *sub;
  k->ClassId = *cls;
  k->Content = WithLineBreaks(f[2]);
  Global::KnowledgeList.push_back(std::move(k));
  return true;
}

std::uint64_t PointKey(int sub, int cls) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(sub)) << 32) |
         static_cast<std::uint32_t>(cls);
}

// Entries of a list grouped by key, each group in list order, without one allocation per
// group: `head` gives a group's first index, `next` chains the rest (-1 ends a chain).
class ChainIndex {
 public:
  explicit ChainIndex(const std::vector<std::uint64_t>& keys) : next_(keys.size(), -1) {
    if (keys.empty()) return;
    const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
    // Question ids are usually dense: a plain table then beats hashing.
    if (*hi - *lo <= 4 * keys.size() + 1024) {
      base_ = *lo;
      dense_.assign(static_cast<std::size_t>(*hi - *lo + 1), -1);
    } else {
      sparse_.reserve(keys.size());
    }
    for (std::size_t i = keys.size(); i-- > 0;) {
      int& head = Slot(keys[i]);
      next_[i] = head;
      head = static_cast<int>(i);
    }
  }
  int First(std::uint64_t key) const {
    if (!dense_.empty()) return key < base_ || key - base_ >= dense_.size() ? -1 : dense_[key - base_];
    auto it = sparse_.find(key);
    return it == sparse_.end() ? -1 : it->second;
  }
  int Next(int i) const { return next_[static_cast<std::size_t>(i)]; }

 private:
  int& Slot(std::uint64_t key) {
    if (!dense_.empty()) return dense_[key - base_];
    return sparse_.try_emplace(key, -1).first->second;
  }
  std::uint64_t base_ = 0;
  std::vector<int> dense_;
  std::unordered_map<std::uint64_t, int> sparse_;
  std::vector<int> next_;
};

// Calls `f` for each line of `text` ending at "\r\n" (or at the end), skipping empty lines, as
// common::SplitLines has them, without a list of them.
template <class F>
void ForEachLine(std::string_view text, F&& f) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* q = p;
    for (;;) {
      q = static_cast<const char*>(std::memchr(q, '\r', static_cast<std::size_t>(end - q)));
      if (!q || (q + 1 < end && q[1] == '\n')) break;
      ++q;
    }
    const char* e = q ? q : end;
    if (e > p) f(std::string_view(p, static_cast<std::size_t>(e - p)));
    p = q ? q + 2 : end;
  }
}

std::size_t CountLines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Splits at every "#" into `out` (reused from line to line to spare allocations).
void SplitInto(std::string_view line, Fields& out) {
  out.clear();
  std::size_t start = 0;
  for (;;) {
    auto at = line.find('#', start);
    if (at == std::string_view::npos) {
      out.push_back(line.substr(start));
      return;
    }
    out.push_back(line.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace

const std::array<FileInfo, 5>& All() { return kFiles; }

const FileInfo& Info(Kind kind) {
  for (const auto& f : kFiles)
    if (f.kind == kind) return f;
  return kFiles[0];
}

ParseResult ParseDecoded(Kind kind, std::string_view text) {
  ParseResult r;
  r.decoded = true;
  Fields f;
  if (kind == Kind::Link) {
    // Same result as scanning both lists for every line: file-line order, then list order.
    const auto& qs = Global::QuestionList;
    const auto& ks = Global::KnowledgeList;
    std::vector<std::uint64_t> keys(qs.size());
    for (std::size_t i = 0; i < qs.size(); ++i) keys[i] = static_cast<std::uint32_t>(qs[i]->QuestionId);
    const ChainIndex byQuestion(keys);
    keys.resize(ks.size());
    for (std::size_t i = 0; i < ks.size(); ++i) keys[i] = PointKey(ks[i]->SubId, ks[i]->ClassId);
    const ChainIndex byPoint(keys);
    // First the matches of every line, so that each PointList grows only once.
    std::vector<std::pair<int, int>> matches;  // (first question, first point) per line
    matches.reserve(CountLines(text));
    std::vector<std::uint32_t> growth(qs.size(), 0);
    ForEachLine(text, [&](std::string_view line) {
      SplitInto(line, f);
      std::optional<int> sub, cls, qid;
      if (f.size() >= 3) sub = core::ParseInt(f[0]), cls = core::ParseInt(f[1]), qid = core::ParseInt(f[2]);
      if (!sub || !cls || !qid) {
        ++r.skipped;
        return;
      }
      ++r.records;
      const int p = byPoint.First(PointKey(*sub, *cls));
      if (p < 0) return;
      const int q = byQuestion.First(static_cast<std::uint32_t>(*qid));
      if (q < 0) return;
      matches.emplace_back(q, p);
      std::uint32_t points = 0;
      for (int k = p; k >= 0; k = byPoint.Next(k)) ++points;
      for (int i = q; i >= 0; i = byQuestion.Next(i)) growth[static_cast<std::size_t>(i)] += points;
    });
    for (auto [q, p] : matches) {
      for (int i = q; i >= 0; i = byQuestion.Next(i)) {
        auto& list = qs[static_cast<std::size_t>(i)]->PointList;
        if (auto& g = growth[static_cast<std::size_t>(i)]; g != 0) {
          list.reserve(list.size() + g);
          g = 0;
        }
        for (int k = p; k >= 0; k = byPoint.Next(k)) list.push_back(ks[static_cast<std::size_t>(k)].get());
      }
    }
    return r;
  }
  bool (*parse)(const Fields&) = kind == Kind::Book       ? ParseBook
                                 : kind == Kind::Lesson   ? ParseLesson
                                 : kind == Kind::Question ? ParseQuestion
                                                          : ParsePoint;
  const std::size_t lines = CountLines(text);
  if (kind == Kind::Question) Global::QuestionList.reserve(Global::QuestionList.size() + lines);
  if (kind == Kind::Lesson) Global::LessonList.reserve(Global::LessonList.size() + lines);
  if (kind == Kind::Point) Global::KnowledgeList.reserve(Global::KnowledgeList.size() + lines);
  ForEachLine(text, [&](std::string_view line) {
    SplitInto(line, f);
    if (parse(f))
      ++r.records;
    else
      ++r.skipped;
  });
  return r;
}

ParseResult ParseInto(Kind kind, std::string_view fileText) {
  auto text = common::DecodeDataFileText(fileText);
  if (!text) return {};
  return ParseDecoded(kind, text->view());
}

void ClearSignInLists() {
  Global::QuestionList.clear();
  Global::KnowledgeList.clear();
}

SignInLoad LoadSignInFiles(std::string_view questionFile, std::string_view pointFile,
                           std::string_view linkFile) {
  ClearSignInLists();
  SignInLoad out;
  out.question = ParseInto(Kind::Question, questionFile);
  out.point = ParseInto(Kind::Point, pointFile);
  out.link = ParseInto(Kind::Link, linkFile);
  return out;
}

std::optional<std::int64_t> CopyTime(const platform::Files& files, const std::string& name) {
  if (!files.Exists(name)) return std::nullopt;
  return files.ModifiedTime(name);
}

bool IsOlder(const platform::Files& files, const std::string& name, std::int64_t serverTime) {
  auto t = CopyTime(files, name);
  return t && *t < serverTime;
}

std::string TimeStamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  const auto sinceEpoch = duration_cast<nanoseconds>(now.time_since_epoch()).count();
  const std::int64_t fraction = (sinceEpoch % 1000000000) / 100;  // 100-ns ticks
  // 62135596800 s lie between 0001-01-01 and 1970-01-01.
  const std::int64_t ticks =
      (static_cast<std::int64_t>(secs) + local.tm_gmtoff + 62135596800LL) * 10000000LL + fraction;
  const std::string digits = std::to_string(ticks);
  if (digits.size() <= 11) return digits;
  return digits.substr(0, 11) + "." + digits.substr(11);
}

}  // namespace DataFiles
