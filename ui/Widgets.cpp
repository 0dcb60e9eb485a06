/*
 * Carries out what the widgets do when used: it stores new state, raises change events and works
 * out geometry from the nodes. Events fire after the new value is stored, so a listener that asks
 * the widget reads the new state. Labels work lazily: setters only flag them, Layout sets the text
 * when asked, and Mesh runs the modifiers over a copy of that layout. A toggle and its group hold
 * raw pointers to each other, which SetGroup, Clone and both destructors keep in step. Input
 * fields store UTF-8 but edit and count in code points.
 */
#include "ui/Widgets.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Scene.h"

namespace ui {

// --- Label ----------------------------------------------------------------------------------

void Label::SetText(const std::string& t) {
  if (t == text_) return;
  text_ = t;
  MarkDirty();
}

void Label::SetFontSize(float size) {
  if (size == style_.fontSize) return;
  style_.fontSize = size;
  MarkDirty();
}

void Label::SetColor(engine::Color c) {
  if (c == style_.color) return;
  style_.color = c;
  MarkDirty();
}

void Label::SetAlign(Align a) {
  if (a == style_.align) return;
  style_.align = a;
  MarkDirty();
}

// Only sets flags; the layout itself waits for the next Layout or Mesh call. onDirty fires each
// time, even if the label is already dirty.
void Label::MarkDirty() {
  dirty_ = meshDirty_ = true;
  onDirty.Invoke();
}

void Label::AddMeshModifier(MeshModifier m) {
  modifiers_.push_back(std::move(m));
  meshDirty_ = true;
}

FontMetrics& Label::Metrics() {
  if (metrics_) return *metrics_;
  if (auto* scene = node().GetScene())
    if (scene->engine) return scene->engine->GetBackend().Fonts();
  static FixedFontMetrics fallback;  // stateless; for labels outside any scene
  return fallback;
}

// Compares the size as well as the flag, so a resize is noticed without MarkDirty. A later rebuild
// overwrites the result behind the returned reference.
const TextLayoutResult& Label::Layout() {
  engine::Vec2 size = node().Size();
  if (dirty_ || size.x != laidOutSize_.x || size.y != laidOutSize_.y) {
    layout_ = LayoutTextToFit(text_, style_, node().LocalRect(), Metrics());
    laidOutSize_ = size;
    dirty_ = false;
    meshDirty_ = true;
  }
  return layout_;
}

const TextLayoutResult& Label::Mesh() {
  Layout();
  // A modifier that reads the mesh of its own label gets the plain layout meanwhile.
  if (inModifiers_) return layout_;
  if (meshDirty_) {
    mesh_ = layout_;
    // Cleared before the modifiers run, so one that calls MarkDirty or AddMeshModifier leaves it
    // set and the next call rebuilds.
    meshDirty_ = false;
    inModifiers_ = true;
    // A modifier may add another, and push_back could reallocate the vector being walked, hence
    // the copy.
    auto mods = modifiers_;
    try {
      for (auto& m : mods) m(*this, mesh_);
    } catch (...) {
      // Without this reset, later calls would keep returning the plain layout.
      inModifiers_ = false;
      throw;
    }
    inModifiers_ = false;
  }
  return mesh_;
}

// --- Button ---------------------------------------------------------------------------------

bool Button::Click() {
  if (!interactable || !node().ActiveInHierarchy()) return false;
  onClick.Invoke();
  return true;
}

// --- Toggle ---------------------------------------------------------------------------------

// A copy belongs to no group yet, and a copied group has no toggles: links are made for the
// copy's own tree.
std::unique_ptr<engine::Component> Toggle::Clone() const {
  auto t = std::make_unique<Toggle>(*this);
  // With the link kept, turning the copy on would switch off toggles of the original's group,
  // which does not list the copy.
  t->group_ = nullptr;
  return t;
}

std::unique_ptr<engine::Component> ToggleGroup::Clone() const {
  auto g = std::make_unique<ToggleGroup>(*this);
  // The destructor clears group_ of every listed toggle, so a copy that kept the list would detach
  // the original's toggles when it dies.
  g->toggles_.clear();
  return g;
}

std::unique_ptr<engine::Component> ScrollView::Clone() const {
  auto v = std::make_unique<ScrollView>(*this);
  // The copied pointer would scroll the original's content. Until content is set again, scrolling
  // does nothing.
  v->content = nullptr;
  return v;
}

Toggle::~Toggle() {
  if (group_) group_->Unregister(this);
}

void Toggle::SetIsOn(bool on) {
  if (on == isOn_) return;
  // A group that does not allow switching off keeps its one toggle on.
  if (!on && group_ && !group_->allowSwitchOff && !group_->AnyOtherOn(this)) return;
  // Stored before NotifyOn, because the others may only go off if AnyOtherOn finds this one on.
  // With A on and B turned on, A reports false first, then B reports true.
  isOn_ = on;
  if (on && group_) group_->NotifyOn(this);
  // A listener run by NotifyOn may have switched this toggle back; that inner call has already
  // reported, so the outdated value is not sent.
  if (isOn_ == on) onValueChanged.Invoke(on);
}

void Toggle::SetIsOnWithoutNotify(bool on) { isOn_ = on; }

void Toggle::Click() {
  if (!interactable || !node().ActiveInHierarchy()) return;
  if (isOn_) {
    // Stricter than SetIsOn, which lets a toggle go off while another one is on.
    if (group_ && !group_->allowSwitchOff) return;
    SetIsOn(false);
  } else {
    SetIsOn(true);
  }
}

void Toggle::SetGroup(ToggleGroup* g) {
  if (g == group_) return;
  if (group_) group_->Unregister(this);
  group_ = g;
  if (group_) {
    group_->toggles_.push_back(this);  // a toggle is in the list of its group alone
    // Joining while on switches off the toggle that was on. The toggle must be listed by now, or
    // AnyOtherOn would miss it and the other would stay on.
    if (isOn_) group_->NotifyOn(this);
  }
}

ToggleGroup::~ToggleGroup() {
  // Keeps toggles that outlive the group from calling Unregister on it in their destructors.
  for (auto* t : toggles_) t->group_ = nullptr;
}

void ToggleGroup::Register(Toggle* t) {
  if (std::find(toggles_.begin(), toggles_.end(), t) == toggles_.end()) toggles_.push_back(t);
}

void ToggleGroup::Unregister(Toggle* t) {
  toggles_.erase(std::remove(toggles_.begin(), toggles_.end(), t), toggles_.end());
}

void ToggleGroup::NotifyOn(Toggle* on) {
  // Listeners run by SetIsOn may change the list, so a copy is walked and toggles that have left
  // the group are skipped.
  auto copy = toggles_;
  for (auto* t : copy)
    if (t != on && t->IsOn() && t->Group() == this) t->SetIsOn(false);
}

bool ToggleGroup::AnyOtherOn(const Toggle* t) const {
  for (auto* o : toggles_)
    if (o != t && o->IsOn()) return true;
  return false;
}

Toggle* ToggleGroup::FirstOn() const {
  for (auto* o : toggles_)
    if (o->IsOn()) return o;
  return nullptr;
}

// --- Dropdown -------------------------------------------------------------------------------

void Dropdown::SetValue(int v) {
  // Clamps to the options present now, so fill them first: with three options 5 becomes 2, with
  // none every value becomes 0.
  int last = options.empty() ? 0 : static_cast<int>(options.size()) - 1;
  v = std::clamp(v, 0, last);
  if (v == value_) return;
  value_ = v;
  onValueChanged.Invoke(v);
}

engine::Rect Dropdown::OptionRect(int index) const {
  engine::Rect r = node().WorldRect();
  // y is the lower edge and grows upwards: for a dropdown at y 100, 40 high, option 0 sits at 60
  // and option 1 at 20.
  return {r.x, r.y - r.h * static_cast<float>(index + 1), r.w, r.h};
}

// --- InputField -----------------------------------------------------------------------------

namespace {
std::u32string Limit(std::u32string s, int maxLength) {
  if (maxLength > 0 && s.size() > static_cast<std::size_t>(maxLength)) s.resize(maxLength);
  return s;
}
}  // namespace

void InputField::SetText(const std::string& t) {
  std::u32string u = Limit(ToU32(t), maxLength);
  std::string limited = ToUtf8(u);
  caret = std::clamp(caret, 0, static_cast<int>(u.size()));
  // Compared after the limit, so text that is cut down to the current one reports nothing. The
  // display is still rebuilt, as contentType may have changed.
  if (limited == text_) {
    ForceLabelUpdate();
    return;
  }
  text_ = limited;
  Changed();
}

void InputField::Changed() {
  ForceLabelUpdate();
  onValueChanged.Invoke(text_);
}

void InputField::Focus() {
  if (!interactable) return;
  auto* scene = node().GetScene();
  if (!scene) return;
  scene->SetFocus(this);
  caret = static_cast<int>(ToU32(text_).size());
}

void InputField::Blur() {
  auto* scene = node().GetScene();
  // Only the focus holder may clear it; otherwise blurring one field would take the focus from
  // another.
  if (scene && scene->Focused() == this) scene->SetFocus(nullptr);
}

bool InputField::CaretShown(double time) {
  // Even steps show the caret, odd ones hide it: time 0.6 falls in step 1, hidden, and 1.1 in step
  // 2, shown.
  return static_cast<long long>(std::floor(time / kCaretBlink)) % 2 == 0;
}

double InputField::NextCaretBlink(double time) {
  return (std::floor(time / kCaretBlink) + 1) * kCaretBlink;
}

bool InputField::IsFocused() const {
  auto* scene = node().GetScene();
  return scene && scene->Focused() == this;
}

void InputField::Type(const std::string& utf8) {
  std::u32string cur = ToU32(text_);
  std::u32string add;
  for (char32_t c : ToU32(utf8))
    if (c >= 0x20 && c != 0x7F) add.push_back(c);
  if (maxLength > 0) {
    // Text already over the limit gives 0 instead of an unsigned wrap-around. With a limit of 10
    // and 8 present, only 2 typed characters fit.
    std::size_t room = cur.size() < static_cast<std::size_t>(maxLength) ? maxLength - cur.size() : 0;
    if (add.size() > room) add.resize(room);
  }
  if (add.empty()) return;
  // caret is a public field and may lie outside the text, so it is clamped before use.
  int at = std::clamp(caret, 0, static_cast<int>(cur.size()));
  cur.insert(static_cast<std::size_t>(at), add);
  caret = at + static_cast<int>(add.size());
  text_ = ToUtf8(cur);
  Changed();
}

void InputField::Backspace() {
  std::u32string cur = ToU32(text_);
  int at = std::clamp(caret, 0, static_cast<int>(cur.size()));
  if (at == 0) return;
  cur.erase(static_cast<std::size_t>(at - 1), 1);
  caret = at - 1;
  text_ = ToUtf8(cur);
  Changed();
}

void InputField::ForceLabelUpdate() {
  if (contentType == ContentType::Password) {
    // One bullet per code point, not per byte, so caret indexes the masked text as it does the
    // real one.
    std::size_t n = ToU32(text_).size();
    display_.clear();
    for (std::size_t i = 0; i < n; ++i) display_ += "\u2022";
  } else {
    display_ = text_;
  }
}

// --- ScrollView -----------------------------------------------------------------------------

engine::Vec2 ScrollView::ScrollRange() const {
  if (!content) return {0, 0};
  engine::Vec2 view = node().Size(), c = content->Size();
  return {std::max(0.0f, c.x - view.x), std::max(0.0f, c.y - view.y)};
}

engine::Vec2 ScrollView::NormalizedPosition() const {
  if (!content) return {0, 1};
  engine::Vec2 range = ScrollRange(), pos = content->AnchoredPosition();
  // Content that fits the view is entirely seen: both ends are reached.
  float x = range.x > 0 ? std::clamp(-pos.x / range.x, 0.0f, 1.0f) : 0.0f;
  // The offset runs from 0 at the top to range.y at the bottom: with a range of 600, an offset of
  // 150 gives 0.75.
  float y = range.y > 0 ? std::clamp(1.0f - pos.y / range.y, 0.0f, 1.0f) : 0.0f;
  return {x, y};
}

void ScrollView::SetNormalizedPosition(engine::Vec2 p) {
  if (!content) return;
  engine::Vec2 range = ScrollRange(), pos = content->AnchoredPosition(), old = pos;
  if (horizontal) pos.x = -std::clamp(p.x, 0.0f, 1.0f) * range.x;
  if (vertical) pos.y = (1.0f - std::clamp(p.y, 0.0f, 1.0f)) * range.y;
  if (pos == old) return;
  content->SetAnchoredPosition(pos);
  // Reports the position as recomputed, not p: an axis that is switched off or fits the view may
  // differ from the request.
  onValueChanged.Invoke(NormalizedPosition());
}

void ScrollView::ScrollBy(engine::Vec2 delta) {
  if (!content) return;
  engine::Vec2 range = ScrollRange(), pos = content->AnchoredPosition(), old = pos;
  // x runs from 0 down to -range.x, y from 0 up to range.y. Pushing against an end changes nothing
  // and reports nothing.
  if (horizontal) pos.x = std::clamp(pos.x + delta.x, -range.x, 0.0f);
  if (vertical) pos.y = std::clamp(pos.y + delta.y, 0.0f, range.y);
  if (pos == old) return;
  content->SetAnchoredPosition(pos);
  onValueChanged.Invoke(NormalizedPosition());
}

// --- Slider ---------------------------------------------------------------------------------

void Slider::SetValue(float v) {
  // std::clamp needs its bounds in order, and minValue may be the larger one.
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  if (v == value_) return;
  value_ = v;
  onValueChanged.Invoke(v);
}

// --- AudioSource ----------------------------------------------------------------------------

void AudioSource::Play() {
  // Counted before the checks, so calls that play no sound count too.
  ++playCount;
  auto* scene = node().GetScene();
  if (!scene || !scene->engine || clip.empty()) return;
  if (auto* audio = scene->engine->Services().audio) audio->PlayClip(clip, volume);
}

}  // namespace ui
