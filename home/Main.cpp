/*
 * Runs the home screen: five sliding tabs, the lesson list of the current book with its detail
 * view, account dialogs and explanation videos. Bind fills the widget pointers, Awake connects the
 * buttons and restores the last tab, and Start then builds the figures and the lesson list. List
 * items carry their index in their name, and the click handlers turn it back into an entry of
 * tmpLessonList. The chosen tab, book and lesson live in Global, where other scenes can reach
 * them. Slow work such as password changes, downloads and quitting runs in coroutine tasks that
 * update the same widgets.
 */
#include "home/Main.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>

#include "core/Global.h"
#include "core/JsonReader.h"
#include "core/Password.h"
#include "core/Review.h"
#include "engine/Scene.h"
#include "home/StudyTab.h"
#include "video/avpControl.h"

namespace {

const engine::Color kTabSelected{0.25490198f, 0.7490196f, 1.0f, 1.0f};
const engine::Color kTabNormal{0.5686275f, 0.6f, 0.69803923f, 1.0f};
// Vertical distance between lesson items; the list's height and each item's position both come
// from it, so they have to change together.
constexpr float kLessonPitch = 190;
constexpr const char* kIntroVideo = "00000000000";

ui::Label* FirstLabel(ui::Button* b) { return b ? b->node().GetInHierarchy<ui::Label>(0) : nullptr; }

// A tab's caption and its icon (when the scene gives it one) share the tab's colour.
void TintTab(ui::Button* b, const engine::Color& c) {
  if (auto* l = FirstLabel(b)) l->SetColor(c);
  // The icon is found by name: a button called nbHome looks for a child nbHomeIcon. Without one,
  // only the caption is tinted.
  if (engine::Node* icon = b->node().Find(b->node().name + "Icon"))
    if (auto* image = icon->Get<ui::Image>()) image->color = c;
}

void Show(engine::Node* n, bool shown) {
  if (n) n->SetActive(shown);
}
void Show(engine::Component* c, bool shown) {
  if (c) c->node().SetActive(shown);
}

// A scroll content holding one long text ends where the text does, whatever the font.
void FitToText(engine::Node* content, ui::Label* text) {
  if (!content || !text) return;
  float h = text->PreferredHeight();
  if (h <= 0) return;
  text->node().SetHeight(h);
  content->SetHeight(h + 40);
}

// Accepts a null button and does nothing, so a missing widget costs only its own click.
void OnClick(ui::Button* b, std::function<void()> f) {
  if (b) b->onClick.AddListener(std::move(f));
}

// The share drawn by a fill image; an undefined quotient (nothing to complete) draws nothing.
float Fill(int done, int all) {
  if (all == 0) return 0.0f;
  float f = static_cast<float>(done) / static_cast<float>(all);
  return std::clamp(f, 0.0f, 1.0f);
}

std::string VersionText() {
  return "Version " + std::to_string(Global::MajorVer) + "." + std::to_string(Global::MinorVer) +
         "." + std::to_string(Global::RevisionVer);
}

// The index written after the "item" prefix of an item's name; -1 when there is none.
int ItemIndex(const std::string& name) {
  if (name.size() <= 4) return -1;
  const char* s = name.c_str() + 4;
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || v < 0 || v > 1000000) return -1;
  return static_cast<int>(v);
}

// A lesson that has been through a whole loop stays mastered even when its box has gone back to a
// lower one.
bool Mastered(const LessonInfo& l) { return l.StudyLoop > 0 || l.BoxId > 5; }

}  // namespace

Main::Main() : studyTab(std::make_unique<StudyTab>(*this)) {}
// Defined here, where StudyTab is a complete type, so that the owned studyTab can be destroyed.
Main::~Main() = default;

void Main::Bind(engine::Binder& b) {
  BIND(b, nbHome); BIND(b, nbStudy); BIND(b, nbTree); BIND(b, nbSetting); BIND(b, nbMy);
  BIND(b, pHome); BIND(b, pStudy); BIND(b, pTree); BIND(b, pSetting); BIND(b, pMy);
  BIND(b, tAllLesson); BIND(b, tCompleteLesson); BIND(b, iCompleteLesson);
  BIND(b, tAllQuestion); BIND(b, tCompleteQuestion); BIND(b, iCompleteQuestion);
  BIND(b, tMyUserName); BIND(b, bIntro); BIND(b, bAbout);
  BIND(b, tAboutSoftName); BIND(b, tAboutVersion); BIND(b, tVer);
  BIND(b, nbChangeBook); BIND(b, bUser); BIND(b, bSetting); BIND(b, pTip); BIND(b, bTipOk);

  BIND(b, ntBookName); BIND(b, ntSchool); BIND(b, ntLoginTitle); BIND(b, ntLogin);
  BIND(b, ntScore); BIND(b, tHomeLessonAll); BIND(b, tHomeLessonComplete);
  BIND(b, iHomeLessonComplete); BIND(b, tBookExpire); BIND(b, vLesson); BIND(b, tgLesson);
  BIND(b, tLessonTip); BIND(b, nbStudyStart); BIND(b, bLateSave); BIND(b, tLateSave);

  BIND(b, npLessonDetail); BIND(b, nbDetailOk); BIND(b, nbLessonBack);
  BIND(b, tLessonDetailTitle); BIND(b, tLessonDetailQuestion); BIND(b, tLessonDetailPoint);
  BIND(b, tLessonDetailTip);
  BIND(b, iYellow); BIND(b, iGreen); BIND(b, iBlue); BIND(b, iPurple);
  BIND(b, ilYellow); BIND(b, ilGreen); BIND(b, ilBlue);
  BIND(b, ntYellow); BIND(b, ntGreen); BIND(b, ntBlue); BIND(b, ntPurple);
  BIND(b, vPoint);

  BIND(b, pTreeVideo); BIND(b, vTreeVideo); BIND(b, bTreeVideo); BIND(b, bTreeVideoOk);
  BIND(b, pVideo); b.Bind(videoScreen, "videoPlayer"); BIND(b, bVideo); BIND(b, bVideoOk);

  BIND(b, bQuit); BIND(b, pQuit); BIND(b, bQuitYes); BIND(b, bQuitNo);
  BIND(b, pWatting); BIND(b, tWatting);
  BIND(b, bRetPwd); BIND(b, pRetPwd); BIND(b, iRetPwdOld); BIND(b, iRetPwdNew);
  BIND(b, iPwdOldHide); BIND(b, iPwdNewHide); BIND(b, bRetPwdOk); BIND(b, bRetPwdCancel);
  BIND(b, tRetPwdInfo);
  BIND(b, bDelUser); BIND(b, pDelUser); BIND(b, bDelUserOk); BIND(b, bDelUserPhone);
  BIND(b, bPhone); BIND(b, bPolicy); BIND(b, pPolicy); BIND(b, bPolicyOk);
  BIND(b, pAbout); BIND(b, bAboutOk); BIND(b, pIntro); BIND(b, bIntroOk);
  // Optional widgets: these pointers may stay null, and FitToText checks for that.
  b.BindOptional(vPolicy, "vPolicy"); b.BindOptional(tPolicyText, "tPolicyText");
  b.BindOptional(vIntro, "vIntro"); b.BindOptional(tIntroText, "tIntroText");

  BIND(b, bTree); BIND(b, bTreeWord); BIND(b, bTreeSen);
  BIND(b, bTree1); BIND(b, bTree2); BIND(b, bTree3); BIND(b, bTree4); BIND(b, bTree5);
  studyTab->Bind(b);
}

// ---------------------------------------------------------------------------------------
// Set-up on creation
// ---------------------------------------------------------------------------------------

void Main::Awake() {
  OnClick(nbHome, [this] { OnHome(); });
  OnClick(nbStudy, [this] { OnStudy(); });
  OnClick(nbTree, [this] { OnTree(); });
  OnClick(nbSetting, [this] { OnSetting(); });
  OnClick(nbMy, [this] { OnMy(); });
  OnClick(nbChangeBook, [this] { OnChangeBook(); });
  OnClick(nbStudyStart, [this] { OnStudyStart(); });
  OnClick(bUser, [this] { OnUserClick(); });
  OnClick(bSetting, [this] { OnSettingClick(); });
  OnClick(bQuit, [this] { OnQuitClick(); });
  OnClick(bQuitYes, [this] { OnQuitYesClick(); });
  OnClick(bQuitNo, [this] { OnQuitNoClick(); });
  OnClick(bTipOk, [this] { OnTipOkClick(); });
  OnClick(bLateSave, [this] { OnLateSaveClick(); });
  OnClick(bTree, [this] { OnTreeClick(); });
  OnClick(bTreeWord, [this] { OnTreeWordClick(); });
  OnClick(bTreeSen, [this] { OnTreeSenClick(); });
  const std::pair<ui::Button*, const char*> treeVideos[] = {
      {bTree1, "20201010000"}, {bTree2, "20201020000"}, {bTree3, "20201030000"},
      {bTree4, "20201040000"}, {bTree5, "20201050000"}};
  // Each id is copied into its own string and captured by value, so the handler does not depend on
  // the loop's variables.
  for (auto& [button, video] : treeVideos) {
    std::string id = video;
    OnClick(button, [this, id] { OnVideoClick(id); });
  }
  OnClick(bTreeVideo, [this] { OnTreeVideo(); });
  OnClick(bTreeVideoOk, [this] { OnTreeVideoOk(); });
  OnClick(bVideo, [this] { OnVideoClick(kIntroVideo); });
  OnClick(bVideoOk, [this] { OnVideoOkClick(); });
  {
    // The upright placement of the close button is remembered before the view can turn;
    // PlaceVideoClose restores these values when the video returns to portrait.
    engine::Node& close = bVideoOk->node();
    videoOkAnchorMin_ = close.AnchorMin();
    videoOkAnchorMax_ = close.AnchorMax();
    videoOkPivot_ = close.Pivot();
    videoOkPos_ = close.AnchoredPosition();
    if (auto* control = pVideo->GetInHierarchy<avpControl>())
      control->onViewTurned.AddListener([this](bool portrait) { PlaceVideoClose(portrait); });
  }
  OnClick(bIntro, [this] { OnIntroClick(); });
  OnClick(bIntroOk, [this] { OnIntroOkClick(); });
  OnClick(nbDetailOk, [this] { OnDetailOk(); });
  OnClick(nbLessonBack, [this] { OnDetailOk(); });
  OnClick(bAbout, [this] { OnAboutClick(); });
  OnClick(bAboutOk, [this] { OnAboutOkClick(); });
  OnClick(bPolicy, [this] { OnPolicyClick(); });
  OnClick(bPolicyOk, [this] { OnPolicyOkClick(); });
  OnClick(bPhone, [this] { OnPhoneClick(); });
  OnClick(bDelUserPhone, [this] { OnPhoneClick(); });
  OnClick(bDelUser, [this] { OnDelUserClick(); });
  OnClick(bDelUserOk, [this] { OnDelUserOkClick(); });
  OnClick(bRetPwd, [this] { OnRetPwdClick(); });
  OnClick(bRetPwdOk, [this] { OnRetPwdOkClick(); });
  OnClick(bRetPwdCancel, [this] { OnRetPwdCancelClick(); });
  OnClick(iPwdOldHide, [this] { OnPwdOldHideClick(); });
  OnClick(iPwdNewHide, [this] { OnPwdNewHideClick(); });

  tAllLesson->SetText(std::to_string(Global::User::AllLesson));
  tCompleteLesson->SetText(std::to_string(Global::User::CompleteLesson));
  iCompleteLesson->fillAmount = Fill(Global::User::CompleteLesson, Global::User::AllLesson);
  tAllQuestion->SetText(std::to_string(Global::User::AllQuestion));
  tCompleteQuestion->SetText(std::to_string(Global::User::CompleteQuestion));
  iCompleteQuestion->fillAmount = Fill(Global::User::CompleteQuestion, Global::User::AllQuestion);
  tMyUserName->SetText(Global::User::UserName);

  if (auto* l = FirstLabel(bIntro)) l->SetText("查看" + Global::SoftFullName + "记忆流程说明");
  if (auto* l = FirstLabel(bAbout)) l->SetText("关于" + Global::SoftFullName);
  tAboutSoftName->SetText(Global::SoftFullName);

  std::string ver = VersionText();
  if (Global::DebugMode == 1) ver += " 测试版";
  tVer->SetText(ver);
  tAboutVersion->SetText(ver);

  // Resets the buttons and panels to a known state before one tab is picked out. The index comes
  // from Global::CurMenuId, so returning from another scene reopens the tab that was left.
  DisBottom();
  HideAllP();
  int k = Global::CurMenuId;
  if (k >= 0 && k <= 4) {
    TabButtonOf(k)->interactable = false;
    TintTab(TabButtonOf(k), kTabSelected);
    PanelOf(k)->SetActive(true);
  }

  FitToText(vPolicy, tPolicyText);
  FitToText(vIntro, tIntroText);
  studyTab->Awake();

  // The screen holds only a raw pointer to the player owned here, which is why OnDestroy has to
  // clear it. Without a media service _mediaPlayer stays null, and the video handlers check for
  // that.
  if (Global::Services && Global::Services->media) {
    _mediaPlayer = Global::Services->media->Create();
    if (videoScreen) videoScreen->player = _mediaPlayer.get();
  }
}

void Main::OnDestroy() {
  // The view must not point at a player that dies with this controller.
  if (videoScreen) videoScreen->player = nullptr;
  if (_mediaPlayer) _mediaPlayer->Stop();
}

// ---------------------------------------------------------------------------------------
// Tabs
// ---------------------------------------------------------------------------------------

engine::Node* Main::PanelOf(int tab) const {
  engine::Node* panels[] = {pHome, pStudy, pTree, pSetting, pMy};
  return tab >= 0 && tab <= 4 ? panels[tab] : nullptr;
}

ui::Button* Main::TabButtonOf(int tab) const {
  ui::Button* buttons[] = {nbHome, nbStudy, nbTree, nbSetting, nbMy};
  return tab >= 0 && tab <= 4 ? buttons[tab] : nullptr;
}

// The tweens move panels through this switch, as a tween callback receives only a position and has
// to be told which tab it belongs to.
void Main::MoveOf(int tab, engine::Vec2 position) {
  switch (tab) {
    case 0: HomeMove(position); break;
    case 1: StudyMove(position); break;
    case 2: TreeMove(position); break;
    case 3: SettingMove(position); break;
    case 4: MyMove(position); break;
    default: break;
  }
}

void Main::DisBottom() {
  for (int k = 0; k < 5; ++k) {
    ui::Button* b = TabButtonOf(k);
    b->interactable = true;
    TintTab(b, kTabNormal);
  }
}

void Main::HideAllP() {
  for (int k = 0; k < 5; ++k) PanelOf(k)->SetActive(false);
}

// Slides the old panel out to the left while the new one comes in from the right. Choosing the
// current tab does nothing, and an unknown index is logged and ignored. CurMenuId changes before
// the slide ends, so another tap in the meantime starts from the new tab.
void Main::AnimaTo(int ToId) {
  int from = Global::CurMenuId;
  if (ToId == from) return;
  if (ToId < 0 || ToId > 4) {
    Global::Warn("AnimaTo: no tab " + std::to_string(ToId));
    return;
  }
  engine::Node* c = PanelOf(from);
  engine::Node* d = PanelOf(ToId);
  // Put outside the view before it is activated, so it does not flash at its old place for a
  // frame.
  d->SetAnchoredPosition({1000, 0});
  // Only the two moving panels stay active. The outgoing one is not switched off when its slide
  // ends; it rests off screen until a later switch that does not involve it.
  for (int k = 0; k < 5; ++k) PanelOf(k)->SetActive(k == from || k == ToId);
  Global::CurMenuId = ToId;
  if (c) {
    Tweens().TweenVector(c, {0, PosFromTop}, {-1000, PosFromTop}, animaTime, type,
                         [this, from](engine::Vec2 v) { MoveOf(from, v); });
  }
  Tweens().TweenVector(d, {1000, PosFromTop}, {0, PosFromTop}, animaTime, type,
                       [this, ToId](engine::Vec2 v) { MoveOf(ToId, v); });
}

void Main::SelectTab(int k) {
  AnimaTo(k);
  // Has to come before the next two lines, because it enables and greys every tab button. The
  // selected button is then disabled, so it cannot be tapped again while its tab is open.
  DisBottom();
  TabButtonOf(k)->interactable = false;
  TintTab(TabButtonOf(k), kTabSelected);
}

void Main::OnHome() { SelectTab(0); }
void Main::OnStudy() {
  SelectTab(1);
  // Tells the study tab that it is now visible. Start makes the same call when the scene opens on
  // this tab, as no tap happens then.
  studyTab->Shown();
}
void Main::OnTree() { SelectTab(2); }
void Main::OnSetting() { SelectTab(3); }
void Main::OnMy() { SelectTab(4); }

void Main::HomeMove(engine::Vec2 position) { pHome->SetAnchoredPosition(position); }
void Main::StudyMove(engine::Vec2 position) { pStudy->SetAnchoredPosition(position); }
void Main::TreeMove(engine::Vec2 position) { pTree->SetAnchoredPosition(position); }
void Main::SettingMove(engine::Vec2 position) { pSetting->SetAnchoredPosition(position); }
void Main::MyMove(engine::Vec2 position) { pMy->SetAnchoredPosition(position); }

void Main::OnChangeBook() { LoadScene("Book"); }

void Main::OnUserClick() {
  Global::Log("click User");
  LoadScene("User");
}

void Main::OnSettingClick() {
  Global::Log("click Setting");
  LoadScene("Setting");
}

void Main::OnTipOkClick() { Show(pTip, false); }

// Takes the notice out of Global so that it is shown once and does not return with the next visit
// to this scene.
void Main::ShowLateSaveNotice() {
  std::string notice = std::move(Global::User::LateSaveNotice);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  Global::User::LateSaveNotice.clear();
  if (notice.empty()) return;
  tLateSave->SetText(notice);
  // One line or a few, with the card's margins around them.
  bLateSave->node().SetHeight(std::max(110.0f, tLateSave->PreferredHeight() + 50));
  Show(bLateSave, true);
  StartTask("HideLateSave", HideLateSave());
}

void Main::OnLateSaveClick() {
  // Stops the pending timer, which could otherwise hide a later notice too early.
  StopTask("HideLateSave");
  Show(bLateSave, false);
}

engine::Task Main::HideLateSave() {
  co_await engine::Wait(LATE_SAVE_SECONDS);
  Show(bLateSave, false);
}

// ---------------------------------------------------------------------------------------
// Scene start: figures and the lesson list
// ---------------------------------------------------------------------------------------

void Main::Start() {
  // Book id 0 means that no book is chosen: the tip is shown instead of a title. An id missing
  // from the catalogue leaves the title empty and logs a warning.
  const int bookId = Global::User::CurrentBookId;
  if (bookId != 0) {
    BookInfo* book = Global::GetBookById(bookId);
    ntBookName->SetText(book ? book->BookName : "");
    if (!book) Global::Warn("no book " + std::to_string(bookId) + " in the catalogue");
  } else {
    Show(pTip, true);
    ntBookName->SetText("未选择课本");
  }

  std::string school = core::Trim(Global::User::SchoolName);
  ntSchool->SetText(school.empty() ? "您现在无归属学校" : school);

  int days = Global::User::ContinuousLoginDays;
  // The sign carries the meaning: 5 is five days in a row, -3 is three days missed. The negation
  // is done in long long because the smallest int has no positive counterpart in int.
  if (days < 0) {
    ntLoginTitle->SetText("中断签到天数");
    ntLogin->SetText(std::to_string(-static_cast<long long>(days)));
  } else {
    ntLoginTitle->SetText("连续签到天数");
    ntLogin->SetText(std::to_string(days));
  }
  ntScore->SetText(std::to_string(Global::User::LoginPoint));

  // tmpLessonList holds pointers to entries of Global::LessonList, so those entries must stay in
  // place while this screen uses them. Its order is also the order of the items, which lets an
  // item's index find its lesson.
  tmpLessonList.clear();
  int mastered = 0;
  for (auto& l : Global::LessonList) {
    if (l.BookId != bookId) continue;
    tmpLessonList.push_back(&l);
    if (Mastered(l)) ++mastered;
  }
  const int total = static_cast<int>(tmpLessonList.size());
  tHomeLessonAll->SetText("总计" + std::to_string(total) + "课");
  tHomeLessonComplete->SetText("已掌握" + std::to_string(mastered) + "课");
  iHomeLessonComplete->fillAmount = Fill(mastered, total);

  // The cases go from strongest to weakest: super user, a dated right to the book, an undated
  // right to a paid book. The trial text remains if none applies.
  std::string expire = "当前课本是体验课本，无期限";
  if (Global::User::UserGroup == Global::USER_VIP) {
    expire = "您是超级用户，当前课本无期限";
  } else if (BookPer* per = Global::User::GetBookPer(bookId)) {
    expire = "当前课本还有" + std::to_string(per->RemainDay) + "天过期";
  } else if (const BookInfo* book = Global::GetBookById(bookId);
             book && book->LexiconId != Global::LEXICON_FREE && Global::UserPermission(bookId)) {
    // A right to a paid book without an end date: it is no trial book, and it has no end.
    expire = "当前课本无期限";
  }
  tBookExpire->SetText(expire);

  // Old items are removed before new ones are made, so a repeated Start does not leave two items
  // with the same name.
  int removed = node().GetScene()->DestroyAllWithTag("nLessonItem");
  Global::Log("destroy nLessonItem: " + std::to_string(removed));
  vLesson->SetHeight(kLessonPitch * static_cast<float>(total));
  for (int i = 0; i < total; ++i) AddItem(i, "item" + std::to_string(i), tmpLessonList[i]);
  studyTab->Start(tmpLessonList);
  if (Global::CurMenuId == 1) studyTab->Shown();
  ShowLateSaveNotice();

  // With no lessons the stored lesson id is cleared, so an id from an earlier book is not carried
  // into the next scene.
  if (tmpLessonList.empty()) {
    Global::User::CurrentLessonId = 0;
    Global::Log("lesson: 0  bookId: " + std::to_string(bookId));
    return;
  }
  // The first item is switched on without notification in AddItem, so OnLessonClick does not run
  // for it. Its selection and waiting state are therefore set here.
  LessonInfo& first = *tmpLessonList.front();
  Global::User::CurrentLessonId = first.LessonId;
  Global::Log("lesson: " + std::to_string(first.LessonId) + "  bookId:" + std::to_string(first.BookId));
  int d = GetStudyDays(first.StudyTime, first.BoxId);
  if (d > 0) {
    tLessonTip->SetText(WaitMessage(d, first.BoxId));
    Show(tLessonTip, true);
    Show(nbStudyStart, false);
  }
}

void Main::AddItem(int index, const std::string& name, LessonInfo* lesson) {
  engine::Node* item = node().GetScene()->Instantiate("niLesson", vLesson);
  item->name = name;
  if (auto* l = item->GetInHierarchy<ui::Label>(0))
    l->SetText("#" + std::to_string(lesson->LessonNumber) + " " + lesson->LessonName);
  if (auto* l = item->GetInHierarchy<ui::Label>(1))
    l->SetText("第" + std::to_string(lesson->StudyLoop + 1) + "遍   题目  " +
               std::to_string(lesson->QuestionList.size()));
  // Positions run downwards from the top: index 2 sits at -380.
  item->SetAnchoredPosition({0, -kLessonPitch * static_cast<float>(index)});

  if (auto* toggle = item->Get<ui::Toggle>()) {
    // Set silently and before the listener is attached, so that building the list does not count
    // as a tap on the first lesson.
    toggle->SetIsOnWithoutNotify(index == 0);
    // The handler keeps the item's name rather than the lesson pointer, and OnLessonClick looks
    // the lesson up again with a range check. In a group the item being switched off reports too,
    // so only the change to on is acted upon.
    toggle->onValueChanged.AddListener([this, name](bool on) {
      if (on) OnLessonClick(name);
    });
    toggle->SetGroup(tgLesson);
  }

  ui::Label* stage = item->GetInHierarchy<ui::Label>(2);
  if (stage) stage->SetText("学习阶段");
  ui::Image* marker = nullptr;
  if (engine::Node* n = item->FindDescendant("iStage")) marker = n->Get<ui::Image>();
  const engine::Color* colour = nullptr;
  // Boxes outside these four leave colour null, and the marker keeps the look it has in the item's
  // template.
  switch (lesson->BoxId) {
    case Global::YELLOWBOX: colour = &Global::YellowColor; break;
    case Global::GREENBOX: colour = &Global::GreenColor; break;
    case Global::BLUEBOX: colour = &Global::BlueColor; break;
    case Global::PURPLEBOX: colour = &Global::PurpleColor; break;
    default: break;
  }
  // A coloured marker is drawn without its border.
  if (colour && marker) {
    marker->color = *colour;
    marker->borderWidth = 0;
  }
  if (lesson->BoxId == Global::PURPLEBOX && stage) stage->SetText("已掌握");

  if (auto* details = item->GetInHierarchy<ui::Button>(0))
    details->onClick.AddListener([this, name] { OnLessonPointClick(name); });
}

// Gives the days still to wait; callers treat zero or less as ready to study now.
int Main::GetStudyDays(const core::DateTime& dt, int boxId) {
  return Review::StudyDays(dt, boxId, Global::QuorlixNow);
}

std::string Main::WaitMessage(int days, int boxId) {
  if (boxId == Global::PURPLEBOX) return "该课已经掌握，" + std::to_string(days) + "天之后可以复习";
  return "您还有" + std::to_string(days) + "天才可以学习";
}

// The tip and the start button exclude each other: a lesson that has to wait shows the days left
// and offers no start.
void Main::ShowLessonState(const LessonInfo& lesson) {
  int d = GetStudyDays(lesson.StudyTime, lesson.BoxId);
  if (d <= 0) {
    Show(tLessonTip, false);
    Show(nbStudyStart, true);
  } else {
    tLessonTip->SetText(WaitMessage(d, lesson.BoxId));
    Show(tLessonTip, true);
    Show(nbStudyStart, false);
  }
}

void Main::OnLessonClick(const std::string& name) {
  Global::Log("OnLessonClick: " + name);
  // The index is checked against the current list, so a name without a number or beyond the end is
  // logged and changes nothing.
  int index = ItemIndex(name);
  if (index < 0 || index >= static_cast<int>(tmpLessonList.size())) {
    Global::Warn("OnLessonClick: no lesson for " + name);
    return;
  }
  LessonInfo& l = *tmpLessonList[index];
  Global::User::CurrentLessonId = l.LessonId;
  Global::Log("book: " + std::to_string(l.BookId) + "  lesson:" + std::to_string(l.LessonId));
  ShowLessonState(l);
}

void Main::OnStudyStart() {
  Global::Log(std::to_string(Global::User::CurrentBookId) + " - " +
              std::to_string(Global::User::CurrentLessonId));
  // LoadScene is given only the scene's name; the chosen book and lesson stay in Global::User.
  LoadScene("Study");
}

// ---------------------------------------------------------------------------------------
// Lesson detail
// ---------------------------------------------------------------------------------------

std::vector<KnowledgeInfo*> Main::LessonPoints(const LessonInfo& lesson) {
  std::vector<KnowledgeInfo*> points;
  for (auto& q : Global::QuestionList) {
    for (auto& tq : lesson.QuestionList) {
      if (tq.QuestionId != q.QuestionId) continue;
      for (KnowledgeInfo* k : q.PointList) {
        if (!k) continue;
        bool seen = std::any_of(points.begin(), points.end(), [k](KnowledgeInfo* p) {
          return p->SubId == k->SubId && p->ClassId == k->ClassId;
        });
        if (!seen) points.push_back(k);
      }
    }
  }
  return points;
}

std::string Main::AccuracyText(int right, int wrong, int overtime) {
  // Overtime answers count in the total but not as right. The sum is made in 64 bits so that three
  // large counts cannot overflow. As an example, 5 right of 8 is 62.5 and is shown as 62%.
  long long n = static_cast<long long>(right) + wrong + overtime;
  if (n == 0) return "您还没有开始学习本课";
  float a = 100.0f * static_cast<float>(right) / static_cast<float>(n);
  // nearbyint rounds a half to the even neighbour in the default rounding mode.
  long long rounded = std::llrint(std::nearbyint(a));
  return "您的本课正确率为 :" + std::to_string(rounded) + "%";
}

void Main::OnLessonPointClick(const std::string& name) {
  int index = ItemIndex(name);
  if (index < 0 || index >= static_cast<int>(tmpLessonList.size())) {
    Global::Warn("OnLessonPointClick: no lesson for " + name);
    return;
  }
  LessonInfo& l = *tmpLessonList[index];
  std::vector<KnowledgeInfo*> points = LessonPoints(l);

  ui::Image* icons[] = {iYellow, iGreen, iBlue, iPurple};
  ui::Image* links[] = {ilYellow, ilGreen, ilBlue};
  ui::Label* names[] = {ntYellow, ntGreen, ntBlue, ntPurple};
  const engine::Color* colours[] = {&Global::YellowColor, &Global::GreenColor,
                                    &Global::BlueColor, &Global::PurpleColor};
  const char* pictures[] = {"ui/Yellow", "ui/Green", "ui/Blue", "ui/Purple"};
  // Everything is greyed first, because the widgets are reused and may still show the stages of
  // the lesson opened before.
  for (int s = 0; s < 4; ++s) {
    icons[s]->SetSprite("ui/gray");
    names[s]->SetColor(Global::GrayColor);
    if (s < 3) links[s]->color = Global::GrayColor;
  }
  // Boxes 3 to 6 light one to four stages, so box 5 lights three. Any other box lights none.
  int lit = (l.BoxId >= 3 && l.BoxId <= 6) ? l.BoxId - 2 : 0;
  for (int s = 0; s < lit; ++s) {
    icons[s]->SetSprite(pictures[s]);
    names[s]->SetColor(*colours[s]);
    // There are only three links for four stages, hence the bound here and in the loop above.
    if (s < 3) links[s]->color = *colours[s];
  }

  BookInfo* book = Global::GetBookById(Global::User::CurrentBookId);
  tLessonDetailTitle->SetText((book ? book->BookName : std::string()) + " - Unit " +
                              std::to_string(l.LessonNumber) + " " + l.LessonName);
  tLessonDetailQuestion->SetText("题目 " + std::to_string(l.QuestionList.size()));
  tLessonDetailPoint->SetText("知识点 " + std::to_string(points.size()));
  tLessonDetailTip->SetText(AccuracyText(l.Right, l.Wrong, l.Overtime));

  // AddPointItem places each item at this running height and then increases it, so it has to start
  // at zero for each list. OnTreeVideo uses the same field for its own list.
  PointListHeight = 0;
  for (std::size_t i = 0; i < points.size(); ++i)
    AddPointItem(static_cast<int>(i), "item" + std::to_string(i), points[i]);
  vPoint->SetHeight(PointListHeight);
  Show(npLessonDetail, true);
}

// Stacks items of different heights. With labels of 60 and 80, the items sit at 0 and -100 and the
// list ends at 220, counting a gap of 40 after each.
void Main::AddPointItem(int index, const std::string& name, KnowledgeInfo* point) {
  (void)index;
  engine::Node* item = node().GetScene()->Instantiate("niLessonPoint", vPoint);
  item->name = name;
  ui::Label* label = item->GetInHierarchy<ui::Label>(0);
  if (label) label->SetText(point->OutlineText());
  item->SetLocalScale({1, 1, 1});
  item->SetAnchoredPosition({0, -PointListHeight});
  // Measured after the text is set, since the height depends on how the text wraps.
  float h = label ? label->PreferredHeight() : 0.0f;
  item->SetHeight(h);  // the label fills the item, so it is drawn at the height it needs
  PointListHeight += h + 40;
}

void Main::OnDetailOk() {
  // The items belong to one lesson and are removed on closing, so that the next lesson starts with
  // an empty list.
  int removed = node().GetScene()->DestroyAllWithTag("niLessonPoint");
  Global::Log("destroy niLessonPoint: " + std::to_string(removed));
  Show(npLessonDetail, false);
}

// ---------------------------------------------------------------------------------------
// Account actions
// ---------------------------------------------------------------------------------------

void Main::OnQuitClick() {
  Global::Log("click Quit");
  Show(pQuit, true);
}

void Main::OnQuitNoClick() { Show(pQuit, false); }

void Main::OnQuitYesClick() {
  Show(pQuit, false);
  ShowWatting("正在保存数据.....");
  StartTask("WaitAndQuit", WaitAndQuit());
}

void Main::ShowWatting(const std::string& text) {
  tWatting->SetText(text);
  Show(pWatting, true);
}

// Waits for a request without blocking the frame, looking every 0.05 seconds. On reaching the
// deadline it cancels the request and returns normally, so callers have to check IsDone and Failed
// themselves before reading the reply.
engine::Task Main::AwaitWithTimeout(platform::HttpRequestPtr req, float seconds) {
  double deadline = Time() + seconds;
  while (!req->IsDone()) {
    if (Time() >= deadline) {
      req->Cancel();
      co_return;
    }
    co_await engine::Wait(0.05f);
  }
}

// Saves the settings, logs the user out and then quits. Each step has its own time limit, and a
// failure in either is only logged, so an unreachable server delays the exit but does not prevent
// it.
engine::Task Main::WaitAndQuit() {
  {
    platform::HttpRequestPtr req = Global::SaveConfig();
    if (!req) {
      Global::Error("SaveConfig: no request");
    } else {
      if (!req->StartError().empty()) Global::Error("SaveConfig: " + req->StartError());
      co_await AwaitWithTimeout(req, QUIT_REQUEST_TIMEOUT);
      // A timeout or failure becomes an empty reply, which the next check passes over instead of
      // parsing it.
      std::string reply = req->IsDone() && !req->Failed() ? core::Trim(req->Text()) : "";
      if (!reply.empty() && core::JsonValue::Parse(reply).Int("error") != 0)
        Global::Log("SaveConfig error - " + reply);
    }
  }
  {
    JSONStr json;
    json.Add("act", "logout");
    json.Add("id", Global::User::UserId);
    json.Add("pwd", Global::User::PassWord);
    std::string url = Global::Server + "userinfo.php";
    Global::Log(Global::RequestLogLine("WaitAndQuit Logout:", url, json));
    // The logout is sent after the save has finished or timed out, so the two requests do not run
    // side by side.
    platform::HttpRequestPtr req = Global::POST(url, json);
    std::string reply;
    if (req) {
      if (!req->StartError().empty()) Global::Error("Logout: " + req->StartError());
      co_await AwaitWithTimeout(req, QUIT_REQUEST_TIMEOUT);
      if (req->IsDone() && !req->Failed()) reply = core::Trim(req->Text());
    }
    if (reply.empty()) {
      Global::Log("Logout error return null ");
    } else if (core::JsonValue::Parse(reply).Int("error") != 0) {
      Global::Log("Logout error - " + reply);
    }
  }
  Global::PlatformLog("grammar quit");
  Quit();
}

void Main::OnRetPwdClick() {
  // ResetPassword hides both buttons and leaves them hidden on success, so each opening has to
  // show them again. The fields are emptied as well, so no earlier entry remains.
  Show(bRetPwdCancel, true);
  Show(bRetPwdOk, true);
  Show(tRetPwdInfo, false);
  iRetPwdNew->SetText("");
  iRetPwdOld->SetText("");
  Show(pRetPwd, true);
}

void Main::OnRetPwdCancelClick() { Show(pRetPwd, false); }

// Requires an upper-case letter, a lower-case letter and a digit, and allows nothing but letters
// and digits, at least eight in all. "Abcdefg1" passes, while "Abcdefg1!" fails on its last
// character. The pattern is static because building a regex is costly.
bool Main::PasswordRuleOk(const std::string& password) {
  static const std::regex rule("^(?=.*[A-Z])(?=.*[a-z])(?=.*\\d)[A-Za-z\\d]{8,}$");
  return std::regex_match(password, rule);
}

void Main::OnRetPwdOkClick() {
  // The new password is checked and sent as typed; spaces at its ends are refused, not trimmed.
  const std::string& typed = iRetPwdNew->text();
  if (!core::HasOuterSpace(typed) && PasswordRuleOk(typed)) {
    StartTask("ResetPassword", ResetPassword());
  } else {
    tRetPwdInfo->SetText(core::HasOuterSpace(typed) ? core::kPasswordOuterSpaceMessage : PASSWORD_RULE_MESSAGE);
    Show(tRetPwdInfo, true);
  }
}

engine::Task Main::ResetPassword() {
  // Both buttons stay hidden while the request runs, so it cannot be sent twice or the panel
  // cancelled halfway. Each failing path shows them again.
  Show(bRetPwdOk, false);
  Show(bRetPwdCancel, false);
  tRetPwdInfo->SetText("正在连接......");
  Show(tRetPwdInfo, true);

  // The values as typed: the request, the digest and the remembered password all use them.
  const std::string oldPwd = iRetPwdOld->text();
  const std::string newPwd = iRetPwdNew->text();
  JSONStr json;
  json.Add("act", "reset");
  json.Add("id", Global::User::UserId);
  json.Add("pwd_old", oldPwd);
  json.Add("pwd_new", newPwd);
  std::string url = Global::WebServer + "userreg.php";
  Global::Log(Global::RequestLogLine("ConnectCheck:", url, json));
  platform::HttpRequestPtr req = Global::POST(url, json);
  std::string reply;
  if (!req || !req->StartError().empty()) {
    Global::Error("ConnectCheck: " + (req ? req->StartError() : std::string("no request")));
  } else {
    co_await req;
    Global::Log("ConnectCheck return - " + req->Text());
    if (!req->Failed()) reply = core::Trim(req->Text());
  }
  if (!reply.empty()) {
    core::JsonValue v = core::JsonValue::Parse(reply);
    if (v.ok()) {
      // The server refused the change: its own explanation is shown, the stored password stays as
      // it was and the user can try again.
      if (v.Int("error") != 0) {
        Show(bRetPwdOk, true);
        Show(bRetPwdCancel, true);
        tRetPwdInfo->SetText(v.Text("info"));
        co_return;
      }
      // Updated only after the server has accepted the change. Later requests in this session,
      // such as the logout in WaitAndQuit, send this salted digest, so it has to follow the new
      // password.
      Global::User::PassWord = Global::Md5(Global::Md5(newPwd) + Global::User::DiscuzSalt);
      // Stores the new password under user_pwd. A failed write is only logged, because the change
      // on the server has already taken effect.
      if (Global::Services && Global::Services->credentials)
        Global::Services->credentials->SetLater("user_pwd", newPwd, [](const platform::FileWrite& w) {
          if (!w.Ok()) Global::PlatformLog("the password could not be remembered");
        });
      Show(pRetPwd, false);
      co_return;
    }
  }
  // Reached when there was no request, when it failed, or when the reply was empty or could not be
  // parsed.
  Show(bRetPwdOk, true);
  Show(bRetPwdCancel, true);
  tRetPwdInfo->SetText("网络错误，请重试");
}

void Main::TogglePwdMask(ui::InputField* field, ui::Button* eye, int& state) {
  // If the button's own node has an image, that one comes first and the eye icon is the second;
  // otherwise the eye is the first.
  ui::Image* icon = eye->node().GetInHierarchy<ui::Image>(eye->node().Get<ui::Image>() ? 1 : 0);
  // State 1 means masked. Each field has its own state variable, so the two eyes work
  // independently.
  if (state == 1) {
    if (icon) icon->SetSprite("ui/eye");
    field->contentType = ui::ContentType::Standard;
    state = 0;
  } else {
    if (icon) icon->SetSprite("ui/eye-off");
    field->contentType = ui::ContentType::Password;
    state = 1;
  }
  // The text itself has not changed, so the label has to be told to redraw it under the new
  // content type.
  field->ForceLabelUpdate();
}

void Main::OnPwdOldHideClick() { TogglePwdMask(iRetPwdOld, iPwdOldHide, PwdOldHide); }
void Main::OnPwdNewHideClick() { TogglePwdMask(iRetPwdNew, iPwdNewHide, PwdNewHide); }

// The panel is only opened and closed here; its phone button goes through OnPhoneClick.
void Main::OnDelUserClick() { Show(pDelUser, true); }
void Main::OnDelUserOkClick() { Show(pDelUser, false); }

void Main::OnPhoneClick() {
  if (Global::Services && Global::Services->browser)
    Global::Services->browser->OpenUrl("tel://" + Global::ServerPhoneNumber);
}

void Main::OnPolicyClick() { Show(pPolicy, true); }

void Main::OnPolicyOkClick() {
  // Accepting the policy for the first time is recorded in memory and in the preferences, so the
  // flag also holds for the next run. Later openings from the menu just close.
  if (Global::FirstUse == 1) {
    Global::FirstUse = 0;
    if (Global::Services && Global::Services->prefs) Global::Services->prefs->SetInt("first_use", 0);
  }
  Show(pPolicy, false);
}

void Main::OnAboutClick() { Show(pAbout, true); }
void Main::OnAboutOkClick() { Show(pAbout, false); }
void Main::OnIntroClick() { Show(pIntro, true); }
void Main::OnIntroOkClick() { Show(pIntro, false); }

// ---------------------------------------------------------------------------------------
// Knowledge tree entry points
// ---------------------------------------------------------------------------------------

void Main::OnTreeClick() {
  Global::Log("click Tree");
  LoadScene("KnowTree");
}

void Main::OnTreeWordClick() {
  if (Global::Services && Global::Services->browser)
    Global::Services->browser->OpenLocalPage(pathToFile, "Tavrin语法树", "返回");
}

void Main::OnTreeSenClick() { OnTreeWordClick(); }

// ---------------------------------------------------------------------------------------
// Explanation videos
// ---------------------------------------------------------------------------------------

std::vector<std::string> Main::GetVideoName(const std::string& pointId) {
  std::vector<std::string> names;
  for (const std::string& v : Global::VideoList)
    if (v.compare(0, 11, pointId) == 0 && pointId.size() == 11) names.push_back(v);
  return names;
}

void Main::OnTreeVideo() {
  Show(pTreeVideo, true);
  // Items from an earlier opening are removed here, since closing the panel only hides it.
  int removed = node().GetScene()->DestroyAllWithTag("niVideoPoint");
  Global::Log("#####niVideoPoint  " + std::to_string(removed));
  PointListHeight = 0;
  std::vector<std::string> keys;
  for (const std::string& v : Global::VideoList) {
    // Several videos of one point share these first 11 characters and become a single item. The
    // items keep the order in which the ids first appear in the list.
    std::string key = v.substr(0, 11);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) AddVideoItem(static_cast<int>(i), keys[i]);
  vTreeVideo->SetHeight(PointListHeight);
}

void Main::AddVideoItem(int index, const std::string& pointId) {
  engine::Node* item = node().GetScene()->Instantiate("niVideoPoint", vTreeVideo);
  item->name = "point" + std::to_string(index);
  std::string title;
  std::vector<std::string> names;
  // The introduction belongs to no grammar point, so its title is fixed and it is not looked up.
  if (pointId == kIntroVideo) {
    names = {kIntroVideo};
    title = "为什么要学语法";
  } else {
    // The first five digits are the SubId and the next six the ClassId: 20201030000 splits into
    // 20201 and 030000, which atoi reads as decimal 30000.
    int sub = std::atoi(pointId.substr(0, 5).c_str());
    int cls = std::atoi(pointId.substr(5, 6).c_str());
    title = Global::GetPointContent(sub, cls);
    names = GetVideoName(pointId);
  }
  ui::Label* titleLabel = item->GetInHierarchy<ui::Label>(0);
  if (titleLabel) titleLabel->SetText(Global::ReplaceSpace(title));

  std::vector<ui::Button*> buttons = item->GetAllInHierarchy<ui::Button>();
  // At most three videos get a button; further names are ignored. The bound on buttons.size() also
  // covers a template with fewer buttons.
  for (std::size_t k = 0; k < 3 && k < buttons.size(); ++k) {
    if (names.size() > k) {
      std::string video = names[k];
      buttons[k]->onClick.AddListener([this, video] { OnVideoClick(video); });
    }
  }
  auto caption = [&](int k, const std::string& text) {
    if (k < static_cast<int>(buttons.size()))
      if (auto* l = FirstLabel(buttons[k])) l->SetText(text);
  };
  if (names.size() >= 3) {
    caption(0, "视频讲解1"); caption(1, "视频讲解2"); caption(2, "视频讲解3");
  } else if (names.size() == 2) {
    caption(0, "视频讲解1"); caption(1, "视频讲解2");
  } else {
    caption(0, "视频讲解");
  }
  // Buttons without a video have no listener and are hidden, checked from the last to the first.
  if (buttons.size() > 2 && names.size() <= 2) Show(buttons[2], false);
  if (buttons.size() > 1 && names.size() < 2) Show(buttons[1], false);
  if (!buttons.empty() && names.empty()) Show(buttons[0], false);

  item->SetLocalScale({1, 1, 1});
  item->SetAnchoredPosition({0, -PointListHeight});
  float h = titleLabel ? titleLabel->PreferredHeight() : 0.0f;
  if (titleLabel) titleLabel->node().SetHeight(h);
  // The card ends a little above the next item; its buttons sit on its lower edge.
  item->SetHeight(names.empty() ? h + 26 : h + 103);
  if (names.empty()) {
    PointListHeight += h + 26;
    if (titleLabel) {
      engine::Vec3 p = titleLabel->node().LocalPosition();
      titleLabel->node().SetLocalPosition({p.x, -20, p.z});
    }
  } else {
    PointListHeight += h + 123;
  }
}

void Main::OnTreeVideoOk() { Show(pTreeVideo, false); }

// Plays the stored copy if there is one. Otherwise it streams from the server and starts a
// separate download, so the next viewing can use the local file. The panel opens first in both
// cases.
void Main::OnVideoClick(const std::string& videoId) {
  mediaFile = "video/" + videoId + ".mp4";
  Show(pVideo, true);
  platform::Files* files = Global::Services ? Global::Services->files : nullptr;
  // Made before the download is started, which writes into this folder.
  if (files && !files->Exists("video")) files->MakeDir("video");
  if (files && files->Exists(mediaFile)) {
    _location = platform::MediaPlayer::Location::RelativeToDataFolder;
    if (_mediaPlayer) _mediaPlayer->Open(_location, mediaFile, true);
    return;
  }
  _location = platform::MediaPlayer::Location::AbsolutePathOrUrl;
  mediaFile = Global::VoiceServer + videoId + ".mp4";
  if (_mediaPlayer) _mediaPlayer->Open(_location, mediaFile, true);
  DownVideo(videoId);
}

void Main::DownVideo(const std::string& videoId) { StartTask(DownVideoTask(videoId)); }

// Takes the id by value because the coroutine outlives the caller's string: the parameter is
// copied into its frame and is still valid after the wait.
engine::Task Main::DownVideoTask(std::string videoId) {
  const std::string target = "video/" + videoId + ".mp4";
  if (!Global::Services || !Global::Services->http) co_return;
  platform::HttpRequestPtr req = Global::Services->http->Get(Global::VoiceServer + videoId + ".mp4");
  if (!req->StartError().empty()) {
    Global::Error("DownVideo " + videoId + ": " + req->StartError());
    co_return;
  }
  co_await req;
  // A failed or empty transfer leaves no file: a stored file is played as it is and never
  // fetched again.
  if (req->Failed() || req->Text().empty()) {
    Global::Warn("DownVideo " + videoId + " failed: " + req->ErrorText());
    co_return;
  }
  CreatFile(req->Text(), target);
}

bool Main::CreatFile(const std::string& bytes, const std::string& relativePath) {
  return Global::StoreFile(relativePath, bytes);
}

// Runs on each turn of the video view and sets all four properties in both branches, so the result
// does not depend on the previous orientation.
void Main::PlaceVideoClose(bool portrait) {
  engine::Node& close = bVideoOk->node();
  if (portrait) {
    close.SetAnchors(videoOkAnchorMin_, videoOkAnchorMax_);
    close.SetPivot(videoOkPivot_);
    close.SetAnchoredPosition(videoOkPos_);
    close.SetRotationZ(0);
    return;
  }
  // Turned clockwise about its top-left corner, which sits at the screen's top-right: the
  // same margins from the viewer's top and left edges as upright.
  close.SetAnchors({1, 1}, {1, 1});
  close.SetPivot({0, 1});
  // The saved offsets swap axes: (20, -30) upright becomes (-30, -20), which is 30 in from the
  // right edge and 20 down from the top. To a viewer holding the screen sideways these are again
  // 30 from the top and 20 from the left.
  close.SetAnchoredPosition({videoOkPos_.y, -videoOkPos_.x});
  close.SetRotationZ(-90);
}

void Main::OnVideoOkClick() {
  // Stopped explicitly, because hiding the panel does not by itself end the playback or its sound.
  if (_mediaPlayer) _mediaPlayer->Stop();
  Show(pVideo, false);
}
