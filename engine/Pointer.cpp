#include "engine/Pointer.h"

#include <cmath>

#include "ui/Widgets.h"

namespace engine {

namespace {

// A press that moves further than this becomes a drag of the scroll view under it.
constexpr float kDragThreshold = 20;

bool Interactive(Node& n) {
  return n.Get<ui::Button>() || n.Get<ui::Toggle>() || n.Get<ui::InputField>() ||
         n.Get<ui::Slider>() || n.Get<ui::Dropdown>();
}

bool HasBehaviour(Node& n) {
  for (auto& c : n.Components())
    if (c->AsBehaviour()) return true;
  return false;
}

// Pictures and widgets catch the pointer; bare labels and containers let it through.
bool Catches(Node& n) {
  return Interactive(n) || n.Get<ui::Image>() || n.Get<ui::ScrollView>() || n.Get<ui::VideoView>();
}

// The last node drawn under p (pre-order draws later nodes on top); a scroll view clips its
// content to its rect, as the painter does.
void HitTest(Node& n, Vec2 p, Node*& hit) {
  if (!n.ActiveSelf() || n.IsDestroyed()) return;
  bool scroll = n.Get<ui::ScrollView>() != nullptr;
  if (scroll && !n.WorldRect().Contains(p)) return;
  if (Catches(n) && (scroll || n.ContainsWorldPoint(p))) hit = &n;
  auto* toggle = n.Get<ui::Toggle>();
  for (auto& c : n.Children()) {
    // An unchecked toggle's mark is not drawn, so nothing can touch it.
    if (toggle && !toggle->IsOn() && c->name == "Checkmark") continue;
    HitTest(*c, p, hit);
  }
}

// The node that handles events for a hit: itself or its nearest ancestor with a widget or a
// behaviour.
Node* Handler(Node* n) {
  for (; n; n = n->Parent())
    if (Interactive(*n) || HasBehaviour(*n)) return n;
  return nullptr;
}

Node* ScrollOf(Node* n) {
  for (; n; n = n->Parent())
    if (auto* s = n->Get<ui::ScrollView>(); s && s->content) return n;
  return nullptr;
}

template <class F>
void EachBehaviour(Node* n, F&& f) {
  if (!n) return;
  std::vector<Behaviour*> bs;
  for (auto& c : n->Components())
    if (auto* b = c->AsBehaviour()) bs.push_back(b);
  for (auto* b : bs)
    if (b->awoken && !b->destroyedNow) f(*b);
}

// The value under the pointer along the track as drawn: a turned slider runs along its turn.
void SlideTo(ui::Slider& s, Vec2 p) {
  if (!s.interactable) return;
  Rect r = s.node().LocalRect();
  Vec2 local;
  if (r.w <= 0 || !s.node().ToLocal(p, local)) return;
  float t = std::clamp((local.x - r.x) / r.w, 0.0f, 1.0f);
  s.SetValue(s.minValue + t * (s.maxValue - s.minValue));
}

ui::Dropdown* OpenDropdown(Node& n) {
  if (!n.ActiveSelf() || n.IsDestroyed()) return nullptr;
  if (auto* d = n.Get<ui::Dropdown>(); d && d->expanded) return d;
  for (auto& c : n.Children())
    if (auto* d = OpenDropdown(*c)) return d;
  return nullptr;
}

}  // namespace

Node* PressTarget(Scene& scene, Vec2 p, Node** drawnOnTop) {
  Node* hit = nullptr;
  HitTest(scene.Root(), p, hit);
  if (drawnOnTop) *drawnOnTop = hit;
  return Handler(hit);
}

ui::Dropdown* OpenOptionList(Scene& scene) { return OpenDropdown(scene.Root()); }

void PointerRouter::Reset() {
  pressed_ = hover_ = scroll_ = nullptr;
  dragging_ = false;
}

void PointerRouter::Forget(Node& subtree) {
  auto inside = [&](Node* n) {
    for (; n; n = n->Parent())
      if (n == &subtree) return true;
    return false;
  };
  if (inside(pressed_)) pressed_ = nullptr;
  if (inside(hover_)) hover_ = nullptr;
  if (inside(scroll_)) scroll_ = nullptr;
  if (!pressed_) dragging_ = false;
}

void PointerRouter::Process(Scene& scene, const std::vector<Input::PointerEvent>& events) {
  for (auto& e : events) {
    switch (e.kind) {
      case Input::PointerEvent::Down: Down(scene, e.pos); break;
      case Input::PointerEvent::Move: Move(scene, e.pos); break;
      case Input::PointerEvent::Up: Up(scene, e.pos); break;
      case Input::PointerEvent::Wheel: Wheel(scene, e.pos); break;
    }
    if (e.kind != Input::PointerEvent::Wheel) last_ = e.pos;
  }
}

void PointerRouter::SetHover(Node* n, Vec2 p) {
  if (n == hover_) return;
  auto data = Data(p);
  EachBehaviour(hover_, [&](Behaviour& b) { b.OnPointerExit(data); });
  hover_ = n;
  EachBehaviour(hover_, [&](Behaviour& b) { b.OnPointerEnter(data); });
}

void PointerRouter::Down(Scene& scene, Vec2 p) {
  last_ = p;
  pressPos_ = p;
  dragging_ = false;
  // An open option list takes the next press whatever it hits.
  if (auto* d = OpenDropdown(scene.Root())) {
    for (int i = 0; i < static_cast<int>(d->options.size()); ++i)
      if (d->OptionRect(i).Contains(p)) {
        d->expanded = false;
        d->SetValue(i);
        return;
      }
    d->expanded = false;
    return;
  }
  Node* hit = nullptr;
  Node* target = PressTarget(scene, p, &hit);
  SetHover(target, p);
  pressed_ = target;
  scroll_ = ScrollOf(hit);
  if (!target) return;
  if (auto* b = target->Get<ui::Button>(); b && b->interactable) b->pressed = true;
  if (auto* s = target->Get<ui::Slider>(); s && s->interactable) {
    s->onPointerDown.Invoke();
    SlideTo(*s, p);
  }
  auto data = Data(p);
  EachBehaviour(target, [&](Behaviour& b) { b.OnPointerDown(data); });
}

void PointerRouter::Move(Scene& scene, Vec2 p) {
  if (!pressed_ && !scroll_) {
    SetHover(PressTarget(scene, p), p);
    return;
  }
  auto data = Data(p);
  auto* slider = pressed_ ? pressed_->Get<ui::Slider>() : nullptr;
  if (slider) {
    SlideTo(*slider, p);
  } else if (scroll_) {
    float dx = p.x - pressPos_.x, dy = p.y - pressPos_.y;
    auto* sv = scroll_->Get<ui::ScrollView>();
    if (!dragging_ && std::sqrt(dx * dx + dy * dy) > kDragThreshold) {
      dragging_ = true;
      if (pressed_)
        if (auto* b = pressed_->Get<ui::Button>()) b->pressed = false;
      // From here on the content follows the finger from where it was pressed.
      if (sv) sv->ScrollBy({dx, dy});
    } else if (dragging_ && sv) {
      sv->ScrollBy({data.delta.x, data.delta.y});
    }
  }
  EachBehaviour(pressed_, [&](Behaviour& b) { b.OnDrag(data); });
}

void PointerRouter::Up(Scene& scene, Vec2 p) {
  Node* target = pressed_;
  bool dragged = dragging_;
  pressed_ = scroll_ = nullptr;
  dragging_ = false;
  ui::InputField* focusedBefore = scene.Focused();
  bool focusKept = false;
  if (target) {
    auto data = Data(p);
    if (auto* b = target->Get<ui::Button>()) b->pressed = false;
    if (auto* s = target->Get<ui::Slider>(); s && s->interactable) s->onPointerUp.Invoke();
    EachBehaviour(target, [&](Behaviour& b) { b.OnPointerUp(data); });
    bool click = !dragged && target->ActiveInHierarchy() && target->ContainsWorldPoint(p);
    if (click) {
      if (auto* b = target->Get<ui::Button>()) {
        b->Click();
      } else if (auto* t = target->Get<ui::Toggle>()) {
        t->Click();
      } else if (auto* in = target->Get<ui::InputField>()) {
        if (in->interactable) {
          in->Focus();
          focusKept = true;
        }
      } else if (auto* d = target->Get<ui::Dropdown>()) {
        if (!d->options.empty()) d->expanded = !d->expanded;
      }
    }
  }
  // A click anywhere else takes the keyboard focus away, unless a handler moved it.
  if (!focusKept && focusedBefore && scene.Focused() == focusedBefore) scene.SetFocus(nullptr);
}

void PointerRouter::Wheel(Scene& scene, Vec2 delta) {
  Node* hit = nullptr;
  PressTarget(scene, last_, &hit);
  if (Node* s = ScrollOf(hit))
    if (auto* sv = s->Get<ui::ScrollView>()) sv->ScrollBy({delta.x, -delta.y});
}

}  // namespace engine
