#pragma once
// The study screen: a lesson's question queue from the start prompt to the summary, with the
// timed choice and fill-in questions, their feedback, the save of the run, the error report
// and the knowledge panel with its explanation videos.
#include <memory>
#include <string>
#include <vector>

#include "core/Global.h"
#include "core/RunJournal.h"
#include "engine/Behaviour.h"
#include "platform/Services.h"
#include "ui/Widgets.h"

class Study : public engine::Behaviour {
 public:
  static constexpr int STUDY_STATUS_INIT = 0;
  static constexpr int STUDY_STATUS_BLANK = 1;
  static constexpr int STUDY_STATUS_CHOICE = 2;
  static constexpr int STUDY_STATUS_RESULT = 3;
  static constexpr int WAIT_SEC = 30;
  static constexpr int WAIT_SEC_LONG = 60;

  // The store file the background video fetch is writing ("video/NAME.mp4").
  static std::string file;
  // Writes `bytes` as the store file named by `file` in one go (replacing it).
  static bool CreatFile(const std::string& bytes);

  Study();
  ~Study() override;

  void Bind(engine::Binder& b) override;
  void Start() override;
  void Update() override;
  bool NeedsFrames() const override { return false; }  // Update only reads the keys
  void OnDestroy() override;

  // --- widgets --------------------------------------------------------------------------
  ui::Label* tTitle = nullptr;  // the top bar's caption: the lesson being studied
  engine::Node* pTip = nullptr;
  ui::Label* tInfo = nullptr;
  ui::Button *bTipOk = nullptr, *bTipBack = nullptr;

  engine::Node* pScore = nullptr;
  ui::Label* tProgress = nullptr;
  ui::Image* iProgress = nullptr;
  ui::Label *tScoreTotal = nullptr, *tScoreRight = nullptr, *tScoreWrong = nullptr;

  ui::Label *tContent = nullptr, *tContentUnder = nullptr, *tBlankTip = nullptr;
  engine::Node* pBlankSen = nullptr;
  ui::Label* tBlankSen = nullptr;

  engine::Node* pBoard = nullptr;
  ui::Button* bLetters[26] = {};  // bA … bZ
  ui::Button* bBackspace = nullptr;

  engine::Node* pChoice = nullptr;
  ui::Button *bChoiceA = nullptr, *bChoiceB = nullptr, *bChoiceC = nullptr, *bChoiceD = nullptr;
  ui::Label *tChoiceA = nullptr, *tChoiceB = nullptr, *tChoiceC = nullptr, *tChoiceD = nullptr;

  ui::Label* tSec = nullptr;
  engine::Node* pAnswer = nullptr;
  ui::Label* tAnswer = nullptr;
  ui::Image* iAnswer = nullptr;
  ui::Button *bCant = nullptr, *bNext = nullptr;
  engine::Node* pExplain = nullptr;
  ui::Label* tExplain = nullptr;

  ui::Button* bInfo = nullptr;
  ui::Label* tInfoIntro = nullptr;
  engine::Node *pInfo = nullptr, *nvPoint = nullptr;
  ui::Label* tInfoExplain = nullptr;

  engine::Node* pVideo = nullptr;
  ui::Label* tVideo = nullptr;
  ui::Button* bVideoClose = nullptr;
  ui::VideoView* vVideo = nullptr;  // the panel's picture, with its control bar

  engine::Node* pResult = nullptr;
  ui::Label* tResult = nullptr;
  ui::Button* bResult = nullptr;
  // The summary's save state, and the retry and way back after a failed save or reload.
  ui::Label* tSaveStatus = nullptr;
  ui::Button *bSaveRetry = nullptr, *bSaveBack = nullptr;

  engine::Node* pQuit = nullptr;
  ui::Button *bQuit = nullptr, *bQuitYes = nullptr, *bQuitNo = nullptr;

  engine::Node* pError = nullptr;
  ui::Button *bError = nullptr, *bErrorOk = nullptr, *bErrorCancel = nullptr;
  ui::Label* tErrorPost = nullptr;
  ui::InputField* iErrorInfo = nullptr;
  ui::Label *tErrorInfo = nullptr, *tErrorVer = nullptr;

  ui::AudioSource *RightAudio = nullptr, *WrongAudio = nullptr, *KeyDownAudio = nullptr;

  // --- handlers -------------------------------------------------------------------------
  void OnTipOkClick();
  void OnTipBackClick();
  void OnNextClick();
  void OnClick(int ki);
  void OnBackspaceClick() { OnClick(8); }
  void ClickChoice(int id);
  void OnCant();
  void OnResultClick();
  void OnSaveRetryClick();
  void OnSaveBackClick();
  void OnErrorClick();
  void OnErrorCancelClick();
  void OnErrorOkClick();
  void OnQuitClick();
  void OnQuitYesClick();
  void OnQuitNoClick();
  void OnInfoClick();
  void OnVideoPoint(const std::string& videoName);
  void OnVideoCloseClick();

  // Colour callbacks of the Next button's fade-in.
  void ButtonFadeIn(engine::Color color);
  void ButtonBakTextFadeIn(engine::Color color);

  // --- knowledge points and videos ------------------------------------------------------
  std::string GetVideoId(const KnowledgeInfo& point) const;
  std::vector<std::string> GetVideoName(const KnowledgeInfo& point) const;
  void AddPointItem(int index, const KnowledgeInfo& point);
  platform::MediaPlayer* PlayingPlayer() const { return _mediaPlayer.get(); }

  // --- read-only state for tests and tools ----------------------------------------------
  int GetStudyStatus() const { return StudyStatus; }
  int GetRemainSec() const { return RemainSec; }
  const std::string& OriginContent() const { return originContent; }
  const std::string& OriginFillContent() const { return originFillContent; }
  const std::string& FillContent() const { return fillContent; }
  const std::vector<std::string>& GetVideoList() const { return VideoList; }
  float GetPointListHeight() const { return PointListHeight; }
  int GetShowInfo() const { return ShowInfo; }
  // The fill-in template of `content` with the star marks given (for tests): sets
  // originContent, originFillContent and the two content labels as a presentation would.
  void BuildFillTemplate(const std::string& content, const std::string& left,
                         const std::string& right);
  // The review-box step applied to a lesson at the end of a complete run.
  static void StepBox(LessonInfo& lesson);
  // A practice run of missed questions (Global::User::PracticeQuestions when the scene
  // started): studied alike, saved as practice answers, and no lesson changes.
  bool IsPractice() const { return practiceRun != nullptr; }

 private:
  void StartStudy();
  void HideAll();
  void RefreshPanel();
  void PresentFill(const QuestionInfo& q);
  void PresentChoice(const QuestionInfo& q);
  static void GetIndexOfSen(std::vector<int>& strSenLeftIndex, const std::string& strSen,
                            char charBrack);
  void FillRight();
  void FillWrong();
  void Timeout();
  void TakeStatistics();
  void ShowResultState();
  void SetChoicesInteractable(bool on);
  void RewriteContent();
  void ShowAnswerContent();
  void OnReturnKey();
  void AnswerFillRight();
  void SetAnswerIcon(const std::string& sprite);
  void KeyClick();
  std::string RightChoiceText(const QuestionInfo& q) const;
  void BuildVideoList();
  std::string StoreFile(const std::string& videoName) const;
  void StartPlay(const std::string& videoName);
  void ShowSaveFailure(const std::string& why, bool saveDone);

  engine::Task SecCount();
  engine::Task WaitAndShowBInfo(float second);
  engine::Task SaveLesson();
  engine::Task SavePractice();
  void BeginPractice();
  void ShowPracticePrompt();
  void EndPractice();
  engine::Task PostSave();
  engine::Task Reload();
  engine::Task PostError();
  engine::Task DownVideo();
  engine::Task WaitForDown(std::string videoName);

  int StudyStatus = STUDY_STATUS_INIT;
  LessonInfo* currentLesson = nullptr;
  std::vector<std::string> VideoList;
  std::string originContent, originFillContent, fillContent;
  std::string fillLeft, fillRight;
  int fillErrorTimes = 0;
  int currentIndexOfSen = 0;
  std::vector<int> senStartIndex, senEndIndex;
  int tmpTime = 0, tmpRight = 0, tmpWrong = 0;
  int RemainSec = 0;
  float StartTime = 0, EndTime = 0;
  int KeySoundFileId = 0;
  int ShowInfo = 0;
  float PointListHeight = 0;
  std::string type = "easeOutQuint";
  float animaTime = 0.5f;
  platform::MediaPlayer::Location _location = platform::MediaPlayer::Location::RelativeToDataFolder;
  std::string mediaFile;
  std::unique_ptr<platform::MediaPlayer> _mediaPlayer;

  // Save of the finished run: the box step and the day counters are settled once, so a retry
  // posts the very same record under the same run id.
  LessonStart runStart;  // the lesson as the run found it
  StudyRun run;
  bool runSettled = false;
  bool runKept = false;      // the run is in the journal on this device
  bool saveAccepted = false;
  // The practice run being studied, and the learner's day counters as they were before it:
  // practice answers are not a lesson's and are not sent with the next lesson save.
  std::unique_ptr<LessonInfo> practiceRun;
  std::string practiceRunId;  // posted with every try of its save
  int dayCountersBefore[5] = {};
  bool saveRefused = false;  // refused for good: a retry would be refused again
  bool boxKept = false;      // the server had a newer record, so the box stayed
  // The videos each knowledge item plays, by item index.
  std::vector<std::vector<std::string>> itemVideos;
};
