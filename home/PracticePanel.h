#pragma once
// 错题练习 on the study tab: how many questions of the current book were missed, and the button
// that opens a practice run of the ones missed most in the study screen. Shown only when the
// server takes practice answers.
#include <vector>

#include "core/WeakPoints.h"
#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class Main;

class PracticePanel {
 public:
  explicit PracticePanel(Main& main) : main_(main) {}
  void Bind(engine::Binder& b);
  void Awake();
  void Refresh(const std::vector<WeakPoints::QuestionCounts>& questions);
  bool Offered() const;

  // Opens the study screen on the run (Global::User::PracticeQuestions).
  void OnPracticeClick();

  const std::vector<int>& Run() const { return run_; }

  engine::Node* pPracticeCard = nullptr;
  ui::Label* tPracticeInfo = nullptr;
  ui::Button* bPractice = nullptr;

 private:
  Main& main_;
  std::vector<int> run_;
};
