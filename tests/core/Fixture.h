#pragma once
// Shared fixture of the core tests: the headless service doubles and fresh Global state for
// every test.
#include <gtest/gtest.h>

#include "backend/headless/Headless.h"
#include "core/Global.h"
#include "core/TestSupport.h"

namespace coretest {

class CoreTest : public ::testing::Test {
 protected:
  CoreTest() {
    services.http = &http;
    services.log = &log;
    services.files = &files;
    services.device = &device;
  }
  headless::FakeHttp http;
  headless::MemoryLog log;
  headless::TempFiles files;
  headless::FixedDevice device;
  platform::Services services;
  GlobalsForTest globals{&services};
};

}  // namespace coretest
