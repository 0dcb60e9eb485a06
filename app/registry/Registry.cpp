/*
 * Ties the type names used in scene files to the C++ classes behind them. RegisterBehaviours only
 * fills the registry it is given; main calls it before building the engine on that registry.
 */
#include "app/registry/Registry.h"

#include "app/registry/ScriptDemo.h"
#include "book/Book.h"
#include "home/Main.h"
#include "home/ScrollControl.h"
#include "home/Setting.h"
#include "home/User.h"
#include "login/DocumentPanel.h"
#include "login/Init.h"
#include "login/LogViewer.h"
#include "login/Login.h"
#include "login/LoginLightAnima.h"
#include "study/Study.h"
#include "text/LineFeedFixed.h"
#include "text/NonBreakingSpaceTextComponent.h"
#include "text/TextFit.h"
#include "tree/KnowTree.h"
#include "video/avpControl.h"
#include "video/videoplay.h"

// Each string is written by hand, not derived from the type, so it must match the scene files
// exactly, including case: avpControl and videoplay start in lower case. Renaming a class does not
// change its registered name.
void RegisterBehaviours(engine::BehaviourRegistry& registry) {
  registry.Add<Book>("Book");
  registry.Add<DocumentPanel>("DocumentPanel");
  registry.Add<Init>("Init");
  registry.Add<KnowTree>("KnowTree");
  registry.Add<LineFeedFixed>("LineFeedFixed");
  registry.Add<LogViewer>("LogViewer");
  registry.Add<Login>("Login");
  registry.Add<LoginLightAnima>("LoginLightAnima");
  registry.Add<Main>("Main");
  registry.Add<NonBreakingSpaceTextComponent>("NonBreakingSpaceTextComponent");
  registry.Add<ScriptDemo>("ScriptDemo");
  registry.Add<ScrollControl>("ScrollControl");
  registry.Add<Setting>("Setting");
  registry.Add<Study>("Study");
  registry.Add<TextFit>("TextFit");
  registry.Add<User>("User");
  registry.Add<avpControl>("avpControl");
  registry.Add<videoplay>("videoplay");
}
