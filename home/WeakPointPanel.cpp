/*
 * Ranks the learner's knowledge points by share of right answers and shows them at three depths: a
 * few rows on the study tab's card, the full list, and one point with its videos and explained
 * questions. Refresh stores the counts and the ranking, and the other views read from these, so it
 * has to run first. Rows carry only an index, which FigureAt resolves when one is clicked. Created
 * items are tagged by view, so each view can clear its own without touching the others.
 */
#include "home/WeakPointPanel.h"

#include <algorithm>

#include "core/Global.h"
#include "core/PointVideos.h"
#include "engine/Scene.h"
#include "home/InsightKit.h"
#include "home/Main.h"

using insight::Show;

namespace {

constexpr float kRowHeight = 130;
constexpr float kRowGap = 20;
constexpr int kMaxExplanations = 10;

// The heading path of a point, top level first: "词法 › 名词 › 名词的数".
std::string HeadingPath(const KnowledgeInfo& p) {
  // The last name is left out, so a single name gives an empty path. Writing i + 1 < size() also
  // keeps an empty list from wrapping round to a huge unsigned bound.
  std::string out;
  auto names = p.GetPointName();
  for (std::size_t i = 0; i + 1 < names.size(); ++i) out += (out.empty() ? "" : " › ") + names[i];
  return out;
}

// A question as the learner met it, with the answer standing in its place.
std::string QuestionText(const QuestionInfo& q) {
  std::string out;
  // Type 0 marks its answer with square brackets inside the text; they become colour tags, so the
  // answer stands out where it belongs.
  if (q.QuestionType == 0) {
    for (char c : q.Content) {
      if (c == '[') out += "<color='#41BFFF'>";
      else if (c == ']') out += "</color>";
      else out += c;
    }
    return out;
  }
  const RecordText* choices[] = {&q.ChoiceA, &q.ChoiceB, &q.ChoiceC, &q.ChoiceD};
  out = q.Content;
  // The type doubles as the number of the right choice: 3 picks choices[2], which is ChoiceC. Any
  // other value gets no answer line, which also keeps the index within the array.
  if (q.QuestionType >= 1 && q.QuestionType <= 4)
    out += "\n答案：<color='#41BFFF'>" + *choices[q.QuestionType - 1] + "</color>";
  return out;
}

ui::Label* LabelOf(engine::Node* item, const char* name) {
  engine::Node* n = item->Find(name);
  return n ? n->Get<ui::Label>() : nullptr;
}

}  // namespace

void WeakPointPanel::Bind(engine::Binder& b) {
  BIND(b, pWeakCard);
  BIND(b, bWeakAll);
  BIND(b, vWeakTop);
  BIND(b, tWeakEmpty);
  BIND(b, tWeakNote);
  BIND(b, npWeak);
  BIND(b, bWeakBack);
  BIND(b, vWeak);
  BIND(b, svWeak);
  BIND(b, svPoint);
  BIND(b, tWeakViewNote);
  BIND(b, tWeakFewTitle);
  BIND(b, npPoint);
  BIND(b, bPointBack);
  BIND(b, vPointView);
  BIND(b, PointCard);
  BIND(b, tPointTitle);
  BIND(b, tPointPath);
  BIND(b, tPointFigure);
  BIND(b, tPointExplainTitle);
  for (int i = 0; i < 3; ++i) b.Bind(bPointVideo[i], "bPointVideo" + std::to_string(i));
}

void WeakPointPanel::Awake() {
  bWeakAll->onClick.AddListener([this] { OnWeakAllClick(); });
  bWeakBack->onClick.AddListener([this] { OnWeakBackClick(); });
  bPointBack->onClick.AddListener([this] { OnPointBackClick(); });
  for (int i = 0; i < 3; ++i)
    bPointVideo[i]->onClick.AddListener([this, i] {
      // The list is read at click time, so listeners added once in Awake serve whichever point is
      // open.
      if (i < static_cast<int>(pointVideos_.size())) main_.OnVideoClick(pointVideos_[i]);
    });
}

// One index runs over both lists, ranked points first. With 5 ranked, index 4 is ranked[4] and
// index 5 is tooFew[0]; an index outside both gives null. The pointer refers into ranking_, so it
// must not be kept across a Refresh.
const WeakPoints::PointFigure* WeakPointPanel::FigureAt(int index) const {
  const int ranked = static_cast<int>(ranking_.ranked.size());
  if (index < 0) return nullptr;
  if (index < ranked) return &ranking_.ranked[index];
  index -= ranked;
  return index < static_cast<int>(ranking_.tooFew.size()) ? &ranking_.tooFew[index] : nullptr;
}

float WeakPointPanel::AddRow(engine::Node* parent, const std::string& tag, int index, float y, bool card) {
  // Callers pass only indexes that lie within the two lists, because the result is used unchecked
  // below.
  const WeakPoints::PointFigure* f = FigureAt(index);
  engine::Node* item = main_.node().GetScene()->Instantiate("niWeakPoint", parent);
  item->tag = tag;
  item->name = "point" + std::to_string(index);
  item->SetAnchoredPosition({0, y});
  if (!card) item->Get<ui::Image>()->color = engine::Color::FromRGBA8(0xFF, 0xFF, 0xFF, 0);
  const bool ranked = index < static_cast<int>(ranking_.ranked.size());
  LabelOf(item, "tPointName")->SetText(Global::ReplaceSpace(f->point->Content));
  ui::Label* share = LabelOf(item, "tPointShare");
  engine::Node* track = item->Find("iPointTrack");
  if (ranked) {
    share->SetText(std::to_string(f->Percent()) + "%");
    share->SetColor(insight::ShareColor(f->Percent()));
    auto* bar = track->Find("iPointBar")->Get<ui::Image>();
    bar->fillAmount = f->Share();
    bar->color = insight::ShareColor(f->Percent());
    LabelOf(item, "tPointCount")->SetText("答对" + std::to_string(f->right) + "/" + std::to_string(f->answers) + "次");
  } else {
    // Too few answers make a percentage misleading, so these rows show a dash and the bare count,
    // without a bar.
    share->SetText("—");
    share->SetColor(engine::Color::FromRGBA8(0x91, 0x99, 0xB2));
    Show(track, false);
    LabelOf(item, "tPointCount")->SetText("仅答" + std::to_string(f->answers) + "次");
  }
  // Captures the index, not the figure pointer, which the next Refresh would leave dangling.
  item->Get<ui::Button>()->onClick.AddListener([this, index] { OnPointClick(index); });
  return kRowHeight;
}

void WeakPointPanel::Refresh(const std::vector<WeakPoints::QuestionCounts>& questions) {
  // Kept beside the ranking because OnPointClick needs the counts of single questions, for its
  // order and its tallies.
  questions_ = questions;
  ranking_ = WeakPoints::Rank(questions);
  main_.node().GetScene()->DestroyAllWithTag("niWeakPointCard");
  const int rows = std::min<int>(CARD_ROWS, static_cast<int>(ranking_.ranked.size()));
  float y = 0;
  // AddRow places the row at the current y and returns its height, so three rows sit at 0, -130
  // and -260 and vWeakTop becomes 390 high.
  for (int i = 0; i < rows; ++i) y -= AddRow(vWeakTop, "niWeakPointCard", i, y, false);
  vWeakTop->SetHeight(-y);
  const int few = static_cast<int>(ranking_.tooFew.size());
  float h = 110;
  if (rows == 0) {
    tWeakEmpty->SetText(few == 0 ? "还没有答题记录。学完一课后，这里会列出正确率最低的知识点。"
                                 : "每个知识点答满" + std::to_string(WeakPoints::MIN_ANSWERS) +
                                       "次后参与排名，再多学几课吧。");
    Show(tWeakEmpty, true);
    h += tWeakEmpty->PreferredHeight() + 20;
  } else {
    Show(tWeakEmpty, false);
    h += -y;
  }
  const int total = static_cast<int>(ranking_.ranked.size()) + few;
  std::string note;
  if (rows > 0) note = "共" + std::to_string(total) + "个知识点，正确率最低的" + std::to_string(rows) + "个";
  // The separator appears only after a first part; with no ranked rows the note starts directly
  // with this count.
  if (few > 0) note += (note.empty() ? "" : "；") + std::to_string(few) + "个答题太少，暂不排名";
  tWeakNote->SetText(note);
  Show(tWeakNote, !note.empty());
  if (!note.empty()) {
    tWeakNote->node().SetAnchoredPosition({40, -h - 4});
    h += tWeakNote->PreferredHeight() + 12;
  }
  cardHeight_ = h + 30;
  // StudyTab::Layout reads this height to place the cards below, so it must be final before the
  // layout runs.
  pWeakCard->SetHeight(cardHeight_);
}

void WeakPointPanel::OnWeakAllClick() {
  engine::Scene* scene = main_.node().GetScene();
  // Clears rows from an earlier opening, which would otherwise lie under the new ones.
  scene->DestroyAllWithTag("niWeakPointView");
  const int ranked = static_cast<int>(ranking_.ranked.size());
  const int few = static_cast<int>(ranking_.tooFew.size());
  tWeakViewNote->SetText(ranked + few == 0
                             ? "还没有答题记录。学完一课后，这里会按正确率从低到高列出答过的知识点。"
                             : "按答对的比例从低到高排列，计入课程和错题练习的全部作答；答满" +
                                   std::to_string(WeakPoints::MIN_ANSWERS) + "次的知识点参与排名。点选知识点查看讲解。");
  float y = -(tWeakViewNote->PreferredHeight() + 20);
  for (int i = 0; i < ranked; ++i) y -= AddRow(vWeak, "niWeakPointView", i, y, true) + kRowGap;
  Show(tWeakFewTitle, few > 0);
  if (few > 0) {
    y -= 10;
    tWeakFewTitle->node().SetAnchoredPosition({10, y});
    y -= 80;
    // Adding ranked moves i into the tooFew part of FigureAt's index range.
    for (int i = 0; i < few; ++i) y -= AddRow(vWeak, "niWeakPointView", ranked + i, y, true) + kRowGap;
  }
  vWeak->SetHeight(-y + 20);
  svWeak->SetNormalizedPosition({0, 1});
  Show(npWeak, true);
}

void WeakPointPanel::OnWeakBackClick() {
  main_.node().GetScene()->DestroyAllWithTag("niWeakPointView");
  Show(npWeak, false);
}

void WeakPointPanel::OnPointClick(int index) {
  const WeakPoints::PointFigure* f = FigureAt(index);
  if (!f) return;
  const KnowledgeInfo& p = *f->point;
  tPointTitle->SetText(Global::ReplaceSpace(p.Content));
  std::string path = HeadingPath(p);
  tPointPath->SetText(path.empty() ? "知识点" : Global::ReplaceSpace(path));
  const bool ranked = index < static_cast<int>(ranking_.ranked.size());
  tPointFigure->SetText(ranked ? "正确率 " + std::to_string(f->Percent()) + "%（答对" +
                                     std::to_string(f->right) + "次，共答" + std::to_string(f->answers) + "次）"
                               : "共答" + std::to_string(f->answers) + "次，答满" +
                                     std::to_string(WeakPoints::MIN_ANSWERS) + "次后参与排名");

  // Everything below the path follows its height.
  float y = -110 - tPointPath->PreferredHeight() - 16;
  tPointPath->node().SetHeight(tPointPath->PreferredHeight());
  tPointFigure->node().SetAnchoredPosition({40, y});
  y -= 70;
  pointVideos_ = PointVideos::Videos(p);
  const int videos = static_cast<int>(std::min<std::size_t>(pointVideos_.size(), 3));
  // Goes over all three buttons, not just the used ones, so that those left from the previous
  // point are hidden.
  for (int i = 0; i < 3; ++i) {
    Show(bPointVideo[i], i < videos);
    bPointVideo[i]->node().SetAnchoredPosition({40.0f + 260.0f * i, y});
    if (auto* l = bPointVideo[i]->node().GetInHierarchy<ui::Label>(0))
      l->SetText(videos == 1 ? "视频讲解" : "视频讲解" + std::to_string(i + 1));
  }
  // The button row takes up height only when it has a button to show.
  if (videos > 0) y -= 100;
  PointCard->SetHeight(-y + 20);

  engine::Scene* scene = main_.node().GetScene();
  scene->DestroyAllWithTag("niPointExplain");
  float top = y - 60;
  tPointExplainTitle->node().SetAnchoredPosition({20, top});
  top -= 80;
  // The questions missed most first.
  auto misses = [this](int id) {
    for (const auto& c : questions_)
      if (c.questionId == id) return c.counts.Misses();
    return 0;
  };
  // A copy, because sorting must not reorder the list held in the ranking.
  std::vector<int> ids = f->questions;
  // Stable, so questions with equal misses keep their order: misses of 1, 3, 1 give the second,
  // first, third.
  std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) { return misses(a) > misses(b); });
  int shown = 0;
  for (int id : ids) {
    const QuestionInfo* q = Global::GetQuestion(id);
    // A question that cannot be found does not use up one of the ten places, since shown grows
    // only when an item is created.
    if (!q || shown >= kMaxExplanations) continue;
    engine::Node* item = scene->Instantiate("niPointExplain", vPointView);
    item->name = "explain" + std::to_string(shown++);
    item->SetAnchoredPosition({0, top});
    ui::Label* question = LabelOf(item, "tExplainQuestion");
    ui::Label* explain = LabelOf(item, "tExplainText");
    question->SetText(QuestionText(*q));
    // Measured after the text is set, as the explanation's position and the item's height depend
    // on it.
    const float qh = question->PreferredHeight();
    question->node().SetHeight(qh);
    std::string mine;
    for (const auto& c : questions_)
      if (c.questionId == id)
        mine = "你的作答：答对" + std::to_string(c.counts.right) + "次，答错" +
               std::to_string(c.counts.Misses()) + "次";
    explain->SetText((q->Explain.empty() ? std::string() : "讲解：" + q->Explain + "\n") + mine);
    explain->node().SetAnchoredPosition({40, -30 - qh - 16});
    const float eh = explain->PreferredHeight();
    explain->node().SetHeight(eh);
    // A question 100 high and an explanation 60 high make an item of 236, and the next one starts
    // 256 lower.
    const float h = 30 + qh + 16 + eh + 30;
    item->SetHeight(h);
    top -= h + kRowGap;
  }
  Show(tPointExplainTitle, shown > 0);
  vPointView->SetHeight(-top + 20);
  svPoint->SetNormalizedPosition({0, 1});
  Show(npPoint, true);
}

void WeakPointPanel::OnPointBackClick() {
  // npWeak is left alone, so if the full list was open, it is still there with its rows.
  main_.node().GetScene()->DestroyAllWithTag("niPointExplain");
  Show(npPoint, false);
}
