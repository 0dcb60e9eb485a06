// The home scene's lesson list with a book of 500 lessons: how long the scene-start set-up
// (figures, destroying the old items, building 500 items from the template) takes, against
// the 16.7 ms of one frame at 60 fps.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/registry/Registry.h"
#include "backend/headless/Headless.h"
#include "core/Global.h"
#include "core/TestSupport.h"
#include "home/Main.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s median %7.3f ms   min %7.3f ms   max %7.3f ms   (%zu runs)\n", what,
              ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
}

}  // namespace

int main() {
  engine::BehaviourRegistry registry;
  RegisterBehaviours(registry);
  headless::TestApp app(registry);
  GlobalsForTest globals(&app.services);

  constexpr int kLessons = 500;
  Global::QuorlixNow = {2026, 12, 23, 9, 0, 0};
  auto book = std::make_unique<BookInfo>();
  book->BookId = 90001;
  book->BookName = "基准课本";
  Global::BookList.push_back(std::move(book));
  Global::User::CurrentBookId = 90001;
  Global::CurMenuId = 1;
  for (int i = 0; i < kLessons * 2; ++i) {
    auto l = std::make_unique<LessonInfo>();
    l->LessonId = i + 1;
    l->BookId = i % 2 ? 90001 : 90002;  // half belong to another book and are skipped
    l->LessonNumber = i / 2 + 1;
    l->LessonName = "第" + std::to_string(i / 2 + 1) + "课 名词的单复数";
    l->BoxId = i % 7;
    l->StudyLoop = i % 3 == 0;
    l->StudyTime = {2026, 12, 20 + i % 4, 10, 0, 0};
    for (int q = 0; q < 12; ++q) l->QuestionList.emplace_back(i * 12 + q);
    Global::LessonList.push_back(std::move(l));
  }

  std::vector<double> load, rebuild;
  for (int run = 0; run < 20; ++run) {
    auto t0 = Clock::now();
    app.Load("Main");  // scene file, bindings, creation set-up, scene start, one frame
    load.push_back(Ms(t0, Clock::now()));
  }
  auto* main = app.Scene().ControllerAs<Main>();
  if (!main || main->LessonItems().size() != kLessons) {
    std::fprintf(stderr, "the list did not build\n");
    return 1;
  }
  for (int run = 0; run < 50; ++run) {
    auto t0 = Clock::now();
    main->Start();  // rebuild: old items destroyed, 500 new ones made
    rebuild.push_back(Ms(t0, Clock::now()));
    app.Frame();    // deferred destruction of the old items
  }
  std::printf("home lesson list, %d lessons of the current book\n", kLessons);
  Report("scene start set-up (rebuild)", rebuild);
  Report("whole scene load + first frame", load);
  return 0;
}
