/*
 * Turns a knowledge point's two numeric ids into headings, a fixed-width key and an indented
 * outline. GetPointName looks up the top heading and one for each further non-zero level,
 * OutlineText joins them with GetSep, and ReplaceSpace runs last, so the indents become fillers
 * too and survive in a label.
 */
#include <cstdio>

#include "core/Global.h"

namespace {

// A white letter: reads as a blank on the white panels, and a label neither collapses nor
// breaks a line at it.
constexpr const char* kFiller = "<color='#FFFFFF'>a</color>";

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Splits an id into two-digit levels: 10203 gives 1, 2, 3.
std::vector<int> Levels(int n) { return {n / 10000, (n % 10000) / 100, n % 100}; }

}  // namespace

std::vector<int> KnowledgeInfo::GetSub() const { return Levels(SubId); }
std::vector<int> KnowledgeInfo::GetClass() const { return Levels(ClassId); }

// For SubId 10203 and ClassId 20100 the headings are those of 10000, 10200 (prefixed 2), 10203
// (2.3), class 20000 (2.3.2) and class 20100, which gets no number. The first is pushed
// unconditionally, so OutlineText can read e[0].
std::vector<std::string> KnowledgeInfo::GetPointName() const {
  const auto s = GetSub();
  const auto c = GetClass();
  const int S = SubId;
  const std::string F = kFiller;
  auto num = [](int v) { return std::to_string(v); };
  std::vector<std::string> out;
  out.push_back(Global::GetPointContent(s[0] * 10000, 0));
  if (s[1] != 0) out.push_back(num(s[1]) + F + Global::GetPointContent(s[0] * 10000 + s[1] * 100, 0));
  if (s[2] != 0) out.push_back(num(s[1]) + "." + num(s[2]) + F + Global::GetPointContent(S, 0));
  if (c[0] != 0)
    out.push_back(num(s[1]) + "." + num(s[2]) + "." + num(c[0]) + F +
                  Global::GetPointContent(S, c[0] * 10000));
  if (c[1] != 0) out.push_back(Global::GetPointContent(S, c[0] * 10000 + c[1] * 100));
  if (c[2] != 0) out.push_back(Global::GetPointContent(S, ClassId));
  return out;
}

std::string KnowledgeInfo::PointKey() const {
  // Zero padding gives 11 characters for ids of up to five and six digits: 10203 and 20100 give
  // 10203020100.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%05d%06d", SubId, ClassId);
  return buf;
}

std::string KnowledgeInfo::OutlineText() const {
  const auto e = GetPointName();
  const std::size_t k = e.size();
  std::string text = e[0];
  for (std::size_t i = 1; i < k; ++i) {
    text += Global::GetSep(static_cast<int>(i));
    // From four headings on, the deepest one is shown in grey-blue.
    if (i == k - 1 && k >= 4)
      text += "<color=\"#9098B1\">" + e[i] + "</color> ";
    else
      text += e[i];
  }
  return Global::ReplaceSpace(text);
}

bool Global::IsLetter(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!IsAsciiLetter(c)) return false;
  return true;
}

std::string Global::ReplaceSpace(const std::string& text) {
  // Byte-wise is enough: ASCII letters and the space never occur inside a multi-byte character.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch != ' ') {
      out += ch;
      continue;
    }
    // Tests the source text, not out: a single space between letters stays, while two in a row
    // both become fillers.
    const bool between = i > 0 && i + 1 < text.size() && IsAsciiLetter(text[i - 1]) &&
                         IsAsciiLetter(text[i + 1]);
    out += between ? std::string(" ") : std::string(kFiller);
  }
  return out;
}

std::string Global::GetSep(int num) {
  return "\n\n" + std::string(num > 0 ? static_cast<std::size_t>(num) : 0, ' ');
}
