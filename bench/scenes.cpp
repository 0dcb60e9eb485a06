// Scene switches on the headless backend with a course loaded: Main → Study (the study
// screen's set-up, its first frame and the first question) and back, the way the home
// screen's start button and the study screen's way home do it.
//
//   bench_scenes [--runs N] [--course sample|synth]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/registry/Registry.h"
#include "backend/headless/Headless.h"
#include "core/DataFiles.h"
#include "core/Global.h"
#include "core/TestSupport.h"
#include "Measure.h"

namespace fs = std::filesystem;

using namespace bench;

int main(int argc, char** argv) {
  int runs = 20;
  std::string course = "sample";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") runs = std::max(10, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--course") course = argv[i + 1];
  }
  fs::path work = fs::temp_directory_path() / ("grammar-bench-scenes-" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::string server = GRAMMAR_SERVER_BINARY, source = GRAMMAR_SOURCE_DIR "/content";
  if (course == "synth") {
    source = (work / "src").string();
    if (std::system(("'" + server + "' synth --out '" + source + "' >/dev/null").c_str()) != 0) return 1;
  }
  if (std::system(("'" + server + "' course --content '" + source + "' --out '" + (work / "dat").string() +
                   "' >/dev/null").c_str()) != 0)
    return 1;

  engine::BehaviourRegistry registry;
  RegisterBehaviours(registry);
  headless::TestApp app(registry);
  GlobalsForTest globals(&app.services);
  for (const auto& info : DataFiles::All()) {
    std::ifstream in(work / "dat" / info.name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    DataFiles::ParseInto(info.kind, text.str());
  }
  // The first book with lessons, its first lesson current, as after a sign-in with its right.
  const LessonInfo* lesson = nullptr;
  for (const auto& l : Global::LessonList)
    if (!l.QuestionList.empty()) {
      lesson = &l;
      break;
    }
  if (!lesson) return 1;
  Global::User::CurrentBookId = lesson->BookId;
  Global::User::CurrentLessonId = lesson->LessonId;
  Global::User::BookPermissionList.push_back(lesson->BookId);
  Global::QuorlixNow = {2026, 12, 23, 9, 0, 0};
  Global::CurMenuId = 0;

  std::vector<double> toStudy, toMain, firstQuestion;
  app.Load("Main");
  if (app.Scene().Name() != "Main") return 1;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    app.engine->LoadScene("Study");
    app.Frame();  // the switch, the study screen's set-up and its first frame
    auto t1 = Clock::now();
    if (app.Scene().Name() != "Study" || !app.Click("bTipOk")) {  // the first question is presented
      std::fprintf(stderr, "the study screen did not open (scene %s)\n", app.Scene().Name().c_str());
      return 1;
    }
    auto t2 = Clock::now();
    app.Frame();
    auto t3 = Clock::now();
    app.engine->LoadScene("Main");
    app.Frame();
    auto t4 = Clock::now();
    toStudy.push_back(Ms(t0, t1));
    firstQuestion.push_back(Ms(t1, t2) + Ms(t2, t3));
    toMain.push_back(Ms(t3, t4));
  }
  std::printf("scene switches on the headless backend, %s course (%zu lessons, %zu questions)\n", course.c_str(),
              Global::LessonList.size(), Global::QuestionList.size());
  Report("Main -> Study, with its first frame", toStudy);
  Report("the first question and its frame", firstQuestion);
  Report("Study -> Main, with its first frame", toMain);
  fs::remove_all(work);
  return 0;
}
