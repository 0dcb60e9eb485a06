#include "text/TextFit.h"

#include <algorithm>
#include <regex>

#include "core/Global.h"

namespace {

bool IsLineFeed(char32_t c) { return c == U'\n' || c == U'\r'; }

}  // namespace

bool TextFit::Matches(char32_t c) {
  static const std::wregex expression(strRegex.data(), strRegex.size());
  const wchar_t one[1] = {static_cast<wchar_t>(c)};
  return std::regex_match(one, one + 1, expression);
}

void TextFit::Awake() {
  label_ = node().Get<ui::Label>();
  if (!label_) return;
  label_->onDirty.AddListener([this] { OnLayoutChanged(); });
}

// The text the scene file gave was set before we listened; lay it out once too.
void TextFit::Start() {
  if (label_) OnLayoutChanged();
}

void TextFit::OnLayoutChanged() {
  if (destroyedNow || !label_) return;
  if (label_->text() != lastWritten_) passes_ = 0;  // someone else set a new text
  StartTask("MClearUpExplainMode", MClearUpExplainMode(label_, label_->text()));
}

engine::Task TextFit::MClearUpExplainMode(ui::Label* label, std::string text) {
  label->SetText(text);
  co_await engine::Wait(0.001f);

  // Line starts index the visible characters; edits go to the tagged text behind them.
  const ui::TextLayoutResult& layout = label->Layout();
  MExpalinTextLine = layout.lines;
  const std::string current = label->text();
  MExplainText = ui::ToU32(current);
  std::u32string visible;
  std::vector<engine::Color> colors;
  std::vector<int> source;
  ui::ParseRichText(current, label->Style().color, label->Style().richText, visible, colors,
                    &source);
  const int n = static_cast<int>(visible.size());
  if (n != static_cast<int>(layout.characters.size())) co_return;  // layout is stale

  std::vector<int> starts;
  for (const auto& line : MExpalinTextLine) starts.push_back(line.startCharIdx);
  auto isLineStart = [&](int i) { return std::binary_search(starts.begin(), starts.end(), i); };

  // Edits in visible positions: +1 inserts a line feed before the character, −1 removes it.
  std::vector<std::pair<int, int>> edits, lineEdits;
  auto handled = [&](int i) {
    for (auto& e : edits)
      if (e.first == i) return true;
    for (auto& e : lineEdits)
      if (e.first == i) return true;
    return false;
  };
  for (std::size_t k = 1; k < MExpalinTextLine.size(); ++k) {
    const int s = MExpalinTextLine[k].startCharIdx;
    lineEdits.clear();
    bool useless = false;
    for (int i = s - 1;; --i) {
      if (i <= 1 || i + 1 >= n || !Matches(visible[i + 1]) || handled(i)) break;
      if (IsLineFeed(visible[i])) {
        lineEdits.push_back({i, -1});
        // A "\r\n" goes as a whole; a lone "\r" would still break the line.
        if (visible[i] == U'\n' && visible[i - 1] == U'\r' && !handled(i - 1))
          lineEdits.push_back({i - 1, -1});
      } else if (isLineStart(i)) {
        // The character already begins a line: a line feed before it would only add an empty
        // line, and the mark would still not fit behind it.
        useless = true;
        break;
      } else {
        lineEdits.push_back({i, +1});
      }
    }
    if (!useless) edits.insert(edits.end(), lineEdits.begin(), lineEdits.end());
  }

  if (!edits.empty()) {
    std::vector<int> op(MExplainText.size() + 1, 0);
    for (auto& [i, what] : edits)
      if (i >= 0 && i < n) op[source[i]] = what;
    std::u32string out;
    out.reserve(MExplainText.size() + edits.size());
    for (std::size_t j = 0; j < MExplainText.size(); ++j) {
      if (op[j] < 0) continue;
      if (op[j] > 0) out.push_back(U'\n');
      out.push_back(MExplainText[j]);
    }
    MExplainText = std::move(out);
  }

  std::string result = ui::ToUtf8(MExplainText);
  if (result == label->text()) co_return;
  if (++passes_ > kMaxPasses) {
    Global::Warn("TextFit: text does not settle, left as it is: " + node().name);
    co_return;
  }
  lastWritten_ = result;
  label->SetText(result);
}
