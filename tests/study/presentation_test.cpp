// The study screen's set-up, question presentation, answers, timing and feedback.
#include <algorithm>
#include <cmath>

#include "StudyFixture.h"
#include "tests/support/TextBounds.h"

using studytest::StudyTest;

namespace {

// Counts matches that do not overlap, because the search goes on behind the match just found. The
// part must not be empty: the search position would then stay where it is and the loop would not
// end.
int Count(const std::string& s, const std::string& part) {
  int n = 0;
  for (std::size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + part.size())) ++n;
  return n;
}

}  // namespace

// Loading alone fills the queue and prepares the sound pool, while the score and choice panels
// stay hidden until the start prompt is confirmed. A 1080 by 1920 screen has the ratio 0.5625, so
// the keyboard gets its plain scale of 1.34.
TEST_F(StudyTest, SetUpShowsTheStartPromptAndScalesTheKeyboard) {
  ChoiceLesson(12);
  app.device.width = 1080;
  app.device.height = 1920;
  app.Load("Study");
  EXPECT_EQ(app.Text("tInfo"), "当前课本题目总数为12\n是否开始学习?");
  EXPECT_TRUE(app.Shown("pTip"));
  EXPECT_FALSE(app.Shown("pScore"));
  EXPECT_FALSE(app.Shown("pChoice"));
  EXPECT_EQ(app.Text("tErrorVer"), "Version 1.0.12");
  EXPECT_NEAR(app.Find("pBoard")->LocalScale().x, 1.34f, 1e-4);
  EXPECT_EQ(app.audio.poolStreams, 16);
  ASSERT_EQ(app.audio.poolSounds.size(), 1u);
  EXPECT_EQ(app.audio.poolSounds[0], "sounds/KeyDown.mp3");
  EXPECT_EQ(WordSort::QueueNum(), 12);
  // The queue already holds the twelve questions here, yet the status is still INIT: loading
  // builds the run, and the click on the prompt begins it.
  EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_INIT);
  // The back button leaves without a request.
  EXPECT_TRUE(app.Click("bTipBack"));
  app.Frame();
  EXPECT_EQ(app.Scene().Name(), "Main");
  EXPECT_TRUE(app.http.RequestsTo("userstudy.php").empty());
}

// The keyboard grows with the width beyond a 9:16 screen. For a height of 1600 that base width is
// 1600 * 0.5625 = 900, so 1200 gives 1200 / 900 * 1.34, about 1.787.
TEST_F(StudyTest, WiderScreenGetsALargerKeyboard) {
  ChoiceLesson(1);
  app.device.width = 1200;
  app.device.height = 1600;
  app.Load("Study");
  EXPECT_NEAR(app.Find("pBoard")->LocalScale().x, 1200.0f / (1600 * 0.5625f) * 1.34f, 1e-4);
}

// A lesson with an empty question list and a lesson id that is not in the list end the same way:
// the screen loads, and one frame later the main scene is back.
TEST_F(StudyTest, LessonWithoutQuestionsOrMissingGoesHome) {
  AddLesson(1000100, {});
  app.Load("Study");
  app.Frame();
  EXPECT_EQ(app.Scene().Name(), "Main");

  Global::User::CurrentLessonId = 424242;  // no such lesson
  app.Load("Study");
  app.Frame();
  EXPECT_EQ(app.Scene().Name(), "Main");
}

// The two thresholds lie next to each other. At 80 characters the font drops from 50 to 40 while
// the limit is still 30 seconds; at 81 the limit becomes 60. The lengths 79, 80 and 81 stand on
// both sides of each step.
TEST_F(StudyTest, ChoiceLimitsAndFontSizes) {
  struct Case { int length; int limit; float font; };
  for (Case c : {Case{79, 30, 50}, Case{80, 30, 40}, Case{81, 60, 40}}) {
    SCOPED_TRACE(c.length);
    // The lists are global and the same ids 1 and 100 are added in each pass, so the entries of
    // the previous pass have to go first.
    Global::QuestionList.clear();
    Global::LessonList.clear();
    // The second argument is the answer: 1 makes choice A the right one, which the time-out text
    // below repeats as A1. A 0 in this place makes a question with blanks to fill.
    AddQuestion(1, 1, std::string(c.length, 'x'));
    AddLesson(100, {1});
    LoadAndStart();
    EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_CHOICE);
    EXPECT_EQ(app.Text("tSec"), std::to_string(c.limit));
    EXPECT_EQ(app.Get<ui::Label>("tContent")->Style().fontSize, c.font);
    EXPECT_FLOAT_EQ(app.Find("tContent")->Size().y, 415);
    EXPECT_EQ(app.Text("tChoiceC"), "C3");
    EXPECT_TRUE(app.Shown("pChoice"));
    EXPECT_FALSE(app.Shown("bNext"));

    // The label counts down once a second; the time-out comes exactly at the limit.
    double t0 = Now();
    // Slightly more than a second, so that the tick has surely happened and the label shows one
    // less than the limit.
    app.Step(1.02);
    EXPECT_EQ(app.Text("tSec"), std::to_string(c.limit - 1));
    // The step is worked out from t0 and not from the last step, so earlier overshoot does not add
    // up. With a limit of 30 the clock stops at t0 + 29.95, where the label says 1 and the
    // question is still open.
    app.Step(t0 + c.limit - 0.05 - Now());
    EXPECT_EQ(app.Text("tSec"), "1");
    EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_CHOICE);
    // From 0.05 seconds before the limit to 0.05 seconds after it, which pins the time-out to the
    // limit itself.
    app.Step(0.1);
    EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_RESULT);
    EXPECT_EQ(app.Text("tAnswer"), "超时，正确答案：\nA1");
    EXPECT_EQ(app.Get<ui::Image>("iAnswer")->sprite, "ui/Error");
    EXPECT_FALSE(app.Shown("tSec"));
    EXPECT_FALSE(app.Shown("pChoice"));
    EXPECT_TRUE(app.Shown("pExplain"));
    EXPECT_TRUE(app.Shown("bQuit"));
    EXPECT_EQ(Global::User::OuttimeTimesToday, 1);
    EXPECT_EQ(WordSort::tmpQuestionList[0].Overtime, 1);
    // A question that only timed out comes back (appended, being the last of the queue).
    EXPECT_EQ(WordSort::QueueNum(), 2);
    // The label on the screen counts a time-out as a mistake, although the question's record keeps
    // it apart under Overtime.
    EXPECT_EQ(app.Text("tScoreWrong"), "错误次数 1");
    // The day counter outlives the reload, and the next pass expects to find exactly one time-out
    // in it.
    Global::User::OuttimeTimesToday = 0;
  }
}

// One question is answered right and the other wrong, following the labels, day counters, progress
// and sounds after each. The right answer is C for both, so the clicks fit whichever of the two is
// shown first.
TEST_F(StudyTest, ChoiceRightAndWrong) {
  AddQuestion(1, 3, "She ____ to school.", {"go", "goes", "went", "gone"}, "三单");
  AddQuestion(2, 3, "He ____ tea.", {"like", "likes", "liked", "liking"}, "三单");
  AddLesson(100, {1, 2});
  LoadAndStart();
  // Taken before the click, since recording the answer moves the queue on and GetCurrent would
  // then give the following question.
  QuestionInfo* q = WordSort::GetCurrent();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(app.Text("tScoreTotal"), "本题出现第1次");
  EXPECT_TRUE(app.Click("bChoiceC"));
  EXPECT_EQ(app.Text("tAnswer"), "正确，答案为：\n" + q->ChoiceC);
  EXPECT_EQ(app.Get<ui::Image>("iAnswer")->sprite, "ui/Success Icon");
  EXPECT_EQ(Global::User::RightClickToday, 1);
  EXPECT_EQ(Global::User::WrongClickToday, 0);
  EXPECT_EQ(app.Text("tScoreRight"), "正确次数 1");
  EXPECT_EQ(app.Text("tProgress"), "总进度  1/2");
  EXPECT_FLOAT_EQ(app.Get<ui::Image>("iProgress")->fillAmount, 0.5f);
  EXPECT_EQ(app.Text("tExplain"), "三单");
  EXPECT_EQ(app.audio.played.back(), "sounds/right.wav");
  // The choices are inert now and the answer is recorded once.
  EXPECT_FALSE(app.Get<ui::Button>("bChoiceA")->interactable);
  // The position moves from 0 to 1 when the answer is recorded, before Next is clicked. Code that
  // needs the question still on the screen can't ask the queue for it at this point.
  EXPECT_EQ(WordSort::currentQueueId, 1);

  Next();
  QuestionInfo* second = WordSort::GetCurrent();
  EXPECT_TRUE(app.Get<ui::Button>("bChoiceA")->interactable);
  EXPECT_TRUE(app.Click("bChoiceA"));
  EXPECT_EQ(app.Text("tAnswer"), "错误，答案为：\n" + second->ChoiceC);
  EXPECT_EQ(app.audio.played.back(), "sounds/wrong.wav");
  EXPECT_EQ(Global::User::WrongClickToday, 1);
  EXPECT_EQ(Global::User::RightClickToday, 1);
  EXPECT_EQ(app.Text("tScoreWrong"), "错误次数 1");
  // The wrong one comes back, shown for the second time.
  Next();
  // The wrongly answered question was the last of the queue, so its repeat follows at once. It is
  // the same object, and its count of showings and mistakes goes on from the first time.
  EXPECT_EQ(WordSort::GetCurrent(), second);
  EXPECT_EQ(app.Text("tScoreTotal"), "本题出现第2次");
  EXPECT_EQ(app.Text("tScoreWrong"), "错误次数 1");
}

// Choices of three lines and the feedback that repeats one stay inside their cards; nothing is
// drawn over the explanation card.
TEST_F(StudyTest, LongChoicesAndTheirFeedbackFitTheirBoxes) {
  const std::string longChoice =
      "which the committee had finally decided to announce to all of the students after the "
      "long meeting yesterday";
  // The four choices share one text, so the feedback has the full length to show whichever of them
  // is right.
  AddQuestion(1, 3, "She ____ to school.", {longChoice, longChoice, longChoice, longChoice}, "三单");
  AddLesson(100, {1});
  LoadAndStart();
  using testsupport::DrawnTextRect;
  using testsupport::Within;
  // Measures the text as drawn, not the label's own box, against the button that carries it.
  for (char c : std::string("ABCD")) {
    SCOPED_TRACE(c);
    auto* label = app.Get<ui::Label>(std::string("tChoice") + c);
    EXPECT_TRUE(Within(DrawnTextRect(*label), app.Find(std::string("bChoice") + c)->WorldRect()));
  }
  // C is right, so A brings up the longer feedback: a heading line and below it the right choice
  // in full.
  ASSERT_TRUE(app.Click("bChoiceA"));
  auto* feedback = app.Get<ui::Label>("tAnswer");
  ASSERT_EQ(feedback->text(), "错误，答案为：\n" + longChoice);
  EXPECT_TRUE(Within(DrawnTextRect(*feedback), feedback->node().WorldRect()));
  EXPECT_FALSE(testsupport::Overlap(DrawnTextRect(*feedback), app.Find("pExplain")->WorldRect()));
}

// Walks along the fade's time line: hidden until 0.9 seconds after the answer, then half a second
// of fading, finished at 1.4. The steps are taken from t0 so that the checks stay on this line.
TEST_F(StudyTest, NextFadesInAfterNineTenthsOfASecond) {
  ChoiceLesson(2);
  LoadAndStart();
  AnswerRight();
  double t0 = Now();
  app.Step(0.85);
  EXPECT_FALSE(app.Shown("bNext"));
  app.Step(t0 + 0.92 - Now());
  ASSERT_TRUE(app.Shown("bNext"));
  engine::Node* next = app.Find("bNext");
  // At 0.92 the fade is 0.02 of 0.5 seconds old, a share of 0.04, and its square of 0.0016 is well
  // below the bound.
  EXPECT_LT(next->GetInHierarchy<ui::Label>(0)->GetColor().a, 0.1f);
  // Ease-in quadratic: half way through the half second the alpha is a quarter.
  app.Step(t0 + 0.9 + 0.25 - Now());
  EXPECT_NEAR(next->GetInHierarchy<ui::Image>(1)->color.a, 0.25f, 0.06f);
  app.Step(t0 + 1.45 - Now());
  engine::Color white{1, 1, 1, 1};
  EXPECT_EQ(next->GetInHierarchy<ui::Label>(0)->GetColor(), white);
  EXPECT_EQ(next->GetInHierarchy<ui::Image>(0)->color, white);
  // The second image ends in a tint of its own while the label and the first image end white, so
  // one final colour can't be set on all parts of the button.
  engine::Color icon = next->GetInHierarchy<ui::Image>(1)->color;
  EXPECT_NEAR(icon.r, 0.2509804f, 1e-5);
  EXPECT_NEAR(icon.g, 0.7490196f, 1e-5);
  EXPECT_FLOAT_EQ(icon.b, 1);
  EXPECT_FLOAT_EQ(icon.a, 1);
  // Next hides again for the following question, so it can never skip one.
  ASSERT_TRUE(app.Click("bNext"));
  EXPECT_FALSE(app.Shown("bNext"));
  EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_CHOICE);
}

// BuildFillTemplate turns the bracketed text into two forms, one with underscores for the letters
// and one with the answer, and fills two labels that lie over each other. The brackets vanish and
// the stars stay as marks around the span.
TEST_F(StudyTest, FillTemplateStarsAndBlanks) {
  AddQuestion(1, 0, "I [am] here.");
  AddLesson(100, {1});
  app.Load("Study");
  Study& s = S();
  const std::string blue = "<color='#223263'>_</color>";

  s.BuildFillTemplate("I [am] here.", "*[", "]*");
  EXPECT_EQ(s.OriginFillContent(), "I *__* here.");
  EXPECT_EQ(s.OriginContent(), "I *am* here.");
  // In the lower label the stars become underscores as well: two stars and two letters give four.
  // Both labels thus show the same number of characters, which placing the letters over the
  // underscores depends on.
  EXPECT_EQ(app.Text("tContentUnder"), "I " + blue + blue + blue + blue + " here.");
  EXPECT_EQ(app.Text("tContent"),
            "I <color='#FFFFFF'>*</color><color='#FFFFFF'>_</color><color='#FFFFFF'>_</color>"
            "<color='#FFFFFF'>*</color> here.");

  s.BuildFillTemplate("I [am] here.", "**[", "]**");
  // Two stars on either side and the two letters of "am" make 2 + 2 + 2 = 6 underscores.
  EXPECT_EQ(Count(app.Text("tContentUnder"), blue), 6);
  EXPECT_EQ(s.OriginContent(), "I **am** here.");

  // Non-letters inside a span stay visible between the blanks.
  s.BuildFillTemplate("She [doesn't] [x-ray] 2.", "*[", "]*");
  // The five letters before the apostrophe and the one after it become blanks, and "x-ray" gives
  // one, the hyphen and three. The 2 outside the brackets is left as it is.
  EXPECT_EQ(s.OriginFillContent(), "She *_____'_* *_-___* 2.");
  EXPECT_EQ(s.OriginContent(), "She *doesn't* *x-ray* 2.");
}

// An opening bracket without a partner turns into a star and leaves the letters behind it
// readable. A closing one that comes first keeps its bracket and gains a star, and the pair after
// it still makes blanks.
TEST_F(StudyTest, UnpairedBracketsAreReadableAndTimeOut) {
  struct Case { const char* content; const char* fill; };
  for (Case c : {Case{"She [like coffee", "She *like coffee"},
                 Case{"a] b [cd]", "a]* b *__*"},
                 Case{"no brackets", "no brackets"}}) {
    SCOPED_TRACE(c.content);
    Global::QuestionList.clear();
    Global::LessonList.clear();
    AddQuestion(1, 0, c.content);
    AddLesson(100, {1});
    LoadAndStart();
    // Built again with known marks, so that there is an exact text to compare.
    S().BuildFillTemplate(c.content, "*[", "]*");
    EXPECT_EQ(S().OriginFillContent(), c.fill);
    EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_BLANK);
    EXPECT_TRUE(app.Shown("tContent"));
    // Typing into a template without blanks only clicks; the time-out still ends it.
    for (char k : std::string("zzzz")) Key(k);
    // Just over the 30 seconds of a short question. The second case does have two blanks, so the
    // four letters make at most two wrong attempts, one short of the three that would end it
    // early.
    app.Step(30.1);
    EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_RESULT);
    EXPECT_EQ(app.Text("tAnswer"), "时间到，您没能正确填写");
    EXPECT_EQ(WordSort::tmpQuestionList[0].Overtime, 1);
  }
}

// Without a hint or a sentence the content gets the full height of 415 and font size 50. Both
// content labels need the same size, as one is drawn over the other.
TEST_F(StudyTest, FillThreeBlanksTypedRight) {
  AddQuestion(1, 0, "I [can] swim.", {}, "情态动词");
  AddLesson(100, {1});
  LoadAndStart();
  EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_BLANK);
  EXPECT_TRUE(app.Shown("pBoard"));
  EXPECT_TRUE(app.Shown("bCant"));
  EXPECT_FALSE(app.Shown("tBlankTip"));
  EXPECT_FALSE(app.Shown("pBlankSen"));
  EXPECT_FLOAT_EQ(app.Find("tContent")->Size().y, 415);
  EXPECT_FLOAT_EQ(app.Find("tContentUnder")->Size().y, 415);
  EXPECT_EQ(app.Get<ui::Label>("tContentUnder")->Style().fontSize, 50);
  EXPECT_EQ(app.Text("tAnswer"), "您有三次填空机会");
  EXPECT_EQ(app.Text("tSec"), "30");

  // Taken before typing, so that the difference counts the key sounds alone: one per letter.
  std::size_t clicks = app.audio.poolPlays.size();
  Key('c');
  Key('a');
  // Two of three blanks: nothing is judged yet.
  EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_BLANK);
  EXPECT_NE(S().FillContent().find("ca_"), std::string::npos);
  EXPECT_EQ(app.audio.poolPlays.size(), clicks + 2);
  // The letter in the last blank starts the judging by itself; no confirming key is needed.
  Key('n');
  EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_RESULT);
  EXPECT_EQ(app.Text("tAnswer"), "正确");
  EXPECT_EQ(app.Get<ui::Image>("iAnswer")->sprite, "ui/Success Icon");
  EXPECT_EQ(Global::User::RightClickToday, 1);
  EXPECT_FALSE(app.Shown("pBoard"));
  EXPECT_FALSE(app.Shown("bCant"));
  EXPECT_TRUE(app.Shown("tContentUnder"));
  EXPECT_EQ(app.Text("tExplain"), "情态动词");
  EXPECT_EQ(WordSort::currentQueueId, 1);
  // The countdown is stopped.
  app.Step(40);
  // 40 seconds are more than the limit of 30, so a countdown still running would have counted a
  // time-out here.
  EXPECT_EQ(Global::User::OuttimeTimesToday, 0);
}

// Two wrong attempts just clear the blanks, and the third ends the question. Nine wrong letters
// therefore leave a single mistake in the question, the lesson and the day counter.
TEST_F(StudyTest, FillWrongThreeTimesRecordsOnce) {
  // For a question with blanks the list of choices carries other text: its first entry is the
  // hint, its second the sentence shown below the content.
  AddQuestion(1, 0, "I [can] swim.", {"提示"}, "");
  AddLesson(100, {1});
  LoadAndStart();
  // With a hint the content is smaller.
  EXPECT_TRUE(app.Shown("tBlankTip"));
  EXPECT_EQ(app.Text("tBlankTip"), "提示");
  EXPECT_FLOAT_EQ(app.Find("tContent")->Size().y, 220);
  EXPECT_EQ(app.Get<ui::Label>("tContent")->Style().fontSize, 40);

  const char* messages[] = {"错误，还有两次机会", "错误，还有一次机会", "三次拼写错误"};
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    // Three waits of two seconds stay well inside the 30 seconds, so the attempts end the question
    // and not the clock.
    app.Step(2);
    for (char k : std::string("xyz")) Key(k);
    EXPECT_EQ(app.Text("tAnswer"), messages[attempt]);
    if (attempt < 2) {
      // Letters cleared, countdown still running.
      EXPECT_EQ(S().FillContent(), S().OriginFillContent());
      EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_BLANK);
      EXPECT_TRUE(app.Shown("bCant"));
      EXPECT_FALSE(app.Shown("iAnswer"));
      EXPECT_TRUE(app.Shown("tSec"));
    }
  }
  EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_RESULT);
  EXPECT_EQ(app.Get<ui::Image>("iAnswer")->sprite, "ui/Error");
  EXPECT_EQ(Global::User::WrongClickToday, 1);
  EXPECT_EQ(WordSort::tmpQuestionList[0].Wrong, 1);
  EXPECT_EQ(Global::LessonList[0].Wrong, 1);
  EXPECT_EQ(WordSort::currentQueueId, 1);
  // The answer stands over the underscores.
  EXPECT_NE(app.Text("tContent").find("can"), std::string::npos);
  // More keys do nothing now.
  app.Step(0.1);
  EXPECT_FALSE(app.Shown("pBoard"));
  // The right word on purpose: were the keys still heard, it would count as a right answer.
  app.TypeKeys("can");
  EXPECT_EQ(Global::User::RightClickToday, 0);
  EXPECT_EQ(WordSort::currentQueueId, 1);
}

TEST_F(StudyTest, FillBackspaceAndGivingUp) {
  AddQuestion(1, 0, "I [can] swim.", {"", "我会游泳。"});
  AddLesson(100, {1});
  LoadAndStart();
  EXPECT_TRUE(app.Shown("pBlankSen"));
  EXPECT_EQ(app.Text("tBlankSen"), "我会游泳。");
  EXPECT_FLOAT_EQ(app.Find("tContent")->Size().y, 220);

  std::string blank = S().FillContent();
  std::size_t clicks = app.audio.poolPlays.size();
  ASSERT_TRUE(app.Click("bBackspace"));  // nothing typed: only the click
  EXPECT_EQ(S().FillContent(), blank);
  EXPECT_EQ(app.audio.poolPlays.size(), clicks + 1);
  // The x must go before the next letter. Had it stayed, the a would fill the third blank, and
  // "cxa" would be judged as a failed attempt.
  Key('c');
  Key('x');
  ASSERT_TRUE(app.Click("bBackspace"));
  std::string afterOne = S().FillContent();
  EXPECT_NE(afterOne.find("c__"), std::string::npos);
  Key('a');
  Key('n');
  EXPECT_EQ(app.Text("tAnswer"), "正确");

  // Giving up on the next showing of a question.
  Global::QuestionList.clear();
  Global::LessonList.clear();
  AddQuestion(2, 0, "[Go]!");
  AddLesson(101, {2});
  LoadAndStart();
  // Giving up costs the question at once, without using up the three attempts. The first question
  // was answered right, so the one mistake counted below comes from here.
  ASSERT_TRUE(app.Click("bCant"));
  EXPECT_EQ(app.Text("tAnswer"), "不会拼");
  EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_RESULT);
  EXPECT_EQ(Global::User::WrongClickToday, 1);
  EXPECT_FALSE(app.Shown("bCant"));
  EXPECT_EQ(WordSort::currentQueueId, 1);
}

// Capitals from a hardware keyboard match letters of either case, as CAN for "Can" and ARE for
// "are". Return fills in the answer, but just while the debug mode is on.
TEST_F(StudyTest, HardwareKeysInUpperCaseAndDebugReturn) {
  AddQuestion(1, 0, "I [Can] swim.");
  AddQuestion(2, 0, "We [are] here.");
  AddLesson(100, {1, 2});
  LoadAndStart();
  QuestionInfo* first = WordSort::GetCurrent();
  std::string answer = first->QuestionId == 1 ? "CAN" : "ARE";
  app.TypeKeys(answer);
  app.Frame();
  EXPECT_EQ(app.Text("tAnswer"), "正确");
  EXPECT_EQ(Global::User::RightClickToday, 1);

  // Return counts only in debug mode.
  Next();
  std::string word = WordSort::GetCurrent()->QuestionId == 1 ? "Can" : "are";
  // Return is sent both as a key and as a typed character, and neither may answer the question
  // yet.
  app.Key(engine::Key::Return);
  app.Frame();
  app.TypeKeys("\r");
  app.Frame();
  EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_BLANK);
  Global::DebugMode = 1;
  app.TypeKeys("\r");
  app.Frame();
  EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_RESULT);
  EXPECT_EQ(Global::User::RightClickToday, 2);
  EXPECT_NE(app.Text("tContent").find(word), std::string::npos);
}

// One typed letter among open blanks is enough to mix wide and narrow characters in the upper
// label, and each of them has to sit over its partner in the lower one.
TEST_F(StudyTest, TypedLettersStandOnTheUnderscores) {
  AddQuestion(1, 0, "I [am] here, [Mum].");
  AddLesson(100, {1});
  LoadAndStart();
  Key('a');
  auto* top = app.Get<ui::Label>("tContent");
  auto* under = app.Get<ui::Label>("tContentUnder");
  const auto& mesh = top->Mesh();
  const auto& u = under->Characters();
  // The loop uses one index for both labels, so unequal lengths have to stop the test here.
  ASSERT_EQ(mesh.characters.size(), u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    // Compares centres, the cursor position plus half the advance, because a letter and the
    // underscore below it can differ in width.
    EXPECT_NEAR(mesh.characters[i].cursorPos.x + mesh.characters[i].advance / 2,
                u[i].cursorPos.x + u[i].advance / 2, 0.01)
        << i;
    EXPECT_NEAR(mesh.characters[i].cursorPos.y, u[i].cursorPos.y, 0.01) << i;
  }
}

// Three questions, of which the second showing times out and comes back, make four showings. The
// queue position and the sum of the day counters must both follow that number, with 3 right and 1
// timed out.
TEST_F(StudyTest, EveryShownQuestionRecordedOnce) {
  ChoiceLesson(3);
  LoadAndStart();
  int answers = 0;
  while (WordSort::GetCurrent()) {
    if (answers == 1) {
      app.Step(31);  // a time-out
    } else {
      AnswerRight();
      // A second click on the inert choices changes nothing.
      app.Click("bChoiceB");
      app.Click("bChoiceA");
    }
    ++answers;
    EXPECT_EQ(WordSort::currentQueueId, answers);
    Next();
  }
  EXPECT_TRUE(app.Shown("pResult"));
  EXPECT_EQ(answers, 4);
  EXPECT_EQ(Global::User::RightClickToday + Global::User::WrongClickToday +
                Global::User::OuttimeTimesToday,
            answers);
}
