#pragma once
// Routes the pointer events of a frame to the widgets and behaviours under the pointer:
// presses and clicks of buttons, toggles, input fields and dropdowns, slider drags, scroll
// views dragged or wheeled, and the pointer callbacks of behaviours.
#include "engine/Engine.h"

namespace ui {
class Dropdown;
}

namespace engine {

// The node a press at canvas point `p` goes to: the nearest node with a widget or behaviour at
// or above what is drawn on top there (nullptr when nothing there takes the pointer). An open
// option list takes any press first (see OpenOptionList). `drawnOnTop` gets the node hit.
Node* PressTarget(Scene& scene, Vec2 p, Node** drawnOnTop = nullptr);
// The dropdown whose option list is open, or nullptr.
ui::Dropdown* OpenOptionList(Scene& scene);

class PointerRouter {
 public:
  void Process(Scene& scene, const std::vector<Input::PointerEvent>& events);
  // Forgets nodes of a subtree about to be deleted (or of a scene about to end).
  void Forget(Node& subtree);
  void Reset();

 private:
  void Down(Scene& scene, Vec2 p);
  void Move(Scene& scene, Vec2 p);
  void Up(Scene& scene, Vec2 p);
  void Wheel(Scene& scene, Vec2 delta);
  void SetHover(Node* n, Vec2 p);
  PointerEventData Data(Vec2 p) const { return {p, pressPos_, {p.x - last_.x, p.y - last_.y}}; }

  Node* pressed_ = nullptr;   // the node that took the press
  Node* hover_ = nullptr;
  Node* scroll_ = nullptr;    // the scroll view being dragged
  Vec2 pressPos_{}, last_{};
  bool dragging_ = false;
};

}  // namespace engine
