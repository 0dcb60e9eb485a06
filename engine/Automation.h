#pragma once
// Driving widgets by name, the way a learner would: shared by scripted runs and scene tests.
#include <string>

#include "engine/Node.h"

namespace engine {

// Shown: active with every ancestor active.
bool IsShown(Node& n);
// Reacts to input: shown, and its button, toggle, input field, dropdown or slider is
// interactable (a node without any of them counts as interactable when shown).
bool IsInteractable(Node& n);
// Clicks the node's widget: a button (onClick), a toggle (Click), an input field (focus), a
// dropdown (opens nothing; use SelectOption). False with `why` when hidden, inert or not a
// clickable widget.
bool ClickNode(Node& n, std::string& why);
// Picks option `index` of a dropdown.
bool SelectOption(Node& n, int index, std::string& why);
// The text a learner reads: a label's text, else a button's (or any node's) first label
// inside, else an input field's text.
std::string NodeText(Node& n);

}  // namespace engine
