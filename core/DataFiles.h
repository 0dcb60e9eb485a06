#pragma once
// The five course data files: their names, status messages and parsers. The login controller
// owns the refresh decision and the downloads; these functions do the file-level work.
//
// Typical use for one file (see Login):
//   if (!files.Exists(name) || NeedDown)    ShowMsg(info.missingMessage) … download
//   else if (DataFiles::IsOlder(files, name, serverTime)) ShowMsg(info.updateMessage) … download
//   auto r = DataFiles::ParseInto(kind, text);   // appends to the Global list
//   if (!r.decoded) … the copy is damaged: download it again
//   if (r.skipped) Global::Log(… r.skipped …);
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Codec.h"
#include "platform/Services.h"

namespace DataFiles {

enum class Kind { Lesson, Book, Question, Point, Link };

struct FileInfo {
  Kind kind;
  const char* name;            // "g_lesson.dat" …, in the data folder and under DataServer
  const char* missingMessage;  // shown when the lesson copy was missing (first start)
  const char* updateMessage;   // shown when the copy is older than the server's data
  const char* fills;           // the Global list it fills, for logs
};

// In load order: lesson, book (at the version check), question, point, link (after sign-in).
const std::array<FileInfo, 5>& All();
const FileInfo& Info(Kind kind);

struct ParseResult {
  bool decoded = false;  // false: not Base64 of a zlib stream; nothing was appended
  int records = 0;       // lines applied (records appended, or link lines for the link file)
  int skipped = 0;       // lines lacking fields or with a non-integer where one is needed
};

// Decodes a data file's text and appends its records, in file order, to the Global list of
// `kind`. The link file needs the questions and points already loaded.
ParseResult ParseInto(Kind kind, std::string_view fileText);
// The same for text that is already decoded (tests, tools).
ParseResult ParseDecoded(Kind kind, std::string_view text);
// The same for decoded text in a buffer of its own, which the records then view in place.
ParseResult ParseText(Kind kind, common::TextBuffer text);
// Where the processor has AVX2 the text is read by a wider reader; tests turn it off to
// check the other against it.
void UseGenericParserForTest(bool on);

// Before the sign-in files are loaded again: empties Global::QuestionList and Global::KnowledgeList (and so
// every question's PointList). Lessons keep only question ids, so they stay valid.
void ClearSignInLists();

struct SignInLoad {
  ParseResult question, point, link;
};
// Loads the three sign-in files into emptied lists (so a second sign-in in the same process
// does not duplicate them).
SignInLoad LoadSignInFiles(std::string_view questionFile, std::string_view pointFile,
                           std::string_view linkFile);

// The copy's age: its modification time in whole seconds since 1970-01-01 UTC; empty when
// there is no copy.
std::optional<std::int64_t> CopyTime(const platform::Files& files, const std::string& name);
// True when the copy exists and is older than the server's update time (equal is current).
bool IsOlder(const platform::Files& files, const std::string& name, std::int64_t serverTime);

// The log time stamp: local time as 100-ns ticks since the start of year 1, with a "." after
// the eleventh digit (seconds with seven decimals).
std::string TimeStamp();

}  // namespace DataFiles
