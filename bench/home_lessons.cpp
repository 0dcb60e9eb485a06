// The home scene's lesson list with a book of 500 lessons: how long the scene-start set-up
// (figures, destroying the old items, building 500 items from the template) takes, beside
// making as many bare nodes in the same run, and against the 16.7 ms of a frame at 60 fps.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/registry/Registry.h"
#include "backend/headless/Headless.h"
#include "core/Global.h"
#include "core/TestSupport.h"
#include "home/Main.h"
#include "Measure.h"

namespace {

using namespace bench;

// The anchor: as many bare nodes as the list's items have, made, attached and freed.
double BareNodes(int items, int nodesPerItem) {
  auto t0 = Clock::now();
  {
    engine::Node root;
    for (int i = 0; i < items; ++i) {
      auto item = std::make_unique<engine::Node>("item");
      for (int k = 1; k < nodesPerItem; ++k) item->AddChild(std::make_unique<engine::Node>("part"));
      root.AddChild(std::move(item));
    }
  }
  return Ms(t0, Clock::now());
}

}  // namespace

int main() {
  engine::BehaviourRegistry registry;
  RegisterBehaviours(registry);
  headless::TestApp app(registry);
  GlobalsForTest globals(&app.services);

  constexpr int kLessons = 500;
  Global::QuorlixNow = {2026, 12, 23, 9, 0, 0};
  BookInfo& book = Global::BookList.Emplace();
  book.BookId = 90001;
  book.BookName = "基准课本";
  Global::User::CurrentBookId = 90001;
  Global::CurMenuId = 1;
  for (int i = 0; i < kLessons * 2; ++i) {
    LessonInfo& l = Global::LessonList.Emplace();
    l.LessonId = i + 1;
    l.BookId = i % 2 ? 90001 : 90002;  // half belong to another book and are skipped
    l.LessonNumber = i / 2 + 1;
    l.LessonName = "第" + std::to_string(i / 2 + 1) + "课 名词的单复数";
    l.BoxId = i % 7;
    l.StudyLoop = i % 3 == 0;
    l.StudyTime = {2026, 12, 20 + i % 4, 10, 0, 0};
    for (int q = 0; q < 12; ++q) l.QuestionList.emplace_back(i * 12 + q);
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
  int nodesPerItem = 0;
  app.Find("vLesson/item0")->Walk([&](engine::Node&) { ++nodesPerItem; });
  std::vector<double> freed, bare, ratio;
  for (int run = 0; run < 50; ++run) {
    auto t0 = Clock::now();
    main->Start();  // rebuild: old items destroyed, 500 new ones made
    auto t1 = Clock::now();
    app.Frame();    // deferred destruction of the old items
    auto t2 = Clock::now();
    rebuild.push_back(Ms(t0, t1));
    freed.push_back(Ms(t1, t2));
    bare.push_back(BareNodes(kLessons, nodesPerItem));
    ratio.push_back(rebuild.back() / bare.back());
  }
  std::printf("home lesson list, %d lessons of the current book, %d nodes an item\n", kLessons, nodesPerItem);
  Report("rebuild: the scene-start set-up (goal < 2 ms)", rebuild);
  Report("the next frame, freeing the old items", freed);
  Report("anchor: as many bare nodes made and freed", bare);
  std::sort(ratio.begin(), ratio.end());
  std::printf("%-44s median %7.2fx\n", "rebuild / anchor, same run", ratio[ratio.size() / 2]);
  Report("whole scene load + first frame", load);
  return 0;
}
