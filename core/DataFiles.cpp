/*
 * Turns the text of a course data file into records in the Global lists. ParseInto decodes the
 * text and hands it to ParseText, which moves the buffer into one of two readers built from the
 * same include, chosen by what the processor supports. LoadSignInFiles runs this for three files
 * in a fixed order. The rest tells how old a stored copy is and makes the log time stamp.
 */
#include "core/DataFiles.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <tuple>

// The wide readers are made with GCC's target pragma, on x86 only.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
#define GRAMMAR_WIDE_PARSER 1
#include <immintrin.h>
#else
#define GRAMMAR_WIDE_PARSER 0
#endif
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

// The readers, for any processor and, where the compiler can make it, for AVX2.
#define GRAMMAR_PARSE_WIDE 0
#define GRAMMAR_PARSE_FN
namespace generic {
#include "core/DataFilesParse.inc"
}  // namespace generic
#undef GRAMMAR_PARSE_WIDE
#undef GRAMMAR_PARSE_FN

#if GRAMMAR_WIDE_PARSER
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")
#define GRAMMAR_PARSE_WIDE 1
#define GRAMMAR_PARSE_FN __attribute__((target("avx2,bmi,bmi2")))
namespace wide {
#include "core/DataFilesParse.inc"
}  // namespace wide
#undef GRAMMAR_PARSE_WIDE
#undef GRAMMAR_PARSE_FN
#pragma GCC pop_options
#endif

bool forceGeneric = false;

bool UseWide() {
#if GRAMMAR_WIDE_PARSER
  // The processor is asked once, on the first call. All three features must be present, because
  // the wide copy is compiled for all of them.
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                          __builtin_cpu_supports("bmi2");
  // The test switch is read on each call, so it also works after the processor check has been
  // stored.
  return has && !forceGeneric;
#else
  return false;
#endif
}

}  // namespace

ParseResult ParseText(Kind kind, common::TextBuffer text) {
#if GRAMMAR_WIDE_PARSER
  if (UseWide()) return wide::ParseAll(kind, std::move(text));
#endif
  return generic::ParseAll(kind, std::move(text));
}

void UseGenericParserForTest(bool on) { forceGeneric = on; }

const std::array<FileInfo, 5>& All() { return kFiles; }

const FileInfo& Info(Kind kind) {
  for (const auto& f : kFiles)
    if (f.kind == kind) return f;
  // A kind without an entry gets the lesson file's entry, so the returned reference is valid in
  // every case.
  return kFiles[0];
}

ParseResult ParseDecoded(Kind kind, std::string_view text) {
  // The records view the text in place, so they need a buffer of their own and not the caller's
  // view, which may end sooner.
  common::TextBuffer copy(text.size(), text.size());
  if (!text.empty()) std::memcpy(copy.data(), text.data(), text.size());
  copy.Finish(text.size());
  return ParseText(kind, std::move(copy));
}

ParseResult ParseInto(Kind kind, std::string_view fileText) {
  auto text = common::DecodeDataFileText(fileText);
  // The default result has decoded false and zero counts, which tells the caller that the copy is
  // damaged.
  if (!text) return {};
  return ParseText(kind, std::move(*text));
}

void ClearSignInLists() {
  Global::QuestionList.clear();
  Global::KnowledgeList.clear();
}

SignInLoad LoadSignInFiles(std::string_view questionFile, std::string_view pointFile,
                           std::string_view linkFile) {
  // Emptying comes first, since parsing appends. The link file comes last because it joins
  // questions and points that must already be loaded.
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
  // A missing copy gives false, so callers must test for existence separately.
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
  // With a zero offset, 1970-01-01 00:00:00 gives 621355968000000000, which is returned as
  // "62135596800.0000000".
  const std::string digits = std::to_string(ticks);
  if (digits.size() <= 11) return digits;
  return digits.substr(0, 11) + "." + digits.substr(11);
}

}  // namespace DataFiles
