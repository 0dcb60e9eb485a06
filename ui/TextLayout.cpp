/*
 * Turns a label's tagged UTF-8 text into placed characters, quads and lines. ParseRichText decodes
 * the text and separates the colour tags from what is drawn; LayoutText then measures each visible
 * character, chooses the line starts and places the lines in the rectangle. LayoutTextToFit
 * repeats that layout at smaller sizes, and at last with shortened text, until the result fits.
 * Positions count code points of the visible text, not bytes, and y grows upwards.
 */
#include "ui/TextLayout.h"

#include <algorithm>

namespace ui {

// The share of a line's free width that goes to its left; the right-hand alignments fall to the
// default.
float HorizontalPivot(Align a) {
  switch (a) {
    case Align::UpperLeft: case Align::Left: case Align::LowerLeft: return 0;
    case Align::Upper: case Align::Center: case Align::Lower: return 0.5f;
    default: return 1;
  }
}

namespace {

// 0 top, 0.5 middle, 1 bottom.
float VerticalPivot(Align a) {
  switch (a) {
    case Align::UpperLeft: case Align::Upper: case Align::UpperRight: return 0;
    case Align::Left: case Align::Center: case Align::Right: return 0.5f;
    default: return 1;
  }
}

// Scripts written without spaces between words: a line may break before or after any of them.
bool BreaksAnywhere(char32_t c) {
  // Full-width punctuation lies in these ranges too, so a line may begin with a mark such as
  // U+FF0C here; LineFeedFixed and TextFit correct that afterwards.
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool IsBreak(const std::u32string& s, std::size_t i) {
  // A "\r\n" pair breaks once, at its "\n"; a "\r" on its own breaks too.
  return s[i] == U'\n' || (s[i] == U'\r' && (i + 1 >= s.size() || s[i + 1] != U'\n'));
}

// "<color='#RRGGBB'>" or with double quotes, starting at i; the tag's length, or 0.
std::size_t OpenTag(const std::u32string& s, std::size_t i, engine::Color& out) {
  static const std::u32string head = U"<color=";
  if (s.compare(i, head.size(), head) != 0) return 0;
  std::size_t p = i + head.size();
  if (p >= s.size() || (s[p] != U'\'' && s[p] != U'"')) return 0;
  char32_t quote = s[p];
  // The closing quote must be the same kind as the opening one and be followed at once by ">".
  std::size_t end = s.find(quote, p + 1);
  if (end == std::u32string::npos || end + 1 >= s.size() || s[end + 1] != U'>') return 0;
  std::string hex;
  for (std::size_t k = p + 1; k < end; ++k) {
    // Refused before the cast to char, which would otherwise cut a wide character down to some
    // other one.
    if (s[k] >= 0x80) return 0;
    hex += static_cast<char>(s[k]);
  }
  if (!engine::Color::Parse(hex, out)) return 0;
  // Counts the quote and the ">" as well: in "<color='#FF0000'>" the closing quote is at 15, so
  // the length is 17.
  return end + 2 - i;
}

}  // namespace

std::u32string ToU32(const std::string& utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t n = utf8.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    char32_t cp;
    int extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
    else { out.push_back(0xFFFD); ++i; continue; }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= n || (s[i + k] & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The smallest value each length may encode, so overlong forms are refused: C0 80 decodes to
    // 0, below 0x80.
    static const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so decoding picks up again at the next: E4 B8 followed by "A"
      // gives two U+FFFD and then "A".
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

std::string ToUtf8(const std::u32string& s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    // Surrogates and values past U+10FFFF have no UTF-8 form, so they are written as U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A tag's colour replaces the label's; its alpha is scaled by the label's, so a label that
// fades fades its coloured runs too.
void ParseRichText(const std::string& utf8, const engine::Color& base, bool rich,
                   std::u32string& visible, std::vector<engine::Color>& colors,
                   std::vector<int>* sourceIndex) {
  std::u32string s = ToU32(utf8);
  visible.clear();
  colors.clear();
  if (sourceIndex) sourceIndex->clear();
  visible.reserve(s.size());
  colors.reserve(s.size());
  // Open tags nest: the innermost colour applies, and a closing tag brings back the one around it.
  std::vector<engine::Color> stack;
  static const std::u32string close = U"</color>";
  for (std::size_t i = 0; i < s.size();) {
    if (rich && s[i] == U'<') {
      engine::Color c;
      if (std::size_t len = OpenTag(s, i, c)) {
        c.a *= base.a;
        stack.push_back(c);
        i += len;
        continue;
      }
      // A closing tag with nothing open is kept as visible text, as is an opening tag that OpenTag
      // refuses.
      if (!stack.empty() && s.compare(i, close.size(), close) == 0) {
        stack.pop_back();
        i += close.size();
        continue;
      }
    }
    visible.push_back(s[i]);
    colors.push_back(stack.empty() ? base : stack.back());
    // The index counts code points of the decoded text, tags included, so that TextFit can edit
    // the tagged text from a visible position. An "A" right after a 17-character tag is visible
    // character 0 with source 17.
    if (sourceIndex) sourceIndex->push_back(static_cast<int>(i));
    ++i;
  }
}

TextLayoutResult LayoutText(const std::string& text, const TextStyle& style,
                            const engine::Rect& rect, FontMetrics& metrics) {
  TextLayoutResult r;
  std::vector<engine::Color> colors;
  ParseRichText(text, style.color, style.richText, r.visible, colors);
  const std::u32string& v = r.visible;
  const std::size_t n = v.size();
  const float size = style.fontSize;
  r.fontSize = size;

  std::vector<float> adv(n);
  // Line ends keep their entry but take no width, so the arrays stay in step with the visible
  // text.
  for (std::size_t i = 0; i < n; ++i)
    adv[i] = (v[i] == U'\n' || v[i] == U'\r') ? 0.0f : metrics.Advance(v[i], size, style.bold);

  // Line starts.
  const bool wrap = style.wrap && rect.w > 0;
  // The small allowance keeps rounding in the summed advances from wrapping a line that fits
  // exactly.
  const float limit = rect.w + 0.001f;
  std::vector<std::size_t> starts;
  if (n > 0) starts.push_back(0);
  std::size_t lineStart = 0, breakAt = 0;  // breakAt > lineStart: where a wrap would start
  float x = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = v[i];
    if (IsBreak(v, i)) {
      // The line feed belongs to the line it ends. If it is the last character, the new line
      // starts at n and is empty, so users of a line start must check it against the text's
      // length.
      lineStart = i + 1;
      breakAt = 0;
      x = 0;
      starts.push_back(lineStart);
      continue;
    }
    // Spaces may run past the edge, and the first character of a line stays however wide it is, so
    // no wrap leaves an empty line.
    if (wrap && c != U' ' && i > lineStart && x + adv[i] > limit) {
      // With FixedFontMetrics at size 10 and width 20, "ab cd" reaches 17.5 after "c"; "d" would
      // make 22.5, so the line starts again at 3, behind the space. A word with no break point
      // before it is split at i.
      std::size_t start = BreaksAnywhere(c) ? i : (breakAt > lineStart ? breakAt : i);
      starts.push_back(start);
      lineStart = start;
      breakAt = 0;
      x = 0;
      // The characters carried down were measured on the old line, so their widths are summed
      // again for the new one.
      for (std::size_t k = start; k < i; ++k) x += adv[k];
    }
    x += adv[i];
    if (c == U' ' || BreaksAnywhere(c)) breakAt = i + 1;
  }

  const float lineHeight = metrics.LineHeight(size) * style.lineSpacing;
  const std::size_t lineCount = starts.size();
  const float total = lineHeight * static_cast<float>(lineCount);
  r.preferredHeight = total;
  // Text taller than the rectangle makes the free height negative: top alignment then overflows
  // below, middle alignment equally at both ends.
  const float top0 = rect.y + rect.h - (rect.h - total) * VerticalPivot(style.align);
  const float hp = HorizontalPivot(style.align);

  r.characters.resize(n);
  r.quads.resize(n);
  r.lines.reserve(lineCount);
  for (std::size_t k = 0; k < lineCount; ++k) {
    std::size_t s = starts[k], e = k + 1 < lineCount ? starts[k + 1] : n;
    // Trailing spaces and line ends hang past the edge; they do not count for alignment.
    std::size_t visibleEnd = e;
    while (visibleEnd > s && (v[visibleEnd - 1] == U' ' || v[visibleEnd - 1] == U'\n' ||
                              v[visibleEnd - 1] == U'\r'))
      --visibleEnd;
    float width = 0;
    for (std::size_t i = s; i < visibleEnd; ++i) width += adv[i];
    float top = top0 - lineHeight * static_cast<float>(k);
    float cx = rect.x + (rect.w - width) * hp;
    r.lines.push_back({static_cast<int>(s), lineHeight, top, lineHeight - metrics.LineHeight(size)});
    // Runs to e, not visibleEnd, so hanging spaces and line ends get a quad as well; LineFeedFixed
    // skips a mesh whose counts differ.
    for (std::size_t i = s; i < e; ++i) {
      r.characters[i] = {v[i], {cx, top}, adv[i], colors[i]};
      // Corners go from bottom left to top left, top right and bottom right.
      r.quads[i].corners[0] = {cx, top - lineHeight};
      r.quads[i].corners[1] = {cx, top};
      r.quads[i].corners[2] = {cx + adv[i], top};
      r.quads[i].corners[3] = {cx + adv[i], top - lineHeight};
      cx += adv[i];
    }
  }

  // Widest hard line, unwrapped.
  float w = 0, best = 0, trailing = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (IsBreak(v, i)) {
      best = std::max(best, w - trailing);
      w = trailing = 0;
      continue;
    }
    w += adv[i];
    // Trailing spaces are taken off at the line's end: "ab" and two spaces at size 10 measure 15
    // less 5, so 10.
    trailing = (v[i] == U' ' || v[i] == U'\r') ? trailing + adv[i] : 0;
  }
  // The last line has no break after it, so it is compared here.
  r.preferredWidth = std::max(best, w - trailing);
  return r;
}

namespace {
bool Fits(const TextLayoutResult& r, const TextStyle& style, const engine::Rect& rect) {
  const float slack = 0.5f;
  // The preferred width is that of the unwrapped text, so it says nothing about wrapped text,
  // which is judged by height alone.
  return r.preferredHeight <= rect.h + slack && (style.wrap || r.preferredWidth <= rect.w + slack);
}
}  // namespace

TextLayoutResult LayoutTextToFit(const std::string& text, const TextStyle& style,
                                 const engine::Rect& rect, FontMetrics& metrics) {
  TextLayoutResult r = LayoutText(text, style, rect, metrics);
  if (!(style.minFontSize > 0) || rect.h <= 0 || Fits(r, style, rect)) return r;
  TextStyle smaller = style;
  // A minimum above the style's own size must not enlarge the text, so the smaller of the two is
  // the floor.
  const float floor = std::min(style.minFontSize, style.fontSize);
  // Whole steps down, then the exact floor: from 20 with a minimum of 17.5 it tries 19, 18 and
  // 17.5.
  for (float size = style.fontSize - 1; size > floor; size -= 1) {
    smaller.fontSize = size;
    r = LayoutText(text, smaller, rect, metrics);
    if (Fits(r, smaller, rect)) return r;
  }
  smaller.fontSize = floor;
  r = LayoutText(text, smaller, rect, metrics);
  if (Fits(r, smaller, rect)) return r;
  // At the floor it still does not fit: the longest start of the text that does, with "…"
  // (as plain text: a cut may fall inside a colour tag).
  std::u32string visible;
  std::vector<engine::Color> colors;
  ParseRichText(text, style.color, style.richText, visible, colors);
  smaller.richText = false;
  auto cut = [&](std::size_t n) {
    std::u32string s = visible.substr(0, n);
    while (!s.empty() && (s.back() == U' ' || s.back() == U'\n' || s.back() == U'\r')) s.pop_back();
    return LayoutText(ToUtf8(s + U"…"), smaller, rect, metrics);
  };
  std::size_t lo = 0, hi = visible.size();  // cut(lo) fits (or lo is 0); cut(hi) does not
  // Halves the range until lo and hi are neighbours. With ten characters of which six fit, it
  // tries 5, 7 and 6 and ends with lo at 6.
  while (hi - lo > 1) {
    std::size_t mid = (lo + hi) / 2;
    (Fits(cut(mid), smaller, rect) ? lo : hi) = mid;
  }
  // When not even one character fits, lo is still 0 and the result is "…" alone, whether or not
  // that fits.
  return cut(lo);
}

}  // namespace ui
