#pragma once
// Test helpers: put every static of Global, Global::User and WordSort back to its initial
// value, so that tests in one process do not see each other's state.
#include "platform/Services.h"

// Resets the statics and sets Global::Services to `services` (which may be null).
void ResetGlobalsForTest(platform::Services* services = nullptr);

// Resets on construction (with `services`) and again on destruction (with none), e.g. as a
// member of a test fixture next to a headless::TestApp.
class GlobalsForTest {
 public:
  explicit GlobalsForTest(platform::Services* services = nullptr) { ResetGlobalsForTest(services); }
  ~GlobalsForTest() { ResetGlobalsForTest(nullptr); }
  GlobalsForTest(const GlobalsForTest&) = delete;
  GlobalsForTest& operator=(const GlobalsForTest&) = delete;
};
