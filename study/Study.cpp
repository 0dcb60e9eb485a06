/*
 * Runs one study session on screen, for a lesson or for a practice set. WordSort supplies the
 * current question, the learner answers by choice or by spelling, and the result goes back to
 * WordSort, which moves on. StudyStatus gates the input: BLANK and CHOICE accept answers, RESULT
 * waits for the Next button, which appears after a short pause and calls StartStudy again. When
 * WordSort has no current question left, the run is written to a local journal, posted to the
 * server, and the study record is fetched anew. Knowledge points, their videos and an error report
 * can be opened along the way.
 */
#include "study/Study.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <random>

#include "core/JsonReader.h"
#include "core/PointVideos.h"
#include "core/SignIn.h"
#include "engine/Engine.h"
#include "engine/Scene.h"
#include "study/WordSort.h"

// Path the next finished download is written to. DownVideo sets it before each request and
// CreatFile reads it afterwards, which works because DownVideo fetches one film at a time.
std::string Study::file;

namespace {

const char* const kWhiteBlank = "<color='#FFFFFF'>_</color>";
const char* const kWhiteStar = "<color='#FFFFFF'>*</color>";
const char* const kBlueBlank = "<color='#223263'>_</color>";

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Continues behind the inserted text. Replacing "[" by "*[" would otherwise find the new "["
    // again and loop forever.
    pos += to.size();
  }
  return s;
}

std::string RemoveChar(const std::string& s, char c) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s)
    if (ch != c) out += ch;
  return out;
}

// Length in characters (code points), as the limits of the question content count them.
int CharCount(const std::string& s) {
  int n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the three bytes of "课"
  // count as one character.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string ToLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The first code point of UTF-8 text (0 for empty text).
int FirstCodePoint(const std::string& s) {
  if (s.empty()) return 0;
  auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return b;
  // The lead byte tells the length of the sequence. For "课" (E8 AF BE) len is 3, the mask 0x7F >>
  // 3 keeps the value 8, and the two following bytes add six bits each, giving 0x8BFE. The loop
  // also stops at the end of the string, so a cut-off sequence reads nothing beyond it.
  int len = (b >= 0xF0) ? 4 : (b >= 0xE0) ? 3 : (b >= 0xC0) ? 2 : 1;
  int cp = b & (0x7F >> len);
  for (int i = 1; i < len && i < static_cast<int>(s.size()); ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Null is accepted and ignored, so callers can switch nodes on and off without testing them first.
void Show(engine::Node* n, bool on) {
  if (n) n->SetActive(on);
}
void Show(engine::Component* c, bool on) {
  if (c) c->node().SetActive(on);
}

void Play(ui::AudioSource* a) {
  if (a) a->Play();
}

// End colour of the Next icon's fade. Its start is the same colour with alpha 0.
engine::Color kNextIconColor{0.2509804f, 0.7490196f, 1.0f, 1.0f};

}  // namespace

Study::Study() = default;
Study::~Study() = default;

// Writes to the path held in the static file and returns false without writing when that is empty.
bool Study::CreatFile(const std::string& bytes) {
  return !file.empty() && Global::StoreFile(file, bytes);
}

void Study::Bind(engine::Binder& b) {
  // The title may be absent from the scene, which is why Start tests tTitle before using it.
  b.BindOptional(tTitle, "tTitle");
  BIND(b, pTip);
  BIND(b, tInfo);
  BIND(b, bTipOk);
  BIND(b, bTipBack);
  BIND(b, pScore);
  BIND(b, tProgress);
  BIND(b, iProgress);
  BIND(b, tScoreTotal);
  BIND(b, tScoreRight);
  BIND(b, tScoreWrong);
  BIND(b, tContent);
  BIND(b, tContentUnder);
  BIND(b, tBlankTip);
  BIND(b, pBlankSen);
  BIND(b, tBlankSen);
  BIND(b, pBoard);
  // The letter keys are looked up as bA to bZ, so index i stands for the letter 'A' + i. Start
  // relies on this when it turns the index into a key code.
  for (int i = 0; i < 26; ++i) b.Bind(bLetters[i], std::string("b") + static_cast<char>('A' + i));
  BIND(b, bBackspace);
  BIND(b, pChoice);
  BIND(b, bChoiceA);
  BIND(b, bChoiceB);
  BIND(b, bChoiceC);
  BIND(b, bChoiceD);
  BIND(b, tChoiceA);
  BIND(b, tChoiceB);
  BIND(b, tChoiceC);
  BIND(b, tChoiceD);
  BIND(b, tSec);
  BIND(b, pAnswer);
  BIND(b, tAnswer);
  BIND(b, iAnswer);
  BIND(b, bCant);
  BIND(b, bNext);
  BIND(b, pExplain);
  BIND(b, tExplain);
  BIND(b, bInfo);
  BIND(b, tInfoIntro);
  BIND(b, pInfo);
  BIND(b, nvPoint);
  BIND(b, tInfoExplain);
  BIND(b, pVideo);
  BIND(b, tVideo);
  BIND(b, bVideoClose);
  b.Bind(vVideo, "videoPlayer");  // the picture of the shared video panel
  BIND(b, pResult);
  BIND(b, tResult);
  BIND(b, bResult);
  BIND(b, tSaveStatus);
  BIND(b, bSaveRetry);
  BIND(b, bSaveBack);
  BIND(b, pQuit);
  BIND(b, bQuit);
  BIND(b, bQuitYes);
  BIND(b, bQuitNo);
  BIND(b, pError);
  BIND(b, bError);
  BIND(b, bErrorOk);
  BIND(b, bErrorCancel);
  BIND(b, tErrorPost);
  BIND(b, iErrorInfo);
  BIND(b, tErrorInfo);
  BIND(b, tErrorVer);
  BIND(b, RightAudio);
  BIND(b, WrongAudio);
  BIND(b, KeyDownAudio);
}

// Prepares the scene up to the start prompt; no question is shown before OnTipOkClick. The lesson
// has to be chosen and handed to WordSort first, because the question count, the title and the
// video list depend on it. Without a lesson or questions it leaves for "Main" and returns before
// any listener is attached.
void Study::Start() {
  platform::Services* sv = Global::Services;
  if (sv && sv->audio) {
    sv->audio->InitPool(16);
    KeySoundFileId = sv->audio->LoadPoolSound("sounds/KeyDown.mp3");
  }

  // The keyboard is laid out for a 9:16 screen; wider screens get a larger board.
  int width = sv && sv->device ? sv->device->ScreenWidth() : 1080;
  int height = sv && sv->device ? sv->device->ScreenHeight() : 1920;
  // Ratio of the real width to that of a 9:16 screen of the same height, times 1.34. A 1080x1920
  // screen gives 1080 / 1080 * 1.34 = 1.34; a 1536x2048 screen gives 1536 / 1152 * 1.34, about
  // 1.79. A height of 0 falls back to 1.34 instead of dividing by it.
  float s = height > 0 ? static_cast<float>(width) / (static_cast<float>(height) * 0.5625f) * 1.34f
                       : 1.34f;
  Global::PlatformLog("tmpS " + Num(1.34) + "fscale " + Num(s) + " Width " + std::to_string(width) +
                      " Height " + std::to_string(height));
  pBoard->SetLocalScale({s, s, 1});

  Show(pScore, false);

  currentLesson = nullptr;
  if (!Global::User::PracticeQuestions.empty()) {
    BeginPractice();
  } else {
    // currentLesson points into the global list, not to a copy. What StepBox changes later is
    // therefore changed in the list itself, and OnSaveBackClick has to undo it when the run was
    // not accepted.
    for (auto& l : Global::LessonList)
      if (l.LessonId == Global::User::CurrentLessonId) currentLesson = &l;
  }

  if (currentLesson) WordSort::InitWord(currentLesson);
  StudyStatus = STUDY_STATUS_INIT;
  // The null test comes first because InitWord was skipped without a lesson, so WordSort's count
  // would not belong to this session.
  if (!currentLesson || WordSort::GetQuestionNum() == 0) {
    Global::Log("Study QuestionList error - num = 0!");
    LoadScene("Main");
    return;
  }

  if (tTitle)
    tTitle->SetText(IsPractice() ? currentLesson->LessonName
                                 : "第" + std::to_string(currentLesson->LessonNumber) + "课 " +
                                       currentLesson->LessonName);

  bQuit->onClick.AddListener([this] { OnQuitClick(); });
  bQuitYes->onClick.AddListener([this] { OnQuitYesClick(); });
  bQuitNo->onClick.AddListener([this] { OnQuitNoClick(); });
  bTipOk->onClick.AddListener([this] { OnTipOkClick(); });
  bTipBack->onClick.AddListener([this] { OnTipBackClick(); });
  bError->onClick.AddListener([this] { OnErrorClick(); });
  bErrorOk->onClick.AddListener([this] { OnErrorOkClick(); });
  bErrorCancel->onClick.AddListener([this] { OnErrorCancelClick(); });
  bResult->onClick.AddListener([this] { OnResultClick(); });
  bSaveRetry->onClick.AddListener([this] { OnSaveRetryClick(); });
  bSaveBack->onClick.AddListener([this] { OnSaveBackClick(); });
  bCant->onClick.AddListener([this] { OnCant(); });
  bNext->onClick.AddListener([this] { OnNextClick(); });
  ui::Button* choices[4] = {bChoiceA, bChoiceB, bChoiceC, bChoiceD};
  // Passes 1 to 4, the numbering QuestionType uses for the right option, so ClickChoice can
  // compare the two directly.
  for (int i = 0; i < 4; ++i) choices[i]->onClick.AddListener([this, i] { ClickChoice(i + 1); });
  // 97 is the character code of 'a'. Keys on the screen thus enter OnClick with the same codes
  // that Update passes for typed letters.
  for (int i = 0; i < 26; ++i) bLetters[i]->onClick.AddListener([this, i] { OnClick(97 + i); });
  bBackspace->onClick.AddListener([this] { OnBackspaceClick(); });
  bInfo->onClick.AddListener([this] { OnInfoClick(); });
  bVideoClose->onClick.AddListener([this] { OnVideoCloseClick(); });

  // Typed letters must stand on the underscores whatever the font's advances: each character
  // of the top layer is centred over the character of the under layer at the same index.
  tContent->AddMeshModifier([this](ui::Label&, ui::TextLayoutResult& mesh) {
    const auto& under = tContentUnder->Characters();
    std::size_t n = std::min(mesh.characters.size(), under.size());
    for (std::size_t i = 0; i < n && i < mesh.quads.size(); ++i) {
      auto& c = mesh.characters[i];
      const auto& u = under[i];
      // Distance between the two character centres. With an underscore at x 100 and advance 20
      // (centre 110) and a letter at x 96 and advance 8 (centre 100), the letter moves right by
      // 10.
      float dx = (u.cursorPos.x + u.advance / 2) - (c.cursorPos.x + c.advance / 2);
      float dy = u.cursorPos.y - c.cursorPos.y;
      for (auto& corner : mesh.quads[i].corners) {
        corner.x += dx;
        corner.y += dy;
      }
      // The cursor position moves along with the quad, so the character data still agrees with
      // what is drawn.
      c.cursorPos.x += dx;
      c.cursorPos.y += dy;
    }
  });
  // The modifier above reads the layout of the under layer. A change there has to rebuild the top
  // layer too, or the letters would keep their offsets from the old layout.
  tContentUnder->onDirty.AddListener([this] { tContent->MarkDirty(); });

  if (sv && sv->media) {
    _mediaPlayer = sv->media->Create();
    // vVideo gets a plain pointer while _mediaPlayer keeps the ownership. OnDestroy clears the
    // pointer for that reason.
    vVideo->player = _mediaPlayer.get();
  }

  tErrorVer->SetText("Version " + std::to_string(Global::MajorVer) + "." +
                     std::to_string(Global::MinorVer) + "." + std::to_string(Global::RevisionVer));

  HideAll();

  // Has to run before DownVideo, which copies VideoList when it starts.
  BuildVideoList();
  StartTask(DownVideo());

  if (IsPractice())
    ShowPracticePrompt();
  else
    tInfo->SetText("当前课本题目总数为" + std::to_string(WordSort::GetQuestionNum()) +
                   "\n是否开始学习?");
  Show(pTip, true);
}

// Stops playback and takes the player away from vVideo, so the picture holds no pointer to a
// player that goes away with this object.
void Study::OnDestroy() {
  EndPractice();
  if (_mediaPlayer) _mediaPlayer->Stop();
  if (vVideo) vVideo->player = nullptr;
}

// --- start prompt and presentation ---------------------------------------------------------

void Study::OnTipOkClick() {
  Show(pTip, false);
  StartTime = static_cast<float>(Time());
  runStart = LessonStart::Of(*currentLesson);
  Global::PlatformLog("##########Start Time " + Num(StartTime));
  Show(pScore, true);
  StartStudy();
}

void Study::OnTipBackClick() { LoadScene("Main"); }

void Study::OnNextClick() { StartStudy(); }

void Study::HideAll() {
  Show(pQuit, false);
  Show(pInfo, false);
  Show(pChoice, false);
  Show(pBoard, false);
  Show(bInfo, false);
  Show(bQuit, false);
  Show(pAnswer, false);
  Show(pExplain, false);
  Show(tSec, false);
  Show(tContent, false);
  Show(tContentUnder, false);
  Show(tBlankTip, false);
  Show(pBlankSen, false);
}

// Shows the next question, or the end of the run when WordSort has none left. It reads the current
// question without advancing; the advance has already happened when the previous result was
// recorded through SetResult.
void Study::StartStudy() {
  HideAll();
  // Next stays hidden until this question has been answered, so it can never skip one.
  Show(bNext, false);

  QuestionInfo* q = WordSort::GetCurrent();
  if (!q) {
    if (IsPractice())
      tResult->SetText("错题练习完成!\n总计" + std::to_string(WordSort::GetQuestionNum()) +
                       "道题目\n您这次练习总共做了" + std::to_string(WordSort::QueueNum()) +
                       "遍\n练习不改变课程的学习阶段\n");
    else
      tResult->SetText("当前课本所有题目学习完毕!\n总计" + std::to_string(WordSort::GetQuestionNum()) +
                       "道题目\n您做完这一课总共做了" + std::to_string(WordSort::QueueNum()) + "遍\n");
    Show(bResult, false);
    Show(bSaveRetry, false);
    Show(bSaveBack, false);
    Show(pResult, true);
    // Must come before the save is started, since it would otherwise stop the save as well. It
    // ends whatever is still running, including an unfinished video download.
    StopAllTasks();
    // Outside BLANK and CHOICE, Update, OnCant and ClickChoice ignore input, so nothing can be
    // answered while the run is being saved.
    StudyStatus = STUDY_STATUS_INIT;
    StartTask(IsPractice() ? SavePractice() : SaveLesson());
    return;
  }

  // Fills tmpTime, tmpRight and tmpWrong, which RefreshPanel prints, so the two calls belong in
  // this order.
  TakeStatistics();
  RefreshPanel();

  BookInfo* book = Global::GetBookById(Global::User::CurrentBookId);
  tErrorInfo->SetText("当前题目为：\r\n《" + (book ? book->BookName : std::string()) +
                      "》\r\n课程编号 #" + std::to_string(currentLesson->LessonNumber) + " " +
                      currentLesson->LessonName + "\r\n题目编号 #" + std::to_string(q->QuestionId) +
                      "\r\n\n您是否确定本题存在错误？");

  tInfoExplain->SetText(q->Explain);
  Global::Log("question id: " + std::to_string(q->QuestionId) + " - Content:" + q->Content +
              " - point" + std::to_string(q->PointList.size()));

  // Type 0 is a fill-in question. A positive type is a choice question, and its number from 1 to 4
  // is also the right option.
  if (q->QuestionType == 0) PresentFill(*q);
  if (q->QuestionType > 0) PresentChoice(*q);

  int limit = CharCount(q->Content) > 80 ? WAIT_SEC_LONG : WAIT_SEC;
  tSec->SetText(std::to_string(limit));
  // SecCount counts this field down, so it has to be set before the task starts. The task carries
  // a name so that an answer can end it with StopTask.
  RemainSec = limit;
  Show(tSec, true);
  StartTask("SecCount", SecCount());
}

void Study::PresentChoice(const QuestionInfo& q) {
  StudyStatus = STUDY_STATUS_CHOICE;
  // The height is set each time because PresentFill may have shrunk this same label to 220 for an
  // earlier question.
  tContent->node().SetHeight(415);
  tContent->SetText(q.Content);
  tContent->SetFontSize(CharCount(q.Content) >= 80 ? 40 : 50);
  Show(tContent, true);
  tChoiceA->SetText(q.ChoiceA);
  tChoiceB->SetText(q.ChoiceB);
  tChoiceC->SetText(q.ChoiceC);
  tChoiceD->SetText(q.ChoiceD);
  Show(pChoice, true);
  // ClickChoice and Timeout switch the buttons off, so each new choice question has to switch them
  // on again.
  SetChoicesInteractable(true);
}

// Appends byte positions and does not clear the vector, so the caller must. Searching by byte is
// correct in UTF-8 text, because an ASCII bracket cannot occur inside a multi-byte character.
void Study::GetIndexOfSen(std::vector<int>& strSenLeftIndex, const std::string& strSen,
                          char charBrack) {
  for (std::size_t i = 0; i < strSen.size(); ++i)
    if (strSen[i] == charBrack) strSenLeftIndex.push_back(static_cast<int>(i));
}

// Derives the texts of a fill-in question from content with the hidden words in brackets. "I [go]
// home" with left "*[" and right "]**" becomes "I *[go]** home". From it come originFillContent "I
// *__** home", the blank template, and originContent "I *go** home", the answer. With paired
// brackets both have the same length, so fillContent, which starts as the template, can be
// compared with the answer once its blanks are filled.
void Study::BuildFillTemplate(const std::string& content, const std::string& left,
                              const std::string& right) {
  fillLeft = left;
  fillRight = right;
  tContent->SetText("");
  originFillContent.clear();
  fillContent.clear();
  std::string under;
  fillErrorTimes = 0;
  senStartIndex.clear();
  senEndIndex.clear();

  std::string s = ReplaceAll(ReplaceAll(content, "[", fillLeft), "]", fillRight);
  GetIndexOfSen(senStartIndex, s, '[');
  GetIndexOfSen(senEndIndex, s, ']');

  // Adds the character to both layers. The mesh modifier pairs them by index, so each visible
  // character in one needs its partner in the other.
  auto plain = [&](char ch) {
    originFillContent += ch;
    under += ch;
  };
  int p = 0;
  int n = static_cast<int>(s.size());
  // Index of the next "]" that has not been used. It only moves forward, so no closing bracket
  // ends two spans.
  std::size_t e = 0;
  bool unmatched = false;
  for (std::size_t i = 0; i < senStartIndex.size(); ++i) {
    int start = senStartIndex[i];
    if (start < p) continue;  // a "[" inside a span is shown as it stands
    while (p < start) plain(s[p++]);
    // A "]" standing before this "[" closes nothing and is shown as it stands.
    while (e < senEndIndex.size() && senEndIndex[e] < start) ++e;
    // No closing bracket is left, so the span has no end. Nothing more is blanked, and the loop at
    // the end copies the remaining text as it is.
    if (e == senEndIndex.size()) {
      Global::Error("SetWord unmatched \"[\" at position " + std::to_string(start) + " in: " +
                    content);
      unmatched = true;
      break;
    }
    int end = senEndIndex[e++];
    ++p;  // the "["
    while (p < end) {
      char ch = s[p++];
      // Letters turn into blanks, one underscore each. Whatever IsLetter rejects inside the
      // brackets stays readable and does not have to be typed.
      if (Global::IsLetter(std::string(1, ch))) {
        originFillContent += '_';
        under += kBlueBlank;
      } else {
        plain(ch);
      }
    }
    ++p;  // the "]"
  }
  // The rest as it stands; after an unmatched "[" its marks are dropped so the words read.
  while (p < n) {
    char ch = s[p++];
    if (unmatched && ch == '[') continue;
    plain(ch);
  }
  currentIndexOfSen = 0;

  // The padding stars become blue underscores that look like real blanks. "*__**" shows five of
  // them for a two-letter word, so the number of underscores does not give away its length.
  tContentUnder->SetText(ReplaceAll(under, "*", kBlueBlank));
  // The stars stay in, because fillContent contains them too and the two strings are compared
  // whole.
  originContent = RemoveChar(RemoveChar(s, ']'), '[');
  fillContent = originFillContent;
  RewriteContent();
}

// Turns the plain fillContent into markup for the top layer. Open blanks and padding stars are
// drawn in white but still take up a character each, which keeps the indexes in step with the
// under layer. fillContent itself stays free of markup, so positions found in it can be written to
// directly.
void Study::RewriteContent() {
  tContent->SetText(ReplaceAll(ReplaceAll(fillContent, "_", kWhiteBlank), "*", kWhiteStar));
}

// Paints the solution without touching fillContent; a later RewriteContent would replace it with
// the learner's text.
void Study::ShowAnswerContent() { tContent->SetText(ReplaceAll(originContent, "*", kWhiteStar)); }

void Study::PresentFill(const QuestionInfo& q) {
  StudyStatus = STUDY_STATUS_BLANK;
  std::uniform_real_distribution<float> dist(0.0f, 2.0f);
  std::random_device rd;
  std::mt19937 gen(rd());
  float r = dist(gen);
  Global::PlatformLog("####WordSort.GetCurrent()  " + Num(r));
  // Each side gets one or two stars by its own random draw, so a word shows two to four more
  // underscores than it has letters. "cat" with two stars on the left and one on the right appears
  // as six.
  std::string left = r > 1 ? "**[" : "*[";
  r = dist(gen);
  Global::PlatformLog("####WordSort.GetCurrent()  " + Num(r));
  std::string right = r > 1 ? "]**" : "]*";
  tContentUnder->SetText("");
  BuildFillTemplate(q.Content, left, right);

  Show(tContent, true);
  Show(tContentUnder, true);
  Show(pAnswer, true);
  Show(bCant, true);
  Show(bNext, false);
  tAnswer->SetText("您有三次填空机会");
  Show(iAnswer, false);

  // A fill-in question has no options, so ChoiceA holds a hint and ChoiceB a sentence here, either
  // of which may be empty. If one is present, the question text gets less height and a smaller
  // font.
  bool extra = false;
  if (!q.ChoiceA.empty()) {
    tBlankTip->SetText(q.ChoiceA);
    Show(tBlankTip, true);
    extra = true;
  } else {
    Show(tBlankTip, false);
  }
  if (!q.ChoiceB.empty()) {
    tBlankSen->SetText(q.ChoiceB);
    Show(pBlankSen, true);
    extra = true;
  } else {
    Show(pBlankSen, false);
  }
  bool longText = CharCount(originFillContent) >= 80;
  float h = extra ? 220 : 415;
  float size = extra ? (longText ? 30 : 40) : (longText ? 40 : 50);
  // Both layers need the same size. The mesh modifier shifts the letters onto the underscores but
  // does not scale them.
  for (ui::Label* l : {tContent, tContentUnder}) {
    l->node().SetHeight(h);
    l->SetFontSize(size);
  }
  Show(pBoard, true);
}

void Study::RefreshPanel() {
  int complete = WordSort::GetComplete();
  int num = WordSort::GetQuestionNum();
  tProgress->SetText("总进度  " + std::to_string(complete) + "/" + std::to_string(num));
  // The casts prevent integer division, which would give 0 until the end: 3 of 12 fills a quarter
  // of the bar. With no questions the bar stays empty.
  iProgress->fillAmount = num > 0 ? static_cast<float>(complete) / static_cast<float>(num) : 0.0f;
  tScoreTotal->SetText("本题出现第" + std::to_string(tmpTime) + "次");
  tScoreRight->SetText("正确次数 " + std::to_string(tmpRight));
  tScoreWrong->SetText("错误次数 " + std::to_string(tmpWrong));
}

// --- answers --------------------------------------------------------------------------------

void Study::TakeStatistics() {
  int r = WordSort::GetTmpRight(), w = WordSort::GetTmpWrong(), o = WordSort::GetTmpOvertime();
  tmpTime = w + r + o + 1;
  tmpRight = r;
  tmpWrong = w + o;
}

void Study::SetChoicesInteractable(bool on) {
  for (ui::Button* b : {bChoiceA, bChoiceB, bChoiceC, bChoiceD}) b->interactable = on;
}

void Study::SetAnswerIcon(const std::string& sprite) {
  iAnswer->SetSprite(sprite);
  Show(iAnswer, true);
}

void Study::KeyClick() {
  if (Global::Services && Global::Services->audio)
    Global::Services->audio->PlayPool(KeySoundFileId, 1, 1, 1, 0, 1);
}

// For a choice question the type is the number of the right option, so type 2 returns ChoiceB.
// Type 0 and numbers above 4 have none and return an empty text.
std::string Study::RightChoiceText(const QuestionInfo& q) const {
  switch (q.QuestionType) {
    case 1: return q.ChoiceA;
    case 2: return q.ChoiceB;
    case 3: return q.ChoiceC;
    case 4: return q.ChoiceD;
    default: return "";
  }
}

// Judges a choice; id runs from 1 to 4. The status check makes the first click count and drops
// later ones, since RESULT is set below. Explanation, answer text and statistics are taken before
// SetResult, because afterwards WordSort's current question is a different one.
void Study::ClickChoice(int id) {
  QuestionInfo* q = WordSort::GetCurrent();
  if (StudyStatus != STUDY_STATUS_CHOICE || !q) return;
  StopTask("SecCount");
  tExplain->SetText(q->Explain);
  tInfoExplain->SetText(q->Explain);
  Show(pExplain, true);
  Show(tSec, false);
  std::string answer = RightChoiceText(*q);
  TakeStatistics();
  Show(bCant, false);
  std::string prefix;
  if (id == q->QuestionType) {
    SetAnswerIcon("ui/Success Icon");
    Play(RightAudio);
    ++tmpRight;
    WordSort::SetResult(WordSort::RESULT_RIGHT);
    ++Global::User::RightClickToday;
    prefix = "正确，答案为：\n";
  } else {
    SetAnswerIcon("ui/Error");
    Play(WrongAudio);
    WordSort::SetResult(WordSort::RESULT_WRONG);
    ++tmpWrong;
    ++Global::User::WrongClickToday;
    prefix = "错误，答案为：\n";
  }
  tAnswer->SetText(prefix + answer);
  SetChoicesInteractable(false);
  Show(pChoice, false);
  Show(pAnswer, true);
  Show(bQuit, true);
  Show(bInfo, true);
  StudyStatus = STUDY_STATUS_RESULT;
  Show(bNext, false);
  StartTask(WaitAndShowBInfo(0.9f));
  RefreshPanel();
}

// Entry point for letters from the screen keyboard and from Update: ki is a lowercase character
// code, or 8 for backspace. A letter goes into the first open blank, and filling the last one
// triggers the check. The click sounds before the status is tested, so a key outside a fill-in
// question is heard but changes nothing.
void Study::OnClick(int ki) {
  if (ki >= 97 && ki <= 122) {
    KeyClick();
    if (StudyStatus != STUDY_STATUS_BLANK) return;
    std::size_t first = fillContent.find('_');
    if (first == std::string::npos) return;
    fillContent[first] = static_cast<char>(ki);
    RewriteContent();
    // first was the leftmost blank, so searching to its right is enough to know whether one
    // remains.
    if (fillContent.find('_', first + 1) != std::string::npos) return;

    Global::Log("Update Check Input Text!" + fillContent + " == originContent : " + originContent);
    // Case is ignored: letters arrive in lowercase, while the answer may contain capitals, as at
    // the start of a sentence.
    if (ToLower(fillContent) == ToLower(originContent)) {
      AnswerFillRight();
      return;
    }
    // n is the number of failures before this one. 0 and 1 put the whole template back, so correct
    // letters have to be typed again too; 2 is the third failure and ends the question as wrong.
    int n = fillErrorTimes++;
    if (n == 0 || n == 1) {
      fillContent = originFillContent;
      RewriteContent();
      Play(WrongAudio);
      Show(pAnswer, true);
      Show(bNext, false);
      Show(bCant, true);
      tAnswer->SetText(n == 0 ? "错误，还有两次机会" : "错误，还有一次机会");
      Show(iAnswer, false);
    } else if (n == 2) {
      Play(WrongAudio);
      Show(pAnswer, true);
      tAnswer->SetText("三次拼写错误");
      SetAnswerIcon("ui/Error");
      Show(bCant, false);
      FillWrong();
      Show(bNext, false);
      StartTask(WaitAndShowBInfo(0.9f));
    }
  } else if (ki == 8) {
    KeyClick();
    if (StudyStatus != STUDY_STATUS_BLANK) return;
    // Finds the last typed letter by walking back to the first place that differs from the
    // template. With the template "*__**" and the text "*g_**" the open blank and the stars match,
    // so "g" turns into "_" again. If nothing has been typed, no place differs and the text stays
    // as it is.
    for (std::size_t i = fillContent.size(); i-- > 0;) {
      char typed = fillContent[i];
      char blank = i < originFillContent.size() ? originFillContent[i] : '\0';
      if (ToLower(std::string(1, typed)) != ToLower(std::string(1, blank))) {
        fillContent[i] = '_';
        RewriteContent();
        break;
      }
    }
  }
}

// Books a right spelling and shows the explanation. The message, icon and sound come from
// AnswerFillRight. The explanation is read before SetResult, since the current question changes
// with that call.
void Study::FillRight() {
  Global::Log("FilRight()");
  TakeStatistics();
  Show(tContentUnder, true);
  StudyStatus = STUDY_STATUS_INIT;
  StopTask("SecCount");
  if (QuestionInfo* q = WordSort::GetCurrent()) {
    tExplain->SetText(q->Explain);
    Show(pExplain, true);
    WordSort::SetResult(WordSort::RESULT_RIGHT);
  }
  ++Global::User::RightClickToday;
  StudyStatus = STUDY_STATUS_RESULT;
  ++tmpRight;
  RefreshPanel();
  Show(pAnswer, true);
  Show(bQuit, true);
  Show(bInfo, true);
  Show(tSec, false);
  Show(pBoard, false);
}

// Books a failed spelling, either after the third wrong try or from OnCant, and shows the
// solution. The callers set the message and icon themselves. A timeout does not pass through here,
// because it is recorded as RESULT_OVERTIME.
void Study::FillWrong() {
  Global::Log("FillWrong()");
  TakeStatistics();
  StudyStatus = STUDY_STATUS_INIT;
  StopTask("SecCount");
  Show(tContentUnder, true);
  ShowAnswerContent();
  QuestionInfo* q = WordSort::GetCurrent();
  if (q) {
    tExplain->SetText(q->Explain);
    Show(pExplain, true);
  }
  ++Global::User::WrongClickToday;
  ++tmpWrong;
  if (q) WordSort::SetResult(WordSort::RESULT_WRONG);
  StudyStatus = STUDY_STATUS_RESULT;
  RefreshPanel();
  Show(pAnswer, true);
  Show(bQuit, true);
  Show(bInfo, true);
  Show(tSec, false);
  Show(pBoard, false);
}

// Giving up counts as wrong at once, however many tries are left.
void Study::OnCant() {
  if (StudyStatus != STUDY_STATUS_BLANK) return;
  Play(WrongAudio);
  Show(pAnswer, true);
  tAnswer->SetText("不会拼");
  Show(bCant, false);
  SetAnswerIcon("ui/Error");
  FillWrong();
  Show(bNext, false);
  StartTask(WaitAndShowBInfo(0.9f));
}

// Ends either kind of question when the countdown runs out. The message depends on StudyStatus, so
// the switch to RESULT has to wait until the end. The panel counts the timeout as wrong, but
// WordSort and the day counters keep it apart as overtime.
void Study::Timeout() {
  Global::Log("Timeout()");
  StopTask("SecCount");
  QuestionInfo* q = WordSort::GetCurrent();
  if (!q) return;
  Play(WrongAudio);
  if (StudyStatus == STUDY_STATUS_CHOICE) {
    if (q->QuestionType >= 1 && q->QuestionType <= 4)
      tAnswer->SetText("超时，正确答案：\n" + RightChoiceText(*q));
    SetAnswerIcon("ui/Error");
    Show(bCant, false);
    Show(bNext, false);
    StartTask(WaitAndShowBInfo(0.9f));
  } else if (StudyStatus == STUDY_STATUS_BLANK) {
    ShowAnswerContent();
    Show(tContentUnder, true);
    SetAnswerIcon("ui/Error");
    Show(bCant, false);
    tAnswer->SetText("时间到，您没能正确填写");
    Show(pBoard, false);
    Show(bNext, false);
    StartTask(WaitAndShowBInfo(0.9f));
  }
  TakeStatistics();
  tExplain->SetText(q->Explain);
  Show(pChoice, false);
  SetChoicesInteractable(false);
  Show(pExplain, true);
  ++Global::User::OuttimeTimesToday;
  WordSort::SetResult(WordSort::RESULT_OVERTIME);
  ++tmpWrong;
  Show(pAnswer, true);
  Show(bQuit, true);
  Show(bInfo, true);
  Show(tSec, false);
  StudyStatus = STUDY_STATUS_RESULT;
  RefreshPanel();
}

// Shows the number, lowers it and then waits a second. A limit of 3 shows 3, 2 and 1, and Timeout
// follows three seconds after the start.
engine::Task Study::SecCount() {
  Global::Log("SecCount" + std::to_string(RemainSec));
  while (true) {
    if (RemainSec <= 0) {
      Timeout();
      co_return;
    }
    tSec->SetText(std::to_string(RemainSec));
    --RemainSec;
    co_await engine::Wait(1.0f);
  }
}

// Reveals Next after a pause with a fade. A negative time returns at once and leaves the button
// hidden.
engine::Task Study::WaitAndShowBInfo(float second) {
  if (second < 0) co_return;
  co_await engine::Wait(second);
  type = "easeInQuad";
  engine::Color clear{1, 1, 1, 0};
  engine::Color iconClear = kNextIconColor;
  iconClear.a = 0;
  // The colours are made transparent before the button is shown, or it would appear at full
  // strength for a moment before the fade begins.
  ButtonBakTextFadeIn(clear);
  ButtonFadeIn(iconClear);
  Show(bNext, true);
  Tweens().TweenColor(bNext->node().GetInHierarchy<ui::Label>(0), clear, {1, 1, 1, 1}, animaTime,
                      type, [this](engine::Color c) { ButtonBakTextFadeIn(c); });
  Tweens().TweenColor(bNext->node().GetInHierarchy<ui::Image>(1), iconClear, kNextIconColor,
                      animaTime, type, [this](engine::Color c) { ButtonFadeIn(c); });
}

// Tints the background image and the caption together. The icon is handled by ButtonFadeIn because
// it fades to a different colour.
void Study::ButtonBakTextFadeIn(engine::Color color) {
  if (auto* img = bNext->node().GetInHierarchy<ui::Image>(0)) img->color = color;
  if (auto* label = bNext->node().GetInHierarchy<ui::Label>(0)) label->SetColor(color);
}

void Study::ButtonFadeIn(engine::Color color) {
  if (auto* img = bNext->node().GetInHierarchy<ui::Image>(1)) img->color = color;
}

// Return on a hardware keyboard: logged, and in debug mode the question counts as answered
// right at once.
void Study::OnReturnKey() {
  Global::Log("Update Studystate STUDY_STATUS_BLANK - press return");
  if (Global::DebugMode != 1) return;
  AnswerFillRight();
  // AnswerFillRight leaves the text as typed so far, so the full answer is painted over it here.
  ShowAnswerContent();
}

// A fill-in question answered right: feedback, the recorded result, the Next button's wait.
void Study::AnswerFillRight() {
  Show(pAnswer, true);
  Show(bCant, false);
  tAnswer->SetText("正确");
  SetAnswerIcon("ui/Success Icon");
  Play(RightAudio);
  FillRight();
  Show(bNext, false);
  StartTask(WaitAndShowBInfo(0.9f));
}

// Handles the hardware keyboard while a fill-in question is open. It takes one character per
// frame, the first of the typed text, and looks at key presses when there is no typed text.
void Study::Update() {
  if (StudyStatus != STUDY_STATUS_BLANK) return;
  // While the report dialog is open, typing belongs to its description.
  if (pError->ActiveInHierarchy()) return;
  engine::Input& in = engine().GetInput();
  const std::string& typed = in.InputString();
  if (!typed.empty()) {
    int c = FirstCodePoint(typed);
    Global::Log("Update Studystate STUDY_STATUS_BLANK input is not null" + std::to_string(c));
    // Capitals are folded to lowercase, for example 'A' from 65 to 97, because OnClick accepts 97
    // to 122.
    if (c >= 65 && c <= 90) c += 32;
    if ((c >= 97 && c <= 122) || c == 8) {
      OnClick(c);
    } else if (c == 13) {
      OnReturnKey();
    } else if (c == 32) {
      Global::Log("Update Studystate STUDY_STATUS_BLANK - press space");
      Global::Log("tContent.text:" + tContent->text());
    }
    // Returns even when the character was of no use, so a backspace that arrives both as text and
    // as a key in one frame deletes one letter, not two.
    return;
  }
  // Window backends report backspace and return as keys rather than as typed text.
  if (in.GetKeyDown(engine::Key::Backspace)) {
    OnClick(8);
  } else if (in.GetKeyDown(engine::Key::Return)) {
    OnReturnKey();
  } else if (in.GetKeyDown(engine::Key::Down)) {
    Global::Log("Update Studystate STUDY_STATUS_BLANK - press down");
    ShowAnswerContent();
  } else if (in.GetKeyDown(engine::Key::Up)) {
    Global::Log("Update Studystate STUDY_STATUS_BLANK - press up");
  }
}

// --- saving the run ------------------------------------------------------------------------

void Study::StepBox(LessonInfo& lesson) {
  switch (lesson.BoxId) {
    case 0:
    case 1:
    case 2: lesson.BoxId = Global::YELLOWBOX; break;
    case 3: lesson.BoxId = Global::GREENBOX; break;
    case 4: lesson.BoxId = Global::BLUEBOX; break;
    case 5: lesson.BoxId = Global::PURPLEBOX; break;
    case 6:
      lesson.BoxId = Global::YELLOWBOX;
      ++lesson.StudyLoop;
      break;
    default: break;
  }
}

// Settles the run once, stores it in the journal and posts it. The lesson is stepped before
// StudyRun::Of reads it, so the record carries the new box.
engine::Task Study::SaveLesson() {
  if (!runSettled) {
    StepBox(*currentLesson);
    EndTime = static_cast<float>(Time());
    Global::User::ValidSecToday = static_cast<int>(std::floor(EndTime - StartTime));
    // Timeouts are not part of this sum, since nothing was answered; they have their own counter.
    Global::User::ClickTimesToday = Global::User::RightClickToday + Global::User::WrongClickToday;
    run = StudyRun::Of(*currentLesson, &runStart);
    // Prevents a second pass from advancing the box again. OnSaveBackClick also uses it to tell
    // whether there is a step to take back.
    runSettled = true;
    // On the disk before it is posted: whatever becomes of the connection or the app from
    // here on, the run reaches the server, at the latest at the next sign-in. The sync runs
    // in the background; the post waits for it.
    platform::Files* files = Global::Services ? Global::Services->files : nullptr;
    // Without a file service kept stays null. runKept is then false and the run exists in memory
    // alone.
    platform::FileWritePtr kept = files ? RunJournal(*files).WriteLater(run) : nullptr;
    if (kept) co_await kept;
    runKept = kept && kept->Ok();
    if (!runKept)
      Global::PlatformLog("journal: run " + run.RunId + " could not be kept on this device" +
                          (kept && !kept->Error().empty() ? " (" + kept->Error() + ")" : ""));
  }
  co_await PostSave();
}

// Tells three cases apart: the save went through but the reload failed, the server refused the
// run, or the run did not get there. In the last case the advice depends on whether the journal
// holds it. Retry is withheld after a refusal; the way back is offered in each case.
void Study::ShowSaveFailure(const std::string& why, bool saveDone) {
  const std::string what = IsPractice() ? "练习记录" : "学习进度";
  std::string text;
  if (saveDone)
    text = what + "已保存，但刷新学习记录失败（" + why + "）";
  else if (saveRefused)
    text = what + "无法保存（" + why + "）";
  else
    text = what + "没有保存（" + why + "）\n" +
           (runKept ? "已存在本机，可以重试，或在下次登录时自动保存" : "请检查网络后重试");
  tSaveStatus->SetText(text);
  tSaveStatus->SetColor(engine::Color::FromRGBA8(0xFF, 0x6B, 0x6B));
  Show(tSaveStatus, true);
  Show(bSaveRetry, !saveRefused);
  Show(bSaveBack, true);
}

engine::Task Study::PostSave() {
  // Both buttons are hidden while the request is under way, so the learner can neither post the
  // run twice nor leave through them.
  Show(bSaveRetry, false);
  Show(bSaveBack, false);
  tSaveStatus->SetColor(engine::Color::FromRGBA8(0x91, 0x99, 0xB2));
  tSaveStatus->SetText("正在保存学习进度…");
  Show(tSaveStatus, true);

  platform::HttpRequestPtr req = PostRunSave(run);
  if (!req->StartError().empty()) Global::Log(req->StartError());
  co_await req;
  Global::Log("SaveLessonRecord return - " + req->Text());

  // Until the server has taken the run, the day counters keep its answers and the lesson
  // its counters, so a retry posts the same record and nothing is lost.
  SaveAnswer answer = JudgeSaveAnswer(*req);
  platform::Files* files = Global::Services ? Global::Services->files : nullptr;
  if (answer.outcome == SaveAnswer::Outcome::Refused) {
    // Once the entry has been set aside, the run no longer counts as kept. If that fails, runKept
    // stays true.
    if (runKept && files && RunJournal(*files).SetAside(run, answer.why)) runKept = false;
    saveRefused = true;
  }
  if (answer.outcome != SaveAnswer::Outcome::Saved) {
    ShowSaveFailure(answer.why, false);
    co_return;
  }
  if (runKept && files) {
    // The server has the run: its entry goes in the background. Should that fail, the next
    // sign-in posts it again, and the server applies a run once.
    RunJournal(*files).RemoveLater(run, [id = run.RunId](const platform::FileWrite& w) {
      if (!w.Ok()) Global::PlatformLog("journal: the entry of the saved run " + id + " stays (" + w.Error() + ")");
    });
    runKept = false;
  }
  boxKept = answer.keptBox;
  SignIn::ApplyStatTotal(answer.totals);
  // Cleared after acceptance, because the next save would otherwise send the same answers again.
  Global::User::ValidSecToday = 0;
  Global::User::RightClickToday = 0;
  Global::User::WrongClickToday = 0;
  Global::User::OuttimeTimesToday = 0;
  Global::User::ClickTimesToday = 0;
  // Set before the reload, so a retry after a failed reload fetches the record again without
  // posting the run.
  saveAccepted = true;
  co_await Reload();
}

// Fetches the record after a successful save. The button that leaves the result page appears on
// success; a failure offers retry and back instead.
engine::Task Study::Reload() {
  Show(bSaveRetry, false);
  Show(bSaveBack, false);
  tSaveStatus->SetColor(engine::Color::FromRGBA8(0x91, 0x99, 0xB2));
  tSaveStatus->SetText("学习进度已保存，正在刷新学习记录…");
  Show(tSaveStatus, true);
  platform::HttpRequestPtr req = Global::LoadRecordRequest("LoadAndQuit:");
  if (!req || !req->StartError().empty()) {
    ShowSaveFailure("无法连接服务器", true);
    co_return;
  }
  co_await req;
  std::string reply = req->Text();
  Global::Log("LoadAndQuit Return:" + reply);
  // Failed is tested first, so the text of a failed request is not handed to LoadBookRecord. A
  // result of -1 counts as failure too.
  if (req->Failed() || Global::LoadBookRecord(reply) == -1) {
    ShowSaveFailure(req->Failed() ? "无法连接服务器" : "服务器没有回应", true);
    co_return;
  }
  tSaveStatus->SetText(boxKept ? "学习进度已保存\n这一课已有更新的学习记录，复习阶段不变"
                               : "学习进度已保存");
  Show(bResult, true);
}

void Study::OnResultClick() { LoadScene("Main"); }

void Study::OnSaveRetryClick() {
  Show(bSaveRetry, false);
  Show(bSaveBack, false);
  if (IsPractice())
    StartTask(SavePractice());
  else if (saveAccepted)
    StartTask(Reload());
  else
    StartTask(PostSave());
}

void Study::OnSaveBackClick() {
  // The server kept the lesson where it was: so does the list at home.
  if (!saveAccepted && runSettled) {
    if (runKept) {
      // The journal holds the run and posts it at the next sign-in; nothing of it stays in
      // memory, so no other save sends its answers a second time.
      runStart.RestoreTo(*currentLesson);
      Global::User::ValidSecToday = 0;
      Global::User::RightClickToday = 0;
      Global::User::WrongClickToday = 0;
      Global::User::OuttimeTimesToday = 0;
      Global::User::ClickTimesToday = 0;
    } else {
      // The run's answers stay in the counters and go with the next save, as those of a
      // run left early do.
      currentLesson->BoxId = runStart.BoxId;
      currentLesson->StudyLoop = runStart.StudyLoop;
    }
  }
  LoadScene("Main");
}

// --- error report and leaving -------------------------------------------------------------

void Study::OnErrorClick() {
  iErrorInfo->SetText("");
  Show(pError, true);
  Show(bErrorCancel, true);
  Show(bErrorOk, true);
  Show(tErrorPost, false);
  OnInfoClick();
}

void Study::OnErrorCancelClick() { Show(pError, false); }

void Study::OnErrorOkClick() { StartTask(PostError()); }

// Sends the learner's description along with the book, lesson, question and version. A description
// of nothing but white space is turned down before anything is sent.
engine::Task Study::PostError() {
  if (core::Trim(iErrorInfo->text()).empty()) {
    tErrorPost->SetText("请输入问题描述");
    tErrorPost->SetColor(engine::Color::FromRGBA8(0xFF, 0x6B, 0x6B));
    Show(tErrorPost, true);
    co_return;
  }
  // With the buttons gone, the report can be neither sent twice nor cancelled while the request
  // runs. They return if it fails.
  Show(bErrorCancel, false);
  Show(bErrorOk, false);
  tErrorPost->SetText("正在提交，请稍候…");
  tErrorPost->SetColor(engine::Color::FromRGBA8(0x91, 0x99, 0xB2));
  Show(tErrorPost, true);

  // The question on the screen: the one just answered, or the one being asked.
  QuestionInfo* q = StudyStatus == STUDY_STATUS_RESULT || !WordSort::GetCurrent()
                        ? WordSort::GetPrev()
                        : WordSort::GetCurrent();
  if (!q) q = WordSort::GetCurrent();
  BookInfo* book = Global::GetBookById(Global::User::CurrentBookId);
  std::string content = " 《" + (book ? book->BookName : std::string()) + "》 #" +
                        std::to_string(currentLesson->LessonNumber) + " " +
                        currentLesson->LessonName + " - BookId " +
                        std::to_string(Global::User::CurrentBookId) + " LessonId " +
                        std::to_string(currentLesson->LessonId) + " QuestionId " +
                        std::to_string(q ? q->QuestionId : 0) + " +++" + iErrorInfo->text() +
                        "+++ Version " + std::to_string(Global::MajorVer) + "." +
                        std::to_string(Global::MinorVer) + "." +
                        std::to_string(Global::RevisionVer) + " " + Global::Platform;
  JSONStr json;
  json.Add("act", "error");
  json.Add("id", Global::User::UserId);
  json.Add("pwd", Global::User::PassWord);
  json.Add("content", platform::UrlEscape(content));
  std::string url = Global::Server + "userconfig.php";
  Global::Log(Global::RequestLogLine("ConnectCheck:", url, json));
  platform::HttpRequestPtr req = Global::POST(url, json);
  if (!req->StartError().empty()) Global::Log(req->StartError());
  co_await req;
  Global::Log("ConnectCheck return - " + req->Text());
  // Whatever the server answers closes the dialog; without an answer the description stays,
  // so the learner can send it again.
  if (!req->StartError().empty() || req->Failed() || core::Trim(req->Text()).empty()) {
    tErrorPost->SetText("提交失败，请检查网络后重试");
    tErrorPost->SetColor(engine::Color::FromRGBA8(0xFF, 0x6B, 0x6B));
    Show(bErrorCancel, true);
    Show(bErrorOk, true);
    co_return;
  }
  Show(pError, false);
}

void Study::OnQuitClick() { Show(pQuit, true); }

void Study::OnQuitYesClick() { LoadScene("Main"); }

void Study::OnQuitNoClick() {
  Show(pQuit, false);
  OnInfoClick();
}

// --- knowledge panel and videos ------------------------------------------------------------

void Study::OnInfoClick() {
  std::string icon, hint;
  if (ShowInfo != 0) {
    Show(pInfo, false);
    hint = "点击加号显示知识点详解";
    icon = "ui/bInfo0";
    ShowInfo = 0;
  } else {
    Show(pInfo, true);
    // The old cards are found by the tag AddPointItem gives them. They and the running height have
    // to go first, or the new cards would be added below the old ones.
    if (engine::Scene* scene = node().GetScene()) scene->DestroyAllWithTag("niVideoPoint");
    itemVideos.clear();
    PointListHeight = 0;
    std::vector<KnowledgeInfo*> points = WordSort::GetPrePoint();
    for (std::size_t i = 0; i < points.size(); ++i)
      if (points[i]) AddPointItem(static_cast<int>(i), *points[i]);
    // Comes after the loop because each card adds its own height to the total.
    nvPoint->SetHeight(PointListHeight);
    hint = "点击减号回到学习界面";
    icon = "ui/bInfo1";
    ShowInfo = 1;
  }
  if (auto* img = bInfo->node().GetInHierarchy<ui::Image>(1)) img->SetSprite(icon);
  tInfoIntro->SetText(hint);
}

// Adds one card for a knowledge point, with its outline text and up to three video buttons, below
// the cards already there. If the card cannot be created, the error is logged and the rest of the
// list still appears.
void Study::AddPointItem(int index, const KnowledgeInfo& point) {
  engine::Scene* scene = node().GetScene();
  if (!scene) return;
  engine::Node* item = nullptr;
  try {
    item = scene->Instantiate("niVideoPoint", nvPoint);
  } catch (const std::exception& e) {
    Global::Error(std::string("niVideoPoint: ") + e.what());
    return;
  }
  if (!item) return;
  item->name = "point" + std::to_string(index);
  // A card without the tag would survive the cleanup in OnInfoClick.
  if (item->tag.empty()) item->tag = "niVideoPoint";
  ui::Label* title = item->GetInHierarchy<ui::Label>(0);
  if (title) title->SetText(point.OutlineText());

  std::vector<std::string> names = GetVideoName(point);
  std::vector<ui::Button*> buttons = item->GetAllInHierarchy<ui::Button>();
  for (std::size_t k = 0; k < 3 && k < buttons.size(); ++k) {
    buttons[k]->onClick.RemoveAllListeners();
    if (names.size() > k) {
      Show(buttons[k], true);
      // The listener outlives the local list of names, so it captures its own copy.
      std::string name = names[k];
      buttons[k]->onClick.AddListener([this, name] { OnVideoPoint(name); });
    }
  }
  // Label 0 is the outline text, so the button captions begin at index 1.
  auto caption = [&](int i, const std::string& text) {
    if (auto* l = item->GetInHierarchy<ui::Label>(i)) l->SetText(text);
  };
  if (names.size() >= 3) {
    caption(1, "视频讲解1");
    caption(2, "视频讲解2");
    caption(3, "视频讲解3");
  } else if (names.size() == 2) {
    caption(1, "视频讲解1");
    caption(2, "视频讲解2");
  } else {
    caption(1, "视频讲解");
  }
  if (buttons.size() > 2 && names.size() <= 2) Show(buttons[2], false);
  if (buttons.size() > 1 && names.size() < 2) Show(buttons[1], false);
  if (buttons.size() > 0 && names.empty()) Show(buttons[0], false);
  itemVideos.push_back(names);

  item->SetLocalScale({1, 1, 1});
  // Cards are stacked downwards, hence the negative y. With a title height of 100, a card with
  // videos is 215 high and moves the next one down by 223, leaving a gap of 8; without videos it
  // is 120 high and takes 126, leaving 6.
  item->SetAnchoredPosition({0, -PointListHeight});
  float titleHeight = title ? title->PreferredHeight() : 0;
  // The card grows with its outline text; its buttons sit on its lower edge, under the text.
  if (title) title->node().SetHeight(titleHeight);
  item->SetHeight(names.empty() ? titleHeight + 20 : titleHeight + 115);
  if (names.empty()) {
    PointListHeight += titleHeight + 26;
    if (title) {
      engine::Vec3 p = title->node().LocalPosition();
      Global::PlatformLog("######position " + Num(p.x) + ", " + Num(p.y) + ", " + Num(p.z));
      title->node().SetLocalPosition({p.x, -20, 0});
    }
  } else {
    PointListHeight += titleHeight + 123;
  }
}

std::string Study::GetVideoId(const KnowledgeInfo& point) const {
  return PointVideos::VideoKey(point);
}

std::vector<std::string> Study::GetVideoName(const KnowledgeInfo& point) const {
  std::string key = GetVideoId(point);
  Global::PlatformLog("####getvideoNameId   " + key);
  return PointVideos::Videos(point);
}

// Puts the videos of the first question at the front, so they are downloaded first, and then adds
// those of the whole lesson without repeating names. It needs currentLesson and a WordSort that
// has been set up.
void Study::BuildVideoList() {
  VideoList.clear();
  if (QuestionInfo* first = WordSort::GetQuestionByNum(0))
    for (KnowledgeInfo* p : first->PointList)
      if (p)
        for (const std::string& n : GetVideoName(*p)) VideoList.push_back(n);
  for (const TinyQuestionInfo& tq : currentLesson->QuestionList) {
    QuestionInfo* q = Global::GetQuestion(tq.QuestionId);
    if (!q) continue;
    for (KnowledgeInfo* p : q->PointList) {
      if (!p) continue;
      for (const std::string& n : GetVideoName(*p))
        if (std::find(VideoList.begin(), VideoList.end(), n) == VideoList.end())
          VideoList.push_back(n);
    }
  }
}

// Downloading, the check for an existing file and playback all build the path here, so they agree:
// "a1" becomes "video/a1.mp4".
std::string Study::StoreFile(const std::string& videoName) const {
  return "video/" + videoName + ".mp4";
}

// Fetches the missing films in the background, one after the other. A film that fails is passed
// over and stays missing for this run; the next session tries it again because its file does not
// exist.
engine::Task Study::DownVideo() {
  platform::Services* sv = Global::Services;
  if (!sv || !sv->files || !sv->http) co_return;
  if (!sv->files->Exists("video")) sv->files->MakeDir("video");
  // The loop is suspended at each download, so it walks its own copy rather than a member that may
  // change meanwhile.
  std::vector<std::string> names = VideoList;
  for (const std::string& name : names) {
    std::string rel = StoreFile(name);
    if (sv->files->Exists(rel)) continue;
    file = rel;
    platform::HttpRequestPtr req = sv->http->Get(Global::VoiceServer + name + ".mp4");
    if (!req || !req->StartError().empty()) continue;
    co_await req;
    // Only a complete film goes into the store; the write replaces the file in one step.
    if (!req->Failed() && !req->Text().empty()) CreatFile(req->Text());
  }
}

void Study::OnVideoPoint(const std::string& videoName) {
  Show(pVideo, true);
  if (Global::Services && Global::Services->files &&
      Global::Services->files->Exists(StoreFile(videoName)))
    StartPlay(videoName);
  else
    StartTask(WaitForDown(videoName));
}

// Waits until DownVideo has stored the film and then plays it; it requests nothing itself. The
// name is taken by value because the coroutine goes on after the caller's string may be gone.
engine::Task Study::WaitForDown(std::string videoName) {
  Show(tVideo, true);
  while (true) {
    if (Global::Services && Global::Services->files &&
        Global::Services->files->Exists(StoreFile(videoName))) {
      StartPlay(videoName);
      Show(tVideo, false);
      co_return;
    }
    co_await engine::Wait(0.1f);
  }
}

void Study::StartPlay(const std::string& videoName) {
  mediaFile = StoreFile(videoName);
  // The store may live outside the data folder (the desktop keeps it in the cache folder).
  std::string path = Global::Services && Global::Services->files
                         ? Global::Services->files->Resolve(mediaFile)
                         : "/" + mediaFile;
  Global::PlatformLog("########StartPlay video file:///" + path);
  Show(pVideo, true);
  if (_mediaPlayer) _mediaPlayer->Open(_location, mediaFile, true);
}

void Study::OnVideoCloseClick() {
  // Hiding the panel does not stop the player, so it is stopped explicitly to keep the sound from
  // running on.
  if (_mediaPlayer) _mediaPlayer->Stop();
  Show(pVideo, false);
}
