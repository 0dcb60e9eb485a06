/*
 * Turns the per-question counts from the study tab into a run of the most missed questions.
 * Refresh stores the run, and a click hands it to the Study scene through
 * Global::User::PracticeQuestions, so the click uses the run of the last Refresh.
 */
#include "home/PracticePanel.h"

#include "core/Global.h"
#include "home/Main.h"

void PracticePanel::Bind(engine::Binder& b) {
  BIND(b, pPracticeCard);
  BIND(b, tPracticeInfo);
  BIND(b, bPractice);
}

void PracticePanel::Awake() {
  bPractice->onClick.AddListener([this] { OnPracticeClick(); });
}

bool PracticePanel::Offered() const { return Global::ServerPractice; }

void PracticePanel::Refresh(const std::vector<WeakPoints::QuestionCounts>& questions) {
  run_ = WeakPoints::MostMissed(questions, WeakPoints::PRACTICE_SIZE);
  const int missed = WeakPoints::MissedCount(questions);
  if (missed == 0) {
    tPracticeInfo->SetText("还没有错题。答错或超时的题目会收在这里，随时可以再练。");
  } else {
    tPracticeInfo->SetText("共" + std::to_string(missed) + "道错题，本次练习答错最多的" +
                           std::to_string(run_.size()) + "道，不改变课程进度。");
  }
  bPractice->interactable = !run_.empty();
  // StudyTab::Layout leaves inactive cards out of the stack, so Refresh has to run before it.
  pPracticeCard->SetActive(Offered());
}

void PracticePanel::OnPracticeClick() {
  if (run_.empty() || !Offered()) return;
  Global::User::PracticeQuestions = run_;
  Global::Log("practice run of " + std::to_string(run_.size()) + " questions");
  main_.LoadScene("Study");
}
