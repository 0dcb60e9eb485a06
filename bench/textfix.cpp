// Cost of one mesh rebuild of a long wrapped explanation text: the plain copy of the layout
// that every label makes, and the same with the punctuation line-break fix on top.
#include <chrono>
#include <cstdio>
#include <string>

#include "engine/Node.h"
#include "text/LineFeedFixed.h"
#include "ui/Widgets.h"

namespace {

using Clock = std::chrono::steady_clock;

double Us(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

}  // namespace

int main() {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "名词的复数形式通常在词尾加s，以s、x、ch、sh结尾的词加es。有些名词的复数形式不规则（如child—children）！";
  ui::FixedFontMetrics metrics;
  engine::Node node("tExplain");
  auto* label = node.Add<ui::Label>();
  label->SetMetrics(&metrics);
  label->SetText(text);
  auto* fix = node.Add<LineFeedFixed>();
  fix->textCompent = label;
  fix->enabledNow = true;

  // The width (of a few near a phone card's) at which most lines begin with a closing mark.
  auto marksAt = [&](float width) {
    node.SetSizeDelta({width, 4000});
    const ui::TextLayoutResult& l = label->Layout();
    int n = 0;
    for (std::size_t k = 1; k < l.lines.size(); ++k)
      n += LineFeedFixed::charset.find(l.visible[l.lines[k].startCharIdx]) != std::u32string_view::npos;
    return n;
  };
  float best = 900;
  for (float w = 900; w <= 1000; w += 10)
    if (marksAt(w) > marksAt(best)) best = w;
  const int marks = marksAt(best);
  const ui::TextLayoutResult& layout = label->Layout();
  std::printf("text: %zu characters, %zu lines, %d lines begin with a closing mark\n",
              layout.visible.size(), layout.lines.size(), marks);

  constexpr int kRounds = 2000;
  ui::TextLayoutResult mesh;
  auto t0 = Clock::now();
  for (int i = 0; i < kRounds; ++i) mesh = layout;
  auto t1 = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    mesh = layout;
    fix->ModifyMesh(*label, mesh);
  }
  auto t2 = Clock::now();
  std::printf("copy of the layout:          %8.2f us per rebuild\n", Us(t0, t1) / kRounds);
  std::printf("copy + line-break fix:       %8.2f us per rebuild\n", Us(t1, t2) / kRounds);
  return 0;
}
