#pragma once
// The home scene "Main": five tabs (home, study, tree, setting, my), the current book's lesson
// list with the review gate, the lesson detail panel, the video catalogue and player, and the
// account actions.
#include <memory>
#include <string>
#include <vector>

#include "core/Records.h"
#include "engine/Behaviour.h"
#include "platform/Services.h"
#include "ui/Widgets.h"

class StudyTab;

class Main : public engine::Behaviour {
 public:
  Main();
  ~Main() override;

  void Bind(engine::Binder& b) override;
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // --- tabs and navigation ------------------------------------------------------------
  void DisBottom();
  void HideAllP();
  void AnimaTo(int ToId);
  void OnHome();
  void OnStudy();
  void OnTree();
  void OnSetting();
  void OnMy();
  void HomeMove(engine::Vec2 position);
  void StudyMove(engine::Vec2 position);
  void TreeMove(engine::Vec2 position);
  void SettingMove(engine::Vec2 position);
  void MyMove(engine::Vec2 position);
  void OnChangeBook();
  void OnUserClick();
  void OnSettingClick();
  void OnTipOkClick();
  // The notice of runs saved late at sign-in: shown once, for a few seconds or until tapped.
  void ShowLateSaveNotice();
  void OnLateSaveClick();
  static constexpr float LATE_SAVE_SECONDS = 6.0f;

  // --- lesson list --------------------------------------------------------------------
  void AddItem(int index, const std::string& name, LessonInfo* lesson);
  // Days the lesson must still wait; 0 or less means it may be studied now.
  static int GetStudyDays(const core::DateTime& dt, int boxId);
  // "该课已经掌握，…" for box 6, "您还有…" otherwise.
  static std::string WaitMessage(int days, int boxId);
  void OnLessonClick(const std::string& name);
  void OnStudyStart();

  // --- lesson detail ------------------------------------------------------------------
  void OnLessonPointClick(const std::string& name);
  void AddPointItem(int index, const std::string& name, KnowledgeInfo* point);
  void OnDetailOk();
  // The lesson's distinct points in global question order.
  static std::vector<KnowledgeInfo*> LessonPoints(const LessonInfo& lesson);
  // "您的本课正确率为 :NN%" or "您还没有开始学习本课".
  static std::string AccuracyText(int right, int wrong, int overtime);

  // --- explanation videos -------------------------------------------------------------
  void OnTreeVideo();
  void AddVideoItem(int index, const std::string& pointId);
  static std::vector<std::string> GetVideoName(const std::string& pointId);
  void OnTreeVideoOk();
  void OnVideoClick(const std::string& videoId);
  void DownVideo(const std::string& videoId);
  // Writes the whole body to the store file (relative to the data folder) in one step.
  static bool CreatFile(const std::string& bytes, const std::string& relativePath);
  void OnVideoOkClick();
  // The close button turns with the full-screen picture, to the viewer's top-left corner, so
  // that it stays clear of the turned control bar.
  void PlaceVideoClose(bool portrait);
  platform::MediaPlayer* PlayingPlayer() const { return _mediaPlayer.get(); }

  // --- account actions ----------------------------------------------------------------
  void OnQuitClick();
  void OnQuitNoClick();
  void OnQuitYesClick();
  void ShowWatting(const std::string& text);
  void OnRetPwdClick();
  void OnRetPwdCancelClick();
  void OnRetPwdOkClick();
  void OnPwdOldHideClick();
  void OnPwdNewHideClick();
  void OnDelUserClick();
  void OnDelUserOkClick();
  void OnPhoneClick();
  void OnPolicyClick();
  void OnPolicyOkClick();
  void OnAboutClick();
  void OnAboutOkClick();
  void OnIntroClick();
  void OnIntroOkClick();
  static bool PasswordRuleOk(const std::string& password);
  static constexpr const char* PASSWORD_RULE_MESSAGE =
      "密码最小8位，需同时包含大小写字母和数字，不能包含其他字符";

  // --- knowledge tree -----------------------------------------------------------------
  void OnTreeClick();
  void OnTreeWordClick();
  void OnTreeSenClick();

  // The study tab's panels: review forecast, weak points, mistakes run, study calendar.
  StudyTab& Insights() { return *studyTab; }

  // Read-only views for tests and tools.
  const std::vector<LessonInfo*>& LessonItems() const { return tmpLessonList; }
  float PointHeight() const { return PointListHeight; }
  int PwdOldHideState() const { return PwdOldHide; }
  int PwdNewHideState() const { return PwdNewHide; }

  // Longest wait for one request while quitting; the app quits whatever the server does.
  static constexpr float QUIT_REQUEST_TIMEOUT = 10.0f;

 private:
  engine::Task WaitAndQuit();
  engine::Task HideLateSave();
  engine::Task ResetPassword();
  engine::Task DownVideoTask(std::string videoId);
  engine::Task AwaitWithTimeout(platform::HttpRequestPtr req, float seconds);
  void SelectTab(int k);
  engine::Node* PanelOf(int tab) const;
  ui::Button* TabButtonOf(int tab) const;
  void MoveOf(int tab, engine::Vec2 position);
  void ShowLessonState(const LessonInfo& lesson);
  void TogglePwdMask(ui::InputField* field, ui::Button* eye, int& state);

 public:
  // --- widgets (bound by name from the scene file) ------------------------------------
  ui::Button *nbHome = nullptr, *nbStudy = nullptr, *nbTree = nullptr, *nbSetting = nullptr,
             *nbMy = nullptr;
  engine::Node *pHome = nullptr, *pStudy = nullptr, *pTree = nullptr, *pSetting = nullptr,
               *pMy = nullptr;
  ui::Label *tAllLesson = nullptr, *tCompleteLesson = nullptr;
  ui::Image* iCompleteLesson = nullptr;
  ui::Label *tAllQuestion = nullptr, *tCompleteQuestion = nullptr;
  ui::Image* iCompleteQuestion = nullptr;
  ui::Label* tMyUserName = nullptr;
  ui::Button *bIntro = nullptr, *bAbout = nullptr;
  ui::Label *tAboutSoftName = nullptr, *tAboutVersion = nullptr, *tVer = nullptr;
  ui::Button *nbChangeBook = nullptr, *bUser = nullptr, *bSetting = nullptr;
  engine::Node* pTip = nullptr;
  ui::Button* bTipOk = nullptr;

  ui::Label *ntBookName = nullptr, *ntSchool = nullptr, *ntLoginTitle = nullptr,
            *ntLogin = nullptr, *ntScore = nullptr;
  ui::Label *tHomeLessonAll = nullptr, *tHomeLessonComplete = nullptr;
  ui::Image* iHomeLessonComplete = nullptr;
  ui::Label* tBookExpire = nullptr;
  engine::Node* vLesson = nullptr;
  ui::ToggleGroup* tgLesson = nullptr;
  ui::Label* tLessonTip = nullptr;
  ui::Button* bLateSave = nullptr;
  ui::Label* tLateSave = nullptr;
  ui::Button* nbStudyStart = nullptr;

  engine::Node* npLessonDetail = nullptr;
  ui::Button *nbDetailOk = nullptr, *nbLessonBack = nullptr;
  ui::Label *tLessonDetailTitle = nullptr, *tLessonDetailQuestion = nullptr,
            *tLessonDetailPoint = nullptr, *tLessonDetailTip = nullptr;
  ui::Image *iYellow = nullptr, *iGreen = nullptr, *iBlue = nullptr, *iPurple = nullptr;
  ui::Image *ilYellow = nullptr, *ilGreen = nullptr, *ilBlue = nullptr;
  ui::Label *ntYellow = nullptr, *ntGreen = nullptr, *ntBlue = nullptr, *ntPurple = nullptr;
  engine::Node* vPoint = nullptr;

  engine::Node* pTreeVideo = nullptr;
  engine::Node* vTreeVideo = nullptr;
  ui::Button *bTreeVideo = nullptr, *bTreeVideoOk = nullptr;
  engine::Node* pVideo = nullptr;
  ui::VideoView* videoScreen = nullptr;  // the picture of the panel's player (node videoPlayer)
  ui::Button *bVideo = nullptr, *bVideoOk = nullptr;

  ui::Button *bQuit = nullptr, *bQuitYes = nullptr, *bQuitNo = nullptr;
  engine::Node* pQuit = nullptr;
  engine::Node* pWatting = nullptr;
  ui::Label* tWatting = nullptr;
  ui::Button* bRetPwd = nullptr;
  engine::Node* pRetPwd = nullptr;
  ui::InputField *iRetPwdOld = nullptr, *iRetPwdNew = nullptr;
  ui::Button *iPwdOldHide = nullptr, *iPwdNewHide = nullptr;
  ui::Button *bRetPwdOk = nullptr, *bRetPwdCancel = nullptr;
  ui::Label* tRetPwdInfo = nullptr;
  ui::Button *bDelUser = nullptr, *bDelUserOk = nullptr, *bDelUserPhone = nullptr;
  engine::Node* pDelUser = nullptr;
  ui::Button* bPhone = nullptr;
  ui::Button *bPolicy = nullptr, *bPolicyOk = nullptr;
  engine::Node* pPolicy = nullptr;
  ui::Button* bAboutOk = nullptr;
  engine::Node* pAbout = nullptr;
  ui::Button* bIntroOk = nullptr;
  engine::Node* pIntro = nullptr;
  // The long texts of the policy and introduction popups, sized to their text (optional).
  engine::Node *vPolicy = nullptr, *vIntro = nullptr;
  ui::Label *tPolicyText = nullptr, *tIntroText = nullptr;

  ui::Button *bTree = nullptr, *bTreeWord = nullptr, *bTreeSen = nullptr;
  ui::Button *bTree1 = nullptr, *bTree2 = nullptr, *bTree3 = nullptr, *bTree4 = nullptr,
             *bTree5 = nullptr;

 private:
  std::string type = "easeOutQuint";
  float animaTime = 0.9f;
  float PosFromTop = -60;
  std::vector<LessonInfo*> tmpLessonList;
  std::unique_ptr<StudyTab> studyTab;
  float PointListHeight = 0;
  std::unique_ptr<platform::MediaPlayer> _mediaPlayer;
  std::string mediaFile;
  platform::MediaPlayer::Location _location = platform::MediaPlayer::Location::RelativeToDataFolder;
  int PwdOldHide = 1, PwdNewHide = 1;
  std::string pathToFile = "grammar.html";
  engine::Vec2 videoOkAnchorMin_, videoOkAnchorMax_, videoOkPivot_, videoOkPos_;  // upright
};
