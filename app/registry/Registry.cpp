#include "app/registry/Registry.h"

#include "study/Study.h"

void RegisterBehaviours(engine::BehaviourRegistry& registry) {
  registry.Add<Study>("Study");
}
