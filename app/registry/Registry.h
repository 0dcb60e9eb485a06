#pragma once
#include "engine/Scene.h"

// Registers every scene controller (by scene name) and every behaviour type that scene files
// name. One line per type; keep the list sorted by scene.
void RegisterBehaviours(engine::BehaviourRegistry& registry);
