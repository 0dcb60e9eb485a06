#pragma once
// Helpers shared by the end-to-end tests: temporary folders, files, blocking requests, the
// app's registry, frames until a condition holds, and scripted runs of the app binary.
#include <filesystem>
#include <functional>
#include <string>

#include "backend/headless/Headless.h"
#include "engine/Scene.h"
#include "platform/Http.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, named after `what`.
std::filesystem::path TempDir(const std::string& what);
std::string ReadFile(const std::filesystem::path& path);
// Posts the form and waits (at most 20 s) for the reply text ("" when none came).
std::string Post(platform::Http& http, const std::string& url, const platform::FormFields& fields);
// Runs frames of `app` in real time until `done` holds; false after `seconds`.
bool RunUntil(headless::TestApp& app, const std::function<bool()>& done, int seconds = 20);
// Every scene controller and behaviour of the app, registered once.
const engine::BehaviourRegistry& AppRegistry();
class TestServer;
// What the login scene does before the home scene, done directly for a test that drives a later
// screen in-process: the server's course files parsed into the Global lists, then the user
// check and the sign-in over `http`, applied to Global::User. Fails the calling test (gtest
// assertions; wrap the call in ASSERT_NO_FATAL_FAILURE) when any step fails.
void SignInAsTheAppDoes(const TestServer& server, platform::Http& http, const std::string& user,
                        const std::string& password);
// Script lines that accept the first-use prompt as a new learner does: open and close both
// documents, then agree.
extern const char* const kAcceptFirstUse;
// Runs the app binary headless on `script` with `args` (e.g. "--server-root URL") and the data
// folder `dataDir`; returns its exit status and puts its output into `log`.
int RunAppScript(const std::string& args, const std::filesystem::path& dataDir,
                 const std::string& script, std::string& log);

}  // namespace testsupport
