#include "core/DataFiles.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// --- lines and fields -------------------------------------------------------------------
//
// A data file is read in place: the records' texts are views of the decoded bytes, each
// ended by writing a NUL over the "#" (or the "\r" of the "\r\n") after it, and "^^" in a
// content field becomes "\r\n" where it stands. The separators are found 64 bytes at a time.

// Bit i set in `hash`, `cr`, `lf` or `caret` when p[i] is '#', '\r', '\n' or '^'.
struct Separators {
  std::uint64_t hash = 0, cr = 0, lf = 0, caret = 0;
};

// The separators of the `n` (at most 64) bytes at `p`; '^' only when asked for.
Separators FindSeparators(const char* p, std::size_t n, bool carets) {
  if (n < 64) {
    char tail[64] = {};
    std::memcpy(tail, p, n);
    return FindSeparators(tail, 64, carets);
  }
  Separators s;
#if defined(__SSE2__)
  const __m128i hash = _mm_set1_epi8('#'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'),
                caret = _mm_set1_epi8('^');
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    auto bits = [&](__m128i c) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))))
             << (16 * k);
    };
    s.hash |= bits(hash);
    s.cr |= bits(cr);
    s.lf |= bits(lf);
    if (carets) s.caret |= bits(caret);
  }
#else
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == '#') s.hash |= bit;
    else if (p[i] == '\r') s.cr |= bit;
    else if (p[i] == '\n') s.lf |= bit;
    else if (carets && p[i] == '^') s.caret |= bit;
  }
#endif
  return s;
}

// The bits from `from` up to (not including) `to`, both at most 64.
inline std::uint64_t BitRange(unsigned from, unsigned to) {
  const std::uint64_t below = to >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return from >= 64 ? 0 : below & ~((std::uint64_t{1} << from) - 1);
}

// The fields of one line: [begin[i], end[i]) for i < count; at most N are cut, the rest of
// the line is let be.
template <int N>
struct Line {
  int count = 0;
  char* begin[N];
  char* end[N];
  std::string_view View(int i) const { return {begin[i], static_cast<std::size_t>(end[i] - begin[i])}; }
  // Ends field i's text with a NUL in place of its separator.
  RecordText Text(int i) const {
    *end[i] = '\0';
    return RecordText(begin[i]);
  }
  // Turns each "^^" of field i into "\r\n".
  void LineBreaks(int i) const {
    if (i < 0 || i >= count) return;
    for (char* p = begin[i]; p + 1 < end[i]; ++p)
      if (p[0] == '^' && p[1] == '^') p[0] = '\r', p[1] = '\n', ++p;
  }
};

// Calls `onLine` for each non-empty line of [text, stop): lines end at "\r\n" (a lone "\r" or
// "\n" does not end one). `stop` is a line's start or the end of the text, where a NUL
// follows. "^^" in field `caretField` (-1: none) is turned into "\r\n".
template <int N, class OnLine>
void ForEachLine(char* const text, char* const stop, int caretField, OnLine&& onLine) {
  Line<N> line;
  char* lineStart = text;
  line.begin[0] = text;
  bool carets = false;  // a '^' in the line so far
  auto endLine = [&](char* at) {
    if (at > lineStart) {
      if (line.count < N) line.end[line.count++] = at;
      if (carets) line.LineBreaks(caretField);
      onLine(line);
    }
    lineStart = at + 2;
    line.count = 0;
    line.begin[0] = lineStart;
    carets = false;
  };
  const std::size_t n = static_cast<std::size_t>(stop - text);
  for (std::size_t base = 0; base < n; base += 64) {
    const Separators sep = FindSeparators(text + base, std::min<std::size_t>(64, n - base), caretField >= 0);
    std::uint64_t ends = sep.cr & (sep.lf >> 1);
    if ((sep.cr >> 63) != 0 && base + 64 < n && text[base + 64] == '\n') ends |= std::uint64_t{1} << 63;
    // The stretches between line ends: their '#'s cut the line's fields.
    unsigned from = 0;
    for (;;) {
      const unsigned to = ends ? static_cast<unsigned>(__builtin_ctzll(ends)) : 64;
      const std::uint64_t stretch = BitRange(from, to);
      for (std::uint64_t h = sep.hash & stretch; h != 0 && line.count < N; h &= h - 1) {
        char* const p = text + base + static_cast<unsigned>(__builtin_ctzll(h));
        line.end[line.count] = p;
        if (++line.count < N) line.begin[line.count] = p + 1;
      }
      carets = carets || (sep.caret & stretch) != 0;
      if (!ends) break;
      endLine(text + base + to);
      ends &= ends - 1;
      from = to + 2;
    }
  }
  if (lineStart < stop) endLine(stop);
}

// Up to eight plain digits at `p`, read as one word (a TextBuffer has room after its end for
// the load): their count, 0 when `p` does not start with a digit, and their value in `value`.
inline unsigned PlainDigits(const char* p, std::uint32_t& value) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native != std::endian::little) x = __builtin_bswap64(x);
  const std::uint64_t d = x - 0x3030303030303030ull;
  // A byte that is not a digit gets its top bit set (a borrow only reaches bytes after it).
  const std::uint64_t bad = (d | (d + 0x7676767676767676ull)) & 0x8080808080808080ull;
  const unsigned count = bad ? static_cast<unsigned>(__builtin_ctzll(bad)) / 8 : 8;
  if (count == 0) return 0;
  std::uint64_t v = (d & (~std::uint64_t{0} >> (64 - 8 * count))) << (8 * (8 - count));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;              // pairs of digits
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;             // fours
  value = static_cast<std::uint32_t>(v * 10000 + (v >> 32));  // eight
  return count;
}

// An integer field: decimal with an optional sign and white space around it.
inline bool ReadInt(std::string_view f, int& out) {
  std::uint32_t v;
  if (f.size() - 1 < 8 && PlainDigits(f.data(), v) == f.size()) {  // the usual case
    out = static_cast<int>(v);
    return true;
  }
  auto parsed = core::ParseInt(f);
  if (!parsed) return false;
  out = *parsed;
  return true;
}

// The question ids of a lesson line, up to the first element that is not an integer.
void ReadQuestionIds(std::string_view ids, std::vector<TinyQuestionInfo>& out) {
  out.reserve(static_cast<std::size_t>(std::count(ids.begin(), ids.end(), ',')) + 1);
  const char* p = ids.data();
  const char* const end = p + ids.size();
  for (;;) {
    // Mostly plain digits up to a "," or the end.
    std::uint32_t v = 0;
    const unsigned n = p < end ? PlainDigits(p, v) : 0;
    if (n > 0 && (p + n == end || p[n] == ',')) {
      out.emplace_back(static_cast<int>(v));
      p += n;
    } else {
      auto* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
      const char* const e = comma ? comma : end;
      int q = 0;
      if (!ReadInt(std::string_view(p, static_cast<std::size_t>(e - p)), q)) return;
      out.emplace_back(q);
      p = e;
    }
    if (p == end) return;
    ++p;
  }
}

// Appends a record to `list` for each line that `read(line, list)` accepts, in file order.
template <int N, class T, class Read>
void ParseRecords(common::TextBuffer& text, int caretField, RecordList<T>& list, ParseResult& r, Read read) {
  ForEachLine<N>(text.data(), text.data() + text.size(), caretField, [&](const Line<N>& f) {
    if (read(f, list))
      ++r.records;
    else
      ++r.skipped;
  });
}

void ParseBooks(common::TextBuffer& text, ParseResult& r) {
  ParseRecords<5>(text, -1, Global::BookList, r, [](const Line<5>& f, RecordList<BookInfo>& out) {
    int id, lexicon, ver;
    if (f.count < 5 || !ReadInt(f.View(0), id) || !ReadInt(f.View(3), lexicon) || !ReadInt(f.View(4), ver))
      return false;
    BookInfo& b = out.Emplace();
    b.BookId = id;
    b.BookName = f.View(1);
    b.Intro = f.View(2);
    b.LexiconId = lexicon;
    b.BookVer = ver;
    return true;
  });
}

void ParseLessons(common::TextBuffer& text, ParseResult& r) {
  ParseRecords<5>(text, -1, Global::LessonList, r, [](const Line<5>& f, RecordList<LessonInfo>& out) {
    int id, book, number;
    if (f.count < 5 || !ReadInt(f.View(0), id) || !ReadInt(f.View(1), book) || !ReadInt(f.View(2), number))
      return false;
    LessonInfo& l = out.Emplace();
    l.LessonId = id;
    l.BookId = book;
    l.LessonNumber = number;
    l.LessonName = f.View(3);
    ReadQuestionIds(f.View(4), l.QuestionList);
    return true;
  });
}

void ParseQuestions(common::TextBuffer& text, ParseResult& r) {
  ParseRecords<9>(text, 2, Global::QuestionList, r, [](const Line<9>& f, RecordList<QuestionInfo>& out) {
    QuestionInfo q;
    if (f.count < 9 || !ReadInt(f.View(0), q.QuestionId) || !ReadInt(f.View(1), q.QuestionType) ||
        !ReadInt(f.View(8), q.LexiconId))
      return false;
    q.Content = f.Text(2);
    q.ChoiceA = f.Text(3);
    q.ChoiceB = f.Text(4);
    q.ChoiceC = f.Text(5);
    q.ChoiceD = f.Text(6);
    q.Explain = f.Text(7);
    out.Emplace(q);
    return true;
  });
  Global::QuestionList.Store().Adopt(std::move(text));
}

void ParsePoints(common::TextBuffer& text, ParseResult& r) {
  ParseRecords<3>(text, 2, Global::KnowledgeList, r, [](const Line<3>& f, RecordList<KnowledgeInfo>& out) {
    KnowledgeInfo k;
    if (f.count < 3 || !ReadInt(f.View(0), k.SubId) || !ReadInt(f.View(1), k.ClassId)) return false;
    k.Content = f.Text(2);
    out.Emplace(k);
    return true;
  });
  Global::KnowledgeList.Store().Adopt(std::move(text));
}

std::uint64_t PointKey(int sub, int cls) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(sub)) << 32) |
         static_cast<std::uint32_t>(cls);
}

// Entries of a list grouped by key, each group in list order, without one allocation per
// group: First gives a group's first index, Next chains the rest (-1 ends a chain). Keys sit
// in an open-addressed table of twice their number.
class ChainIndex {
 public:
  explicit ChainIndex(const std::vector<std::uint64_t>& keys) : next_(keys.size(), -1) {
    std::size_t capacity = 16;
    while (capacity < 2 * keys.size()) capacity *= 2;
    mask_ = capacity - 1;
    shift_ = 64 - __builtin_ctzll(capacity);
    slots_.assign(capacity, Slot{0, -1});
    for (std::size_t i = keys.size(); i-- > 0;) {
      Slot& s = slots_[Find(keys[i])];
      s.key = keys[i];
      next_[i] = s.head;
      s.head = static_cast<int>(i);
    }
  }
  int First(std::uint64_t key) const { return slots_[Find(key)].head; }
  int Next(int i) const { return next_[static_cast<std::size_t>(i)]; }

 private:
  struct Slot {
    std::uint64_t key;
    int head;  // -1: free
  };
  // The key's slot, or the free one where it would go.
  std::size_t Find(std::uint64_t key) const {
    for (std::size_t i = (key * 0x9E3779B97F4A7C15ull) >> shift_;; i = (i + 1) & mask_)
      if (slots_[i].head < 0 || slots_[i].key == key) return i;
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 0;
  std::vector<int> next_;
};

// The link lines' matches: a question id and the first of the points a line names, in file
// order. Room for one per line is reserved; only what is written costs memory.
struct Match {
  int question, point;
};

void PointsOf(const Match& m, const ChainIndex& byPoint, const std::vector<KnowledgeInfo*>& ks,
              KnowledgeInfo**& out) {
  for (int k = m.point; k >= 0; k = byPoint.Next(k)) *out++ = ks[static_cast<std::size_t>(k)];
}

// The usual case, in one pass over the questions: their ids increase and the matches follow
// them, so each question's matches come together. Returns false, with every point list as it
// was, when the ids do not increase after all.
bool LinkInOrder(const std::vector<Match>& matches, std::size_t added, const ChainIndex& byPoint,
                 const std::vector<KnowledgeInfo*>& ks) {
  auto& questions = Global::QuestionList;
  KnowledgeInfo** const slots = questions.Store().Allocate<KnowledgeInfo*>(added);
  KnowledgeInfo** out = slots;
  std::vector<std::pair<QuestionInfo*, PointRefs>> before;  // lists that had entries already
  std::size_t m = 0;
  const QuestionInfo* previous = nullptr;
  for (QuestionInfo& q : questions) {
    if (previous && q.QuestionId <= previous->QuestionId) {
      for (QuestionInfo& undo : questions) {
        if (&undo == &q) break;
        if (undo.PointList.begin() >= slots && undo.PointList.begin() < slots + added) undo.PointList = {};
      }
      for (auto& [question, list] : before) question->PointList = list;
      return false;
    }
    previous = &q;
    while (m < matches.size() && matches[m].question < q.QuestionId) ++m;  // no such question
    if (m == matches.size() || matches[m].question != q.QuestionId) continue;
    std::size_t first = m;
    while (m < matches.size() && matches[m].question == q.QuestionId) ++m;
    if (q.PointList.empty()) {
      KnowledgeInfo** const begin = out;
      for (std::size_t i = first; i < m; ++i) PointsOf(matches[i], byPoint, ks, out);
      q.PointList = PointRefs(begin, static_cast<std::size_t>(out - begin));
      continue;
    }
    // A list with entries (the link file read twice): its old entries, then the new ones.
    std::size_t count = q.PointList.size();
    for (std::size_t i = first; i < m; ++i)
      for (int k = matches[i].point; k >= 0; k = byPoint.Next(k)) ++count;
    KnowledgeInfo** own = questions.Store().Allocate<KnowledgeInfo*>(count);
    KnowledgeInfo** const begin = own;
    before.emplace_back(&q, q.PointList);
    own = std::copy(q.PointList.begin(), q.PointList.end(), own);
    for (std::size_t i = first; i < m; ++i) PointsOf(matches[i], byPoint, ks, own);
    q.PointList = PointRefs(begin, count);
  }
  return true;
}

// Any order, and questions that share an id: count what each list gains, then write.
void LinkAnyOrder(const std::vector<Match>& matches, const ChainIndex& byPoint, const std::vector<KnowledgeInfo*>& ks) {
  auto& questions = Global::QuestionList;
  std::vector<QuestionInfo*> qs;
  std::vector<std::uint64_t> keys;
  qs.reserve(questions.size());
  keys.reserve(questions.size());
  for (auto& q : questions) qs.push_back(&q), keys.push_back(static_cast<std::uint32_t>(q.QuestionId));
  const ChainIndex byQuestion(keys);
  keys = {};
  std::vector<std::uint32_t> growth(qs.size(), 0);
  for (const Match& m : matches) {
    const int first = byQuestion.First(static_cast<std::uint32_t>(m.question));
    if (first < 0) continue;
    std::uint32_t points = 0;
    for (int k = m.point; k >= 0; k = byPoint.Next(k)) ++points;
    for (int i = first; i >= 0; i = byQuestion.Next(i)) growth[static_cast<std::size_t>(i)] += points;
  }
  std::size_t total = 0;
  for (std::size_t i = 0; i < qs.size(); ++i)
    if (growth[i] != 0) total += qs[i]->PointList.size() + growth[i];
  if (total == 0) return;
  KnowledgeInfo** const slots = questions.Store().Allocate<KnowledgeInfo*>(total);
  // Each growing list gets its room, old entries first; `growth` becomes where its next
  // entry goes.
  std::uint32_t used = 0;
  for (std::size_t i = 0; i < qs.size(); ++i) {
    if (growth[i] == 0) continue;
    const PointRefs old = qs[i]->PointList;
    std::copy(old.begin(), old.end(), slots + used);
    qs[i]->PointList = PointRefs(slots + used, old.size() + growth[i]);
    const std::uint32_t room = static_cast<std::uint32_t>(old.size()) + growth[i];
    growth[i] = used + static_cast<std::uint32_t>(old.size());
    used += room;
  }
  for (const Match& m : matches) {
    for (int i = byQuestion.First(static_cast<std::uint32_t>(m.question)); i >= 0; i = byQuestion.Next(i)) {
      KnowledgeInfo** out = slots + growth[static_cast<std::size_t>(i)];
      PointsOf(m, byPoint, ks, out);
      growth[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(out - slots);
    }
  }
}

// Same result as scanning both lists for every line: file-line order, then list order. The
// point lists that grow are written anew, old entries first, into arrays kept by the question
// list.
void ApplyLinks(common::TextBuffer& text, ParseResult& r) {
  std::vector<KnowledgeInfo*> ks;
  std::vector<std::uint64_t> keys;
  ks.reserve(Global::KnowledgeList.size());
  keys.reserve(Global::KnowledgeList.size());
  for (auto& k : Global::KnowledgeList) ks.push_back(&k), keys.push_back(PointKey(k.SubId, k.ClassId));
  const ChainIndex byPoint(keys);
  keys = {};

  std::vector<Match> matches;
  matches.reserve(text.size() / 6 + 1);  // the shortest line: "0#0#0\r\n"
  bool inOrder = true;     // question ids never going down
  std::size_t added = 0;   // point references, when each question is there once
  ForEachLine<3>(text.data(), text.data() + text.size(), -1, [&](const Line<3>& f) {
    int sub, cls, qid;
    if (f.count < 3 || !ReadInt(f.View(0), sub) || !ReadInt(f.View(1), cls) || !ReadInt(f.View(2), qid)) {
      ++r.skipped;
      return;
    }
    ++r.records;
    const int p = byPoint.First(PointKey(sub, cls));
    if (p < 0) return;
    if (!matches.empty() && qid < matches.back().question) inOrder = false;
    matches.push_back({qid, p});
    for (int k = p; k >= 0; k = byPoint.Next(k)) ++added;
  });
  text = {};  // the link lines are not kept
  if (matches.empty()) return;
  if (inOrder && LinkInOrder(matches, added, byPoint, ks)) return;
  LinkAnyOrder(matches, byPoint, ks);
}

ParseResult ParseText(Kind kind, common::TextBuffer text) {
  ParseResult r;
  r.decoded = true;
  switch (kind) {
    case Kind::Book: ParseBooks(text, r); break;
    case Kind::Lesson: ParseLessons(text, r); break;
    case Kind::Question: ParseQuestions(text, r); break;
    case Kind::Point: ParsePoints(text, r); break;
    case Kind::Link: ApplyLinks(text, r); break;
  }
  return r;
}

}  // namespace

const std::array<FileInfo, 5>& All() { return kFiles; }

const FileInfo& Info(Kind kind) {
  for (const auto& f : kFiles)
    if (f.kind == kind) return f;
  return kFiles[0];
}

ParseResult ParseDecoded(Kind kind, std::string_view text) {
  common::TextBuffer copy(text.size());
  if (!text.empty()) std::memcpy(copy.data(), text.data(), text.size());
  copy.Finish(text.size());
  return ParseText(kind, std::move(copy));
}

ParseResult ParseInto(Kind kind, std::string_view fileText) {
  auto text = common::DecodeDataFileText(fileText);
  if (!text) return {};
  return ParseText(kind, std::move(*text));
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
