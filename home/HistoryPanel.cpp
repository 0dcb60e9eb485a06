/*
 * Turns a server reply about past study into two views of the same weeks: a compact card of shaded
 * cells, and a full calendar built when the card is tapped. Load parses the reply and passes it to
 * Apply, which keeps it in history_ and draws the card; later taps read that stored history
 * without a new request. Both views count from FirstDay, so a week and day index mean the same
 * date in either. Bind has to run before Awake, which uses the bound widgets.
 */
#include "home/HistoryPanel.h"

#include "core/Global.h"
#include "engine/Scene.h"
#include "home/InsightKit.h"
#include "home/Main.h"

using insight::Show;

namespace {

constexpr float kWeekPitch = 32;      // a column of the card's grid
constexpr float kCalendarPitch = 104; // a row of the full calendar

std::string Days(int n) { return std::to_string(n) + "天"; }

}  // namespace

void HistoryPanel::Bind(engine::Binder& b) {
  b.Bind(bHistoryNode, "bHistory");
  BIND(b, bHistory);
  BIND(b, tHistoryStreak);
  BIND(b, tHistoryFigures);
  BIND(b, vHistoryGrid);
  BIND(b, npHistory);
  BIND(b, bHistoryBack);
  BIND(b, tHistoryCurrent);
  BIND(b, tHistoryLongest);
  BIND(b, tHistoryDays);
  BIND(b, tHistoryTotal);
  BIND(b, tHistoryDay);
  BIND(b, vHistory);
  BIND(b, svHistory);
  for (int i = 0; i < 5; ++i) b.Bind(legend[i], "HistoryLegend" + std::to_string(i));
}

void HistoryPanel::Awake() {
  bHistory->onClick.AddListener([this] { OnHistoryClick(); });
  bHistoryBack->onClick.AddListener([this] { OnHistoryBackClick(); });
  for (int i = 0; i < 5; ++i) legend[i]->color = insight::ShadeColor(i);
  // Hidden until Apply activates it, so a request that fails leaves no empty card behind.
  bHistoryNode->SetActive(false);
}

engine::Task HistoryPanel::Load(std::function<void()> shown) {
  platform::HttpRequestPtr req = StudyHistory::Request();
  if (!req || !req->StartError().empty()) {
    if (req) Global::Log("LoadHistory: " + req->StartError());
    co_return;
  }
  co_await req;
  Global::Log("LoadHistory Return:" + req->Text());
  if (req->Failed()) co_return;
  auto history = StudyHistory::Parse(req->Text());
  // A server without the calendar refuses the action: the card stays away.
  if (!history) co_return;
  Apply(*history);
  // Called after Apply, so the callback already finds the new history through History() and
  // Offered(). The early returns above skip it.
  if (shown) shown();
}

// Goes back to this week's Monday and then 25 weeks more, which makes the last week the current
// one. If today is a Wednesday, DayOfWeek is 3 and the step is 2 + 175 = 177 days.
core::DateTime HistoryPanel::FirstDay() const {
  const core::DateTime today = history_ ? history_->today : core::DateTime{};
  return today.AddDays(-(today.DayOfWeek() - 1) - 7 * (WEEKS - 1));
}

void HistoryPanel::Apply(const StudyHistory::History& history) {
  // Stored before anything is drawn, because FirstDay below takes today from history_ and not from
  // the argument.
  history_ = history;
  const auto s = StudyHistory::Summarise(history);
  tHistoryStreak->SetText(s.currentStreak > 0 ? "已连续 " + Days(s.currentStreak) : "今天还没有学习");
  tHistoryFigures->SetText("最长连续" + Days(s.longestStreak) + " · 学习" + Days(s.daysStudied) +
                           " · 累计" + StudyHistory::DurationText(s.totalSeconds));

  // Removes the columns of an earlier call, so a second history replaces the grid instead of being
  // laid over it.
  main_.node().GetScene()->DestroyAllWithTag("niHistoryWeek");
  const core::DateTime first = FirstDay();
  for (int w = 0; w < WEEKS; ++w) {
    engine::Node* week = main_.node().GetScene()->Instantiate("niHistoryWeek", vHistoryGrid);
    week->name = "week" + std::to_string(w);
    week->SetAnchoredPosition({kWeekPitch * static_cast<float>(w), 0});
    for (int d = 0; d < 7; ++d) {
      const core::DateTime date = first.AddDays(7 * w + d);
      engine::Node* cell = week->Find("c" + std::to_string(d));
      const auto* day = StudyHistory::Find(history, date);
      cell->Get<ui::Image>()->color = insight::ShadeColor(StudyHistory::Level(day ? day->seconds : 0));
      // The last week runs on to Sunday, so its days after today exist as cells but stay hidden.
      Show(cell, date <= history.today);
    }
  }
  bHistoryNode->SetActive(true);
}

void HistoryPanel::OnHistoryClick() {
  if (!history_) return;
  const auto s = StudyHistory::Summarise(*history_);
  tHistoryCurrent->SetText(Days(s.currentStreak));
  tHistoryLongest->SetText(Days(s.longestStreak));
  tHistoryDays->SetText(Days(s.daysStudied));
  tHistoryTotal->SetText(StudyHistory::DurationText(s.totalSeconds));
  ShowDayLine(history_->today);

  engine::Scene* scene = main_.node().GetScene();
  // Weeks left from an earlier opening go first; otherwise the rows would double.
  scene->DestroyAllWithTag("niCalendarWeek");
  const core::DateTime first = FirstDay();
  for (int w = 0; w < WEEKS; ++w) {
    engine::Node* week = scene->Instantiate("niCalendarWeek", vHistory);
    week->name = "week" + std::to_string(w);
    week->SetAnchoredPosition({0, -kCalendarPitch * static_cast<float>(w)});
    // A month is named at its first Monday's week (and at the top).
    const core::DateTime monday = first.AddDays(7 * w);
    std::string month = w == 0 || monday.day <= 7 ? std::to_string(monday.month) + "月" : "";
    for (int d = 0; d < 7; ++d) {
      const core::DateTime date = first.AddDays(7 * w + d);
      engine::Node* cell = week->Find("d" + std::to_string(d));
      const auto* day = StudyHistory::Find(*history_, date);
      const int level = StudyHistory::Level(day ? day->seconds : 0);
      cell->Get<ui::Image>()->color = insight::ShadeColor(level);
      auto* label = cell->GetInHierarchy<ui::Label>(0);
      label->SetText(date == history_->today ? "今天" : std::to_string(date.day));
      // Levels 3 and 4 are the dark shades, where white digits read better than the dark blue used
      // on the pale ones.
      label->SetColor(level >= 3 ? engine::Color::FromRGBA8(0xFF, 0xFF, 0xFF)
                                 : engine::Color::FromRGBA8(0x22, 0x32, 0x63));
      Show(cell, date <= history_->today);
      // The indices are captured by value and turned back into a date by FirstDay, so week 25 and
      // day 0 give the Monday of the current week.
      cell->Get<ui::Button>()->onClick.AddListener([this, w, d] { OnCalendarDayClick(w, d); });
    }
    week->Find("tWeekMonth")->Get<ui::Label>()->SetText(month);
  }
  vHistory->SetHeight(kCalendarPitch * WEEKS);
  // The newest weeks first in sight.
  svHistory->SetNormalizedPosition({0, 0});
  Show(npHistory, true);
}

void HistoryPanel::ShowDayLine(const core::DateTime& date) {
  const auto* day = history_ ? StudyHistory::Find(*history_, date) : nullptr;
  std::string line = insight::DateText(date) + " " + insight::WeekdayText(date) + "：";
  // A day with completed runs counts as studied even if its recorded time is zero.
  if (day && (day->seconds > 0 || day->runs > 0))
    line += "学习" + StudyHistory::DurationText(day->seconds) + "，完成" + std::to_string(day->runs) + "次";
  else
    line += "没有学习";
  tHistoryDay->SetText(line);
}

void HistoryPanel::OnCalendarDayClick(int week, int day) {
  ShowDayLine(FirstDay().AddDays(7 * week + day));
}

void HistoryPanel::OnHistoryBackClick() {
  main_.node().GetScene()->DestroyAllWithTag("niCalendarWeek");
  Show(npHistory, false);
}
