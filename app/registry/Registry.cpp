#include "app/registry/Registry.h"

void RegisterBehaviours(engine::BehaviourRegistry& registry) {
  (void)registry;
}
