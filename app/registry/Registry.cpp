#include "app/registry/Registry.h"

#include "home/Main.h"
#include "home/ScrollControl.h"
#include "home/Setting.h"
#include "home/User.h"
#include "study/Study.h"
#include "tree/KnowTree.h"

void RegisterBehaviours(engine::BehaviourRegistry& registry) {
  registry.Add<KnowTree>("KnowTree");
  registry.Add<Main>("Main");
  registry.Add<ScrollControl>("ScrollControl");
  registry.Add<Setting>("Setting");
  registry.Add<Study>("Study");
  registry.Add<User>("User");
}
