#pragma once
// 薄弱知识点 on the study tab: the knowledge points of the current book by their share of right
// answers, weakest first (the three weakest on the card, all of them in the full view), and a
// point's view with its headings, its figure, its explanation videos and the explanations of
// its questions.
#include <string>
#include <vector>

#include "core/WeakPoints.h"
#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class Main;

class WeakPointPanel {
 public:
  static constexpr int CARD_ROWS = 3;

  explicit WeakPointPanel(Main& main) : main_(main) {}
  void Bind(engine::Binder& b);
  void Awake();
  void Refresh(const std::vector<WeakPoints::QuestionCounts>& questions);
  // The card's height for what it shows now.
  float CardHeight() const { return cardHeight_; }

  void OnWeakAllClick();
  void OnWeakBackClick();
  // A point of the ranking (index into ranked, then tooFew).
  void OnPointClick(int index);
  void OnPointBackClick();

  const WeakPoints::Ranking& Ranking() const { return ranking_; }

  engine::Node* pWeakCard = nullptr;
  ui::Button* bWeakAll = nullptr;
  engine::Node* vWeakTop = nullptr;
  ui::Label *tWeakEmpty = nullptr, *tWeakNote = nullptr;
  engine::Node* npWeak = nullptr;
  ui::Button* bWeakBack = nullptr;
  engine::Node* vWeak = nullptr;
  ui::ScrollView *svWeak = nullptr, *svPoint = nullptr;
  ui::Label *tWeakViewNote = nullptr, *tWeakFewTitle = nullptr;
  engine::Node* npPoint = nullptr;
  ui::Button* bPointBack = nullptr;
  engine::Node *vPointView = nullptr, *PointCard = nullptr;
  ui::Label *tPointTitle = nullptr, *tPointPath = nullptr, *tPointFigure = nullptr,
            *tPointExplainTitle = nullptr;
  ui::Button* bPointVideo[3] = {};

 private:
  const WeakPoints::PointFigure* FigureAt(int index) const;
  // A point's row under `parent` at `y`; returns its height.
  float AddRow(engine::Node* parent, const std::string& tag, int index, float y, bool card);
  Main& main_;
  WeakPoints::Ranking ranking_;
  std::vector<WeakPoints::QuestionCounts> questions_;
  float cardHeight_ = 0;
  std::vector<std::string> pointVideos_;
};
