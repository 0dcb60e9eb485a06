#pragma once
// Re-breaks a label's text so that no wrapped line begins with a punctuation mark or symbol:
// after each layout it inserts a line feed before the last character of the line above (so
// that character goes down with the mark) or removes a hard line feed standing just before
// the mark. Unlike LineFeedFixed this changes the label's text; the passes repeat on every new
// layout until one changes nothing.
#include <string>
#include <string_view>
#include <vector>

#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class TextFit : public engine::Behaviour {
 public:
  // The characters that must not begin a line, tested one character at a time.
  static constexpr std::wstring_view strRegex =
      L"(\\！|\\？|\\，|\\。|\\《|\\》|\\（|\\）|\\(|\\)|\\：|\\、|\\；|\\+|\\-|\\·|\\#|\\￥|\\；|"
      L"\\”|\\【|\\】|\\——|\\/)";

  std::u32string MExplainText;                 // the text being rewritten
  std::vector<ui::LineInfo> MExpalinTextLine;  // the wrapped lines it was rewritten for

  void Awake() override;
  void Start() override;

  // One pass over `label` with `text`: sets the text, waits for its layout, rewrites it.
  engine::Task MClearUpExplainMode(ui::Label* label, std::string text);

  // Whether `c` may not begin a line.
  static bool Matches(char32_t c);

  // A text that never settles (a label too narrow for a character and its mark) stops
  // being rewritten after this many changing passes in a row.
  static constexpr int kMaxPasses = 32;

 private:
  void OnLayoutChanged();
  ui::Label* label_ = nullptr;
  std::string lastWritten_;
  int passes_ = 0;
};
