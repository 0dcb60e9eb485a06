#pragma once
// Driving widgets by name, the way a learner would: shared by scripted runs and scene tests.
// Nothing here calls a widget directly; it finds where a finger would go, and the taps, drags
// and wheel turns then run through the pointer dispatch that a mouse or a finger uses.
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Node.h"

namespace engine {

// Shown: active with every ancestor active.
bool IsShown(Node& n);
// Reacts to input: shown, and its button, toggle, input field, dropdown or slider is
// interactable (a node without any of them counts as interactable when shown).
bool IsInteractable(Node& n);
// The text a learner reads: a label's text, else a button's (or any node's) first label
// inside, else an input field's text.
std::string NodeText(Node& n);

// The design canvas: 1080 x 1920 units, origin at its centre, y up.
constexpr float kCanvasWidth = 1080, kCanvasHeight = 1920;
bool OnCanvas(Vec2 p);
// Script coordinates (from the canvas's top-left corner, y down) to canvas points and back.
Vec2 FromTopLeft(float x, float y);

// The shortest path (name, or ancestor/…/name) that Scene::FindByPath resolves to `n`.
std::string PathOf(Scene& scene, Node& n);

// Whether a press at canvas point `p` would reach `n` (`path` names it in the messages). When
// not, `why` says what stands in the way: "PATH is hidden", "PATH is off screen", "PATH is
// scrolled out of view in VIEW", "PATH is covered by OTHER". A press that reaches a node inside
// `n` counts only when `insideCounts` (drags of a scroll view over its items).
bool Reaches(Scene& scene, Node& n, const std::string& path, Vec2 p, std::string& why,
             bool insideCounts = false);
// The point a finger taps to press `n`: the centre of its drawn rect, checked with Reaches;
// also fails with "PATH is inert" when the widget would not react.
bool TapPoint(Scene& scene, Node& n, const std::string& path, Vec2& p, std::string& why);

// Pointer input spread over frames, as a finger gives it: the events of each frame in turn.
using PointerFrames = std::vector<std::vector<Input::PointerEvent>>;
// A press in one frame and the release in the next.
PointerFrames TapFrames(Vec2 p);
// A press at `from`, moves in `steps` frames to `to`, and the release.
PointerFrames DragFrames(Vec2 from, Vec2 to, int steps = 6);
// A press at the first point, moves through the others, and the release at the last.
PointerFrames StrokeFrames(const std::vector<Vec2>& points, int stepsPerSegment = 3);

// Plans a tap on option `index` of dropdown `n`: a tap on the dropdown unless its list is
// open, then a tap on the option. False with `why` like TapPoint, or when there is no such
// option. The option's point is computed when its tap is due (the list must be open then).
bool SelectPlan(Scene& scene, Node& n, const std::string& path, int index, Vec2& dropdownTap,
                bool& needsOpening, std::string& why);
bool OptionPoint(Node& n, const std::string& path, int index, Vec2& p, std::string& why);

// Plans a drag: a slider is pressed at its handle, anything else at its centre. `delta` is in
// canvas units (y up).
bool DragPlan(Scene& scene, Node& n, const std::string& path, Vec2 delta, Vec2& from, Vec2& to,
              std::string& why);
// A slider's handle to `fraction` of its track, or a scroll view's content to `fraction` of
// its range (0 the top or left end, 1 the bottom or right end), as the drag strokes a finger
// makes (a long way takes several strokes inside the view).
bool DragToPlan(Scene& scene, Node& n, const std::string& path, float fraction, PointerFrames& frames,
                std::string& why);

}  // namespace engine
