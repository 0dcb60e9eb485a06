/*
 * Passes binding, start-up and data on to four panels and stacks their cards under RhythmCard.
 * Start fills three of them before the first Layout; the history loads later and lays the cards
 * out again when it calls back.
 */
#include "home/StudyTab.h"

#include "core/Global.h"
#include "home/Main.h"

namespace {
constexpr float kGap = 20;
}

StudyTab::StudyTab(Main& main) : forecast(main), weak(main), practice(main), history(main), main_(main) {}

void StudyTab::Bind(engine::Binder& b) {
  BIND(b, vStudy);
  BIND(b, RhythmCard);
  forecast.Bind(b);
  weak.Bind(b);
  practice.Bind(b);
  history.Bind(b);
}

void StudyTab::Awake() {
  forecast.Awake();
  weak.Awake();
  practice.Awake();
  history.Awake();
}

void StudyTab::Start(const std::vector<LessonInfo*>& lessons) {
  forecast.Refresh(lessons);
  auto questions = WeakPoints::CountQuestions(lessons, Global::User::PracticeList);
  weak.Refresh(questions);
  practice.Refresh(questions);
  Layout();
}

void StudyTab::Shown() {
  if (historyAsked_) return;
  // Set before the task starts, so showing the tab again cannot start a second load.
  historyAsked_ = true;
  main_.StartTask("LoadHistory", history.Load([this] { Layout(); }));
}

void StudyTab::Layout() {
  // y falls as cards stack: with RhythmCard at -20 and 300 high, the first card goes to -340.
  float y = RhythmCard->AnchoredPosition().y - RhythmCard->Size().y;
  for (engine::Node* card : {&forecast.bForecast->node(), weak.pWeakCard, practice.pPracticeCard,
                             history.bHistoryNode}) {
    if (!card->ActiveSelf()) continue;
    y -= kGap;
    card->SetAnchoredPosition({0, y});
    y -= card->Size().y;
  }
  vStudy->SetHeight(-y + 40);
}
