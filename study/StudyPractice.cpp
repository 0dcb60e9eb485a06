// The study screen's practice runs: the run is built from the questions the home screen chose,
// studied like a lesson, and saved as practice answers.
#include <cmath>

#include "core/JsonReader.h"
#include "core/Practice.h"
#include "study/Study.h"
#include "study/WordSort.h"

namespace {

// Slot i must be 0 to 4. BeginPractice and EndPractice both use this order, so each saved value
// goes back to the counter it came from.
int* DayCounters(int i) {
  int* counters[5] = {&Global::User::ValidSecToday, &Global::User::ClickTimesToday,
                      &Global::User::RightClickToday, &Global::User::WrongClickToday,
                      &Global::User::OuttimeTimesToday};
  return counters[i];
}

}  // namespace

// The day counters are copied before any practice answer can change them, because EndPractice
// writes these values back.
void Study::BeginPractice() {
  practiceRun = std::make_unique<LessonInfo>(Practice::MakeRun());
  practiceRunId = RunJournal::NewRunId();
  Global::User::PracticeQuestions.clear();
  for (int i = 0; i < 5; ++i) dayCountersBefore[i] = *DayCounters(i);
  currentLesson = practiceRun.get();
}

void Study::ShowPracticePrompt() {
  tInfo->SetText("错题练习共" + std::to_string(WordSort::GetQuestionNum()) +
                 "道题目\n练习不改变课程的学习阶段\n是否开始练习?");
  if (auto* l = bTipOk->node().GetInHierarchy<ui::Label>(0)) l->SetText("开始练习");
  if (engine::Node* title = pTip->FindDescendant("TipTitle"))
    if (auto* l = title->Get<ui::Label>()) l->SetText("错题练习");
}

// Does nothing for a lesson. After a practice run it drops whatever the answers added to the day
// counters: 40 clicks before and 46 after become 40 again.
void Study::EndPractice() {
  if (!practiceRun) return;
  for (int i = 0; i < 5; ++i) *DayCounters(i) = dayCountersBefore[i];
  // The queue must not point at a run that ends with this screen.
  if (WordSort::currentLesson == practiceRun.get()) WordSort::currentLesson = nullptr;
}

engine::Task Study::SavePractice() {
  bSaveRetry->node().SetActive(false);
  bSaveBack->node().SetActive(false);
  tSaveStatus->SetColor(engine::Color::FromRGBA8(0x91, 0x99, 0xB2));
  tSaveStatus->SetText("正在保存练习记录…");
  tSaveStatus->node().SetActive(true);
  // The end time is taken on the first try only, so a later retry still reports the time studied
  // and not the wait in between.
  if (!runSettled) {
    EndTime = static_cast<float>(Time());
    runSettled = true;
  }
  // Part seconds are dropped: a start at 12.5 and an end at 75.0 give 62.
  const int seconds = static_cast<int>(std::floor(EndTime - StartTime));
  platform::HttpRequestPtr req = Practice::SaveRequest(*practiceRun, seconds, practiceRunId);
  if (!req || !req->StartError().empty()) {
    if (req) Global::Log(req->StartError());
    ShowSaveFailure("无法连接服务器", false);
    co_return;
  }
  co_await req;
  Global::Log("SavePractice return - " + req->Text());
  std::string why;
  if (req->Failed()) {
    ShowSaveFailure("无法连接服务器", false);
    co_return;
  }
  if (!Practice::ApplyReply(req->Text(), &why)) {
    ShowSaveFailure(why, false);
    co_return;
  }
  tSaveStatus->SetText("练习记录已保存");
  bResult->node().SetActive(true);
}
