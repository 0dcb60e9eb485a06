#include "engine/Automation.h"

#include "engine/Scene.h"
#include "ui/Widgets.h"

namespace engine {

bool IsShown(Node& n) { return !n.IsDestroyed() && n.ActiveInHierarchy(); }

bool IsInteractable(Node& n) {
  if (!IsShown(n)) return false;
  if (auto* b = n.Get<ui::Button>()) return b->interactable;
  if (auto* t = n.Get<ui::Toggle>()) return t->interactable;
  if (auto* f = n.Get<ui::InputField>()) return f->interactable;
  if (auto* s = n.Get<ui::Slider>()) return s->interactable;
  return true;
}

bool ClickNode(Node& n, std::string& why) {
  if (!IsShown(n)) {
    why = "it is hidden";
    return false;
  }
  if (auto* b = n.Get<ui::Button>()) {
    if (!b->Click()) {
      why = "the button is not interactable";
      return false;
    }
    return true;
  }
  if (auto* t = n.Get<ui::Toggle>()) {
    if (!t->interactable) {
      why = "the toggle is not interactable";
      return false;
    }
    t->Click();
    return true;
  }
  if (auto* f = n.Get<ui::InputField>()) {
    if (!f->interactable) {
      why = "the input field is not interactable";
      return false;
    }
    f->Focus();
    return true;
  }
  if (auto* d = n.Get<ui::Dropdown>()) {
    d->expanded = !d->expanded;
    return true;
  }
  why = "it is not a button, toggle, input field or dropdown";
  return false;
}

bool SelectOption(Node& n, int index, std::string& why) {
  auto* d = n.Get<ui::Dropdown>();
  if (!d) {
    why = "it is not a dropdown";
    return false;
  }
  if (!IsShown(n)) {
    why = "it is hidden";
    return false;
  }
  if (index < 0 || index >= static_cast<int>(d->options.size())) {
    why = "it has no option " + std::to_string(index);
    return false;
  }
  d->expanded = false;
  d->SetValue(index);
  return true;
}

std::string NodeText(Node& n) {
  if (auto* l = n.Get<ui::Label>()) return l->text();
  if (auto* f = n.Get<ui::InputField>()) return f->text();
  if (auto* d = n.Get<ui::Dropdown>()) {
    int v = d->Value();
    return v >= 0 && v < static_cast<int>(d->options.size()) ? d->options[v] : std::string();
  }
  if (auto* l = n.GetInHierarchy<ui::Label>()) return l->text();
  return {};
}

}  // namespace engine
