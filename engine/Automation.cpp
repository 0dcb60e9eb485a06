/*
 * Turns a wish such as "tap this node" or "scroll to half way" into canvas points and per-frame
 * pointer events, without changing any widget. The planning functions find the point to press and
 * pass it through one reachability check, which asks the pointer code what a press there would hit
 * and otherwise explains the obstacle in `why`. The frame builders then spread the press, moves
 * and release over frames for the caller to feed in. Plans hold for the layout at the time of the
 * call, so a dropdown's option point has to be asked for after its list has opened.
 */
#include "engine/Automation.h"

#include <algorithm>
#include <cmath>

#include "engine/Pointer.h"
#include "engine/Scene.h"
#include "ui/Widgets.h"

namespace engine {

namespace {

bool Interactive(Node& n) {
  return n.Get<ui::Button>() || n.Get<ui::Toggle>() || n.Get<ui::InputField>() ||
         n.Get<ui::Slider>() || n.Get<ui::Dropdown>();
}

// A node counts as inside itself, and a null `n` is inside nothing; Reaches relies on this when no
// node was hit or drawn.
bool IsInside(Node* n, Node& ancestor) {
  for (; n; n = n->Parent())
    if (n == &ancestor) return true;
  return false;
}

// The scroll view that clips `n` at `p`, if any: an ancestor whose rect does not hold p.
Node* ClippedBy(Node& n, Vec2 p) {
  for (Node* a = n.Parent(); a; a = a->Parent())
    if (a->Get<ui::ScrollView>() && !a->WorldRect().Contains(p)) return a;
  return nullptr;
}

// A point of a slider's track at `fraction` of its length, on the canvas.
Vec2 TrackPoint(Node& slider, float fraction) {
  Rect r = slider.LocalRect();
  return slider.WorldTransform().Apply({r.x + r.w * fraction, r.y + r.h / 2});
}

float SliderShare(ui::Slider& s) {
  float span = s.maxValue - s.minValue;
  // An empty value range counts as share 0, which avoids dividing by zero. A value of 15 between
  // 10 and 20 gives 0.5.
  return span != 0 ? std::clamp((s.Value() - s.minValue) / span, 0.0f, 1.0f) : 0.0f;
}

}  // namespace

bool IsShown(Node& n) { return !n.IsDestroyed() && n.ActiveInHierarchy(); }

bool IsInteractable(Node& n) {
  if (!IsShown(n)) return false;
  if (auto* b = n.Get<ui::Button>()) return b->interactable;
  if (auto* t = n.Get<ui::Toggle>()) return t->interactable;
  if (auto* f = n.Get<ui::InputField>()) return f->interactable;
  if (auto* s = n.Get<ui::Slider>()) return s->interactable;
  return true;
}

std::string NodeText(Node& n) {
  if (auto* l = n.Get<ui::Label>()) return l->text();
  if (auto* f = n.Get<ui::InputField>()) return f->text();
  if (auto* d = n.Get<ui::Dropdown>()) {
    int v = d->Value();
    // A value outside the options, such as -1, reads as empty text.
    return v >= 0 && v < static_cast<int>(d->options.size()) ? d->options[v] : std::string();
  }
  if (auto* l = n.GetInHierarchy<ui::Label>()) return l->text();
  return {};
}

bool OnCanvas(Vec2 p) {
  return std::fabs(p.x) <= kCanvasWidth / 2 && std::fabs(p.y) <= kCanvasHeight / 2;
}

// The top-left corner (0, 0) becomes (-540, 960), and (540, 960) becomes the centre (0, 0).
Vec2 FromTopLeft(float x, float y) { return {x - kCanvasWidth / 2, kCanvasHeight / 2 - y}; }

std::string PathOf(Scene& scene, Node& n) {
  std::string path = n.name;
  for (Node* a = n.Parent();; a = a->Parent()) {
    // Ancestors are prepended one at a time until the lookup lands on this very node, which keeps
    // the path short. At the root the loop gives up, and the path returned then may still resolve
    // to another node.
    if (scene.FindByPath(path) == &n || !a || a == &scene.Root()) return path;
    path = a->name + "/" + path;
  }
}

// The order of the checks decides which reason is reported: a hidden node is called hidden even if
// it is also off screen. `why` is written only on failure.
bool Reaches(Scene& scene, Node& n, const std::string& path, Vec2 p, std::string& why,
             bool insideCounts) {
  if (!IsShown(n)) {
    why = path + " is hidden";
    return false;
  }
  if (Node* view = ClippedBy(n, p)) {
    why = path + " is scrolled out of view in " + PathOf(scene, *view);
    return false;
  }
  if (!OnCanvas(p)) {
    why = path + " is off screen";
    return false;
  }
  // While an option list is open, a press on a node other than its dropdown is refused before the
  // hit test is even made.
  if (ui::Dropdown* open = OpenOptionList(scene); open && &open->node() != &n) {
    why = path + " is covered by the open option list of " + PathOf(scene, open->node());
    return false;
  }
  Node* drawn = nullptr;
  Node* target = PressTarget(scene, p, &drawn);
  // A label or picture inside a button is tapped through its button.
  bool reached = target == &n || (target && !Interactive(n) && IsInside(&n, *target)) ||
                 (insideCounts && (IsInside(drawn, n) || IsInside(target, n)));
  if (reached) return true;
  // Name the widget in the way, or else the picture drawn over the spot.
  Node* other = target && (Interactive(*target) || !drawn) ? target : drawn;
  why = path + (other ? " is covered by " + PathOf(scene, *other) : " does not take a tap there");
  return false;
}

bool TapPoint(Scene& scene, Node& n, const std::string& path, Vec2& p, std::string& why) {
  // `p` is set before the checks, so it holds the centre even when the call fails.
  p = n.WorldCentre();
  if (!Reaches(scene, n, path, p, why)) return false;
  if (!IsInteractable(n)) {
    why = path + " is inert";
    return false;
  }
  return true;
}

PointerFrames TapFrames(Vec2 p) {
  return {{{Input::PointerEvent::Down, p}}, {{Input::PointerEvent::Up, p}}};
}

PointerFrames StrokeFrames(const std::vector<Vec2>& points, int stepsPerSegment) {
  PointerFrames frames;
  if (points.empty()) return frames;
  // With no steps at all the moves would be missing and the finger would jump to the release
  // point.
  stepsPerSegment = std::max(1, stepsPerSegment);
  frames.push_back({{Input::PointerEvent::Down, points.front()}});
  for (std::size_t k = 1; k < points.size(); ++k) {
    Vec2 a = points[k - 1], b = points[k];
    for (int i = 1; i <= stepsPerSegment; ++i) {
      // `t` reaches 1 on the last step, so a segment ends at its own point: three steps from x = 0
      // to 90 move to 30, 60 and 90.
      float t = static_cast<float>(i) / static_cast<float>(stepsPerSegment);
      frames.push_back({{Input::PointerEvent::Move, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}}});
    }
  }
  frames.push_back({{Input::PointerEvent::Up, points.back()}});
  return frames;
}

PointerFrames DragFrames(Vec2 from, Vec2 to, int steps) { return StrokeFrames({from, to}, steps); }

bool SelectPlan(Scene& scene, Node& n, const std::string& path, int index, Vec2& dropdownTap,
                bool& needsOpening, std::string& why) {
  auto* d = n.Get<ui::Dropdown>();
  if (!d) {
    why = path + " is not a dropdown";
    return false;
  }
  if (index < 0 || index >= static_cast<int>(d->options.size())) {
    why = path + " has no option " + std::to_string(index);
    return false;
  }
  needsOpening = !d->expanded;
  // An open list needs no first tap, so `dropdownTap` is left untouched. The comma expression sets
  // the message and yields false.
  if (!needsOpening) return IsShown(n) || (why = path + " is hidden", false);
  return TapPoint(scene, n, path, dropdownTap, why);
}

// Call this once the tap on the dropdown has been processed. The index is not checked here, since
// SelectPlan has already done so.
bool OptionPoint(Node& n, const std::string& path, int index, Vec2& p, std::string& why) {
  auto* d = n.Get<ui::Dropdown>();
  if (!d || !d->expanded || !IsShown(n)) {
    why = "the option list of " + path + " did not open";
    return false;
  }
  Rect r = d->OptionRect(index);
  p = {r.x + r.w / 2, r.y + r.h / 2};
  if (!OnCanvas(p)) {
    why = "option " + std::to_string(index) + " of " + path + " is off screen";
    return false;
  }
  return true;
}

bool DragPlan(Scene& scene, Node& n, const std::string& path, Vec2 delta, Vec2& from, Vec2& to,
              std::string& why) {
  auto* slider = n.Get<ui::Slider>();
  // The handle's place comes from the slider's current value, so the drag starts on the handle and
  // not at the middle of the track.
  from = slider ? TrackPoint(n, SliderShare(*slider)) : n.WorldCentre();
  to = {from.x + delta.x, from.y + delta.y};
  // Only the starting point is checked; `to` may lie outside the node or the canvas. A press on an
  // item inside a scroll view still counts as reaching the view.
  if (!Reaches(scene, n, path, from, why, n.Get<ui::ScrollView>() != nullptr)) return false;
  if (!IsInteractable(n)) {
    why = path + " is inert";
    return false;
  }
  return true;
}

bool DragToPlan(Scene& scene, Node& n, const std::string& path, float fraction, PointerFrames& frames,
                std::string& why) {
  frames.clear();
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  if (auto* slider = n.Get<ui::Slider>()) {
    Vec2 from = TrackPoint(n, SliderShare(*slider));
    if (!Reaches(scene, n, path, from, why)) return false;
    if (!slider->interactable) {
      why = path + " is inert";
      return false;
    }
    frames = DragFrames(from, TrackPoint(n, fraction));
    return true;
  }
  auto* view = n.Get<ui::ScrollView>();
  if (!view || !view->content) {
    why = path + " is neither a slider nor a scroll view";
    return false;
  }
  Vec2 centre = n.WorldCentre();
  if (!Reaches(scene, n, path, centre, why, true)) return false;
  // Along the scroll axis, c is how far the content has moved towards its end and a finger
  // moving d that way moves it by d.
  Vec2 range = view->ScrollRange(), pos = view->content->AnchoredPosition();
  // Vertical wins when the view scrolls both ways or neither.
  bool vertical = view->vertical || !view->horizontal;
  // The horizontal position is negated so that `c` grows from 0 towards `end` on either axis.
  float end = vertical ? range.y : range.x, c = vertical ? pos.y : -pos.x;
  // With a range of 1000, a fraction of 0.5 and the content at 200, the way left is 300. A
  // negative way scrolls back towards the start.
  float way = fraction * end - c;
  // A stroke covers at most 60% of the view, so when centred it stays 30% or less to each side of
  // the middle.
  float stroke = 0.6f * (vertical ? n.Size().y : n.Size().x);
  if (stroke <= 0) {
    why = path + " has no room to drag in";
    return false;
  }
  auto at = [&](float start, float d) {
    // Shifts the route so that it is centred: with a step of 480, the finger goes from -240 to 240
    // around the middle.
    float along = d - start;
    return vertical ? Vec2{centre.x, centre.y + along} : Vec2{centre.x - along, centre.y};
  };
  // In a view 800 units high a stroke is at most 480, so a way of 1000 takes strokes of 480, 480
  // and 40. A remainder of half a unit or less counts as arrived.
  while (std::fabs(way) > 0.5f) {
    float step = std::clamp(way, -stroke, stroke);
    float start = step / 2;  // the stroke runs across the view's centre
    std::vector<float> route{0};
    // A short way does not pass the drag threshold: overshoot where there is room, and return.
    constexpr float kOver = 30;
    // A step of 10 with room ahead becomes the route 0, 40, 10. Without room ahead it tries the
    // other side, and with neither it goes straight there.
    if (std::fabs(step) < kOver) {
      if (c + std::max(step, 0.0f) + kOver <= end) route.push_back(step + kOver);
      else if (c + std::min(step, 0.0f) - kOver >= 0) route.push_back(step - kOver);
    }
    route.push_back(step);
    std::vector<Vec2> points;
    for (float d : route) points.push_back(at(start, d));
    auto more = StrokeFrames(points);
    frames.insert(frames.end(), more.begin(), more.end());
    // The position is carried forward by calculation, not read back, because none of these strokes
    // has been played yet.
    c += step;
    way -= step;
  }
  return true;
}

}  // namespace engine
