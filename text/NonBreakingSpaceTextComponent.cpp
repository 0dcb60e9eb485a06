#include "text/NonBreakingSpaceTextComponent.h"

void NonBreakingSpaceTextComponent::Awake() {
  text = node().Get<ui::Label>();
  if (!text) return;
  text->onDirty.AddListener([this] { OnTextChange(); });
  OnTextChange();  // the scene file's text was set before we listened
}

// Setting the text marks the label again; that second call finds no space and stops.
void NonBreakingSpaceTextComponent::OnTextChange() {
  if (!text || text->text().find(' ') == std::string::npos) return;
  std::string out;
  out.reserve(text->text().size() + 8);
  for (char c : text->text()) {
    if (c == ' ') out += no_breaking_space;
    else out += c;
  }
  text->SetText(out);
}
