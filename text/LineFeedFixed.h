#pragma once
// Keeps a closing punctuation mark from beginning a wrapped line: on every mesh rebuild of its
// label, the character before such a mark is drawn at the start of the mark's line, both lines
// are re-aligned, and a line that became too wide passes its last character on. Only drawn
// positions move; the label's text stays as it is.
#include <memory>
#include <string_view>
#include <vector>

#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class LineFeedFixed : public engine::Behaviour {
 public:
  ~LineFeedFixed() override;

  // The label whose mesh is modified; the label on the same node when not bound.
  ui::Label* textCompent = nullptr;

  // The closing marks that must not begin a line (with the enumeration comma and the
  // full-width colon, which Chinese typesetting keeps off a line's start too).
  static constexpr std::u32string_view charset = U",;.?!)，。；？！）》”’、：";

  void Bind(engine::Binder& b) override;
  void OnEnable() override;
  void OnDisable() override;

  // Moves characters start…end−1 by d: their cursor positions in `characters` and the
  // corners of their quads in `output`.
  static void MoveChars(int start, int end, engine::Vec2 d);

  // The rebuild step, run as the label's mesh modifier (public for tests and tools).
  void ModifyMesh(ui::Label& label, ui::TextLayoutResult& mesh);

 private:
  // Work lists shared by every instance and reused on each rebuild, so a rebuild allocates
  // nothing once they have grown. Our layout gives each character one quad of four corners
  // (drawn as two triangles), so character i owns output[i] rather than six loose vertices.
  static std::vector<ui::CharQuad> output;
  static std::vector<ui::LineInfo> lines;
  static std::vector<ui::CharInfo> characters;

  ui::Label* hooked_ = nullptr;
  // Cleared when this behaviour dies, so a label that outlives it skips the modifier.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
