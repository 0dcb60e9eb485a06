#include "text/LineFeedFixed.h"

std::vector<ui::CharQuad> LineFeedFixed::output;
std::vector<ui::LineInfo> LineFeedFixed::lines;
std::vector<ui::CharInfo> LineFeedFixed::characters;

namespace {

// Layout positions are sums of advances; allow for their rounding as the layout itself does.
constexpr float kEdgeTolerance = 0.001f;

bool IsClosingMark(char32_t c) { return LineFeedFixed::charset.find(c) != std::u32string_view::npos; }

// A space or line end that hangs past the right edge of its line, where the layout put it.
bool Hangs(char32_t c) { return c == U' ' || c == U'\n' || c == U'\r'; }

}  // namespace

LineFeedFixed::~LineFeedFixed() { *alive_ = false; }

void LineFeedFixed::Bind(engine::Binder& b) { b.BindOptional(textCompent, "textCompent"); }

void LineFeedFixed::OnEnable() {
  if (!textCompent) textCompent = node().Get<ui::Label>();
  if (!textCompent || hooked_ == textCompent) return;
  hooked_ = textCompent;
  std::weak_ptr<bool> alive = alive_;
  textCompent->AddMeshModifier([this, alive](ui::Label& label, ui::TextLayoutResult& mesh) {
    auto token = alive.lock();
    if (token && *token) ModifyMesh(label, mesh);
  });
  textCompent->MarkDirty();
}

// Drawn as laid out again while off.
void LineFeedFixed::OnDisable() {
  if (textCompent) textCompent->MarkDirty();
}

void LineFeedFixed::MoveChars(int start, int end, engine::Vec2 d) {
  for (int i = start; i < end; ++i) {
    characters[i].cursorPos.x += d.x;
    characters[i].cursorPos.y += d.y;
    for (auto& c : output[i].corners) {
      c.x += d.x;
      c.y += d.y;
    }
  }
}

void LineFeedFixed::ModifyMesh(ui::Label& label, ui::TextLayoutResult& mesh) {
  if (!enabledNow || destroyedNow || !node().ActiveInHierarchy()) return;
  const std::u32string& text = mesh.visible;
  const int n = static_cast<int>(text.size());
  // Every character must own one quad and one layout entry; anything else is drawn as laid out.
  if (static_cast<int>(mesh.quads.size()) != n || static_cast<int>(mesh.characters.size()) != n)
    return;

  output.assign(mesh.quads.begin(), mesh.quads.end());
  lines.assign(mesh.lines.begin(), mesh.lines.end());
  characters.assign(mesh.characters.begin(), mesh.characters.end());
  const float a = ui::HorizontalPivot(label.Style().align);
  const engine::Rect rect = label.node().LocalRect();
  const float right = rect.x + rect.w;

  auto lineStart = [&](std::size_t k) {
    return k < lines.size() ? lines[k].startCharIdx : n;
  };
  auto valid = [&](int i) { return i >= 0 && i < n; };

  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Leading-mark fix: pull the previous line's last character down to this line.
    int s = lines[k].startCharIdx;
    if (k > 0 && valid(s) && IsClosingMark(text[s])) {
      int p = s - 1, q = lines[k - 1].startCharIdx, e = lineStart(k + 1);
      if (valid(p) && p >= q) {
        engine::Vec2 ps = characters[s].cursorPos, pp = characters[p].cursorPos;
        float w = characters[p].advance;
        MoveChars(p, s, {ps.x - w - pp.x, ps.y - pp.y});
        MoveChars(q, p, {a * w, 0});
        MoveChars(p, e, {(1 - a) * w, 0});
        lines[k].startCharIdx = p;
      }
    }
    // Overflow fix: a line pushed past the right edge passes its last character on, and
    // again while it is still too wide (a line that took a mark and the character before it
    // has grown by two).
    while (k + 1 < lines.size()) {
      int g = lines[k + 1].startCharIdx, h = g - 1, ks = lines[k].startCharIdx;
      if (!valid(g) || !valid(h) || h < ks || Hangs(text[h])) break;
      engine::Vec2 ph = characters[h].cursorPos;
      float w = characters[h].advance;
      if (ph.x + w <= right + kEdgeTolerance) break;
      engine::Vec2 pg = characters[g].cursorPos;
      int e = lineStart(k + 2);
      MoveChars(h, g, {pg.x - w - ph.x, pg.y - ph.y});
      MoveChars(ks, h, {a * w, 0});
      MoveChars(h, e, {(1 - a) * w, 0});
      lines[k + 1].startCharIdx = h;
      if (h == ks) break;  // a line is never emptied
    }
  }

  mesh.quads.assign(output.begin(), output.end());
  mesh.lines.assign(lines.begin(), lines.end());
  mesh.characters.assign(characters.begin(), characters.end());
}
