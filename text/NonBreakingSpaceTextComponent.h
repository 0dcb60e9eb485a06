#pragma once
// Keeps a label from wrapping at spaces: every ordinary space of its text becomes a no-break
// space whenever the label is marked for rebuilding.
#include <string_view>

#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class NonBreakingSpaceTextComponent : public engine::Behaviour {
 public:
  static constexpr std::string_view no_breaking_space = "\u00A0";
  ui::Label* text = nullptr;  // the label on the same node

  void Awake() override;
  void OnTextChange();
};
