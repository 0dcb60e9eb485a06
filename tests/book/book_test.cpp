// The book selection scene on the headless backend: categories, the book list, the change of
// book against scripted server replies, and the knowledge outline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/headless/Headless.h"
#include "book/Book.h"
#include "core/Global.h"
#include "core/TestSupport.h"
#include "text/LineFeedFixed.h"

namespace fs = std::filesystem;

namespace {

// Stands between the number and the words of a heading in the expected outline text, as in "2",
// filler, "过去时".
const char* const kFiller = "<color='#FFFFFF'>a</color>";

// The real Book scene and item template, with a minimal outline-entry template and a bare
// home scene to return to, so that these tests depend on no other screen.
class TestAssets {
 public:
  // Fills a new folder with the assets a test needs. It has to finish before the app is given the
  // path.
  TestAssets() {
    char tmpl[] = "/tmp/booktest-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::create_directories(dir_ / "scenes");
    fs::create_directories(dir_ / "templates");
    fs::path src = fs::path(GRAMMAR_SOURCE_DIR) / "assets";
    // Copied from the source tree, so a change to the real scene or item template reaches these
    // tests; a missing file throws here.
    fs::copy_file(src / "scenes/Book.json", dir_ / "scenes/Book.json");
    fs::copy_file(src / "templates/niBook.json", dir_ / "templates/niBook.json");
    Write("scenes/Main.json",
          R"({"name":"Main","rect":{"anchorMin":[0,0],"anchorMax":[1,1],"size":[0,0]}})");
    // Entries are looked up by the tag and read through the label child. Wrapping is on so that a
    // long text gets a greater preferred height, which the stacking tests depend on.
    Write("templates/niLessonPoint.json", R"({"name":"niLessonPoint","tag":"niLessonPoint",
      "rect":{"anchorMin":[0,1],"anchorMax":[1,1],"pivot":[0.5,1],"size":[0,100]},
      "children":[{"name":"tPoint","rect":{"anchorMin":[0,0],"anchorMax":[1,1],"size":[0,0]},
                   "label":{"text":"","size":40,"align":"upperLeft","wrap":true}}]})");
  }
  ~TestAssets() {
    // The error_code form reports a failed removal without throwing, as a destructor must not let
    // an exception out.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path() const { return dir_.string(); }

 private:
  void Write(const std::string& rel, const std::string& text) { std::ofstream(dir_ / rel) << text; }
  fs::path dir_;
};

engine::BehaviourRegistry BookOnly() {
  engine::BehaviourRegistry r;
  r.Add<Book>("Book");
  r.Add<LineFeedFixed>("LineFeedFixed");
  return r;
}

// Common ground for the tests: a small catalogue, a learner with some permissions, and an app
// whose server is a fake. Tests set flags, the current book and replies first and then load the
// scene, which reads them.
class BookScene : public ::testing::Test {
 protected:
  BookScene() {
    Global::DebugMode = 1;
    // The final slash matters, since the page name is appended directly to this address. Requests
    // are answered by app.http, not by a real server.
    Global::Server = "http://127.0.0.1:1/grammar/";
    Global::User::UserId = 7;
    Global::User::PassWord = "digest";
    // The last argument is the category: 3 free, 1 junior, 2 senior, 4 CET-4. The order of these
    // calls is the order in which books are later listed.
    AddBook(30001, "体验课本一", 3);
    AddBook(30002, "体验课本二", 3);
    AddBook(10001, "初中语法上", 1);
    AddBook(10002, "初中语法中", 1);
    AddBook(10003, "初中语法下", 1);
    AddBook(20001, "高中语法", 2);
    AddBook(40001, "四级语法", 4);
    // 30002, 10002 and 20001 are left out on purpose, so that a list which ignores permissions
    // fails the tests.
    Global::User::BookPermissionList = {30001, 10001, 10003, 40001};
  }

  static BookInfo& AddBook(int id, const std::string& name, int lexicon, const std::string& intro = "") {
    BookInfo& b = Global::BookList.Emplace();
    b.BookId = id;
    b.BookName = name;
    b.LexiconId = lexicon;
    b.Intro = intro;
    return b;
  }
  // Takes question ids alone. The matching QuestionInfo records, where a test needs them, are
  // added separately by AddQuestion.
  static LessonInfo& AddLesson(int id, int book, std::vector<int> questions) {
    LessonInfo& l = Global::LessonList.Emplace();
    l.LessonId = id;
    l.BookId = book;
    for (int q : questions) l.QuestionList.emplace_back(q);
    return l;
  }
  // Returns a pointer because questions refer to their points by address; tests hand it on to
  // AddQuestion.
  static KnowledgeInfo* AddPoint(int sub, int cls, const std::string& content) {
    KnowledgeInfo& k = Global::KnowledgeList.Emplace();
    k.SubId = sub;
    k.ClassId = cls;
    k.Content = Global::KnowledgeList.Store().Copy(content);
    return &k;
  }
  // The order of these calls sets the global question order, which the outline follows. A null
  // entry among the points is allowed.
  static void AddQuestion(int id, std::vector<KnowledgeInfo*> points) {
    QuestionInfo& q = Global::QuestionList.Emplace();
    q.QuestionId = id;
    q.PointList = Global::QuestionList.Store().Copy(points);
  }

  // Asks the current scene each time, because loading a scene brings a new controller. If there is
  // none, the exception fails the test with a clear message.
  Book& book() {
    auto* b = app.Scene().ControllerAs<Book>();
    if (!b) throw std::runtime_error("the Book controller is not active");
    return *b;
  }
  std::string Sprite(const std::string& button) { return app.Find(button)->Get<ui::Image>()->sprite; }
  // i counts the labels below the item: 0 is the book name, 2 the number of lessons and 3 the
  // status line.
  std::string ItemLabel(const std::string& item, int i) {
    return app.Find(item)->GetInHierarchy<ui::Label>(i)->text();
  }
  // Ids of the books in the list on show, in display order.
  std::vector<int> Listed() {
    std::vector<int> ids;
    for (BookInfo* b : book().GetTmpBookList()) ids.push_back(b->BookId);
    return ids;
  }
  bool Logged(const std::string& part) { return app.log.Contains(part); }

  // Declaration order matters: the app uses the registry and the asset folder, and globals uses
  // the app's services. Destruction runs the other way, so the folder is removed after the app is
  // gone.
  engine::BehaviourRegistry registry = BookOnly();
  TestAssets assets;
  headless::TestApp app{registry, assets.path()};
  GlobalsForTest globals{&app.services};
};

// The category buttons apart from bFree, the one category offered without a flag.
const char* const kOtherButtons[] = {"bPrimary", "bJunior", "bSenior", "bCet4",
                                     "bCet6",    "bPost",   "bIelts",  "bToefl"};

TEST_F(BookScene, WithoutFlagsOnlyFreeIsOfferedAndEveryOtherCategoryIsDisabledAfterAPress) {
  Global::User::CurrentBookId = 30001;
  app.Load("Book");
  EXPECT_EQ(app.Get<ui::Dropdown>("dLexicon")->options, std::vector<std::string>{"免费"});
  EXPECT_EQ(book().GetLexiconList(), std::vector<int>{3});
  // Scene start leaves the category pictures as designed.
  EXPECT_EQ(Sprite("bJunior"), "Img/Book/bookjunior");
  EXPECT_TRUE(app.Get<ui::Button>("bJunior")->interactable);

  // The first press is what repaints the category row, so the disabled pictures are checked after
  // it and not after loading.
  ASSERT_TRUE(app.Click("bFree"));
  EXPECT_EQ(Sprite("bFree"), "Img/book/bookfree_select");
  for (const char* name : kOtherButtons) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Sprite(name), "Img/Book/bookdisable");
    EXPECT_FALSE(app.Get<ui::Button>(name)->interactable);
    // Click returns false when the button cannot be pressed.
    EXPECT_FALSE(app.Click(name));
  }
  // 30002 is free as well, but the learner has no permission for it.
  EXPECT_EQ(Listed(), (std::vector<int>{30001}));
}

TEST_F(BookScene, FlaggedCategoriesFollowTheTableOrderAndButtonsAndDropdownStayApart) {
  // The flags are set in a different order from the one expected below, so the options must come
  // from the table and not from the order of setting.
  Global::User::EnableToefl = 1;
  Global::User::EnableCet4 = 1;
  Global::User::EnableJunior = 1;
  Global::User::CurrentBookId = 40001;
  app.Load("Book");
  auto* drop = app.Get<ui::Dropdown>("dLexicon");
  EXPECT_EQ(drop->options, (std::vector<std::string>{"免费", "初中", "大学四级", "托福"}));
  EXPECT_EQ(book().GetLexiconList(), (std::vector<int>{3, 1, 4, 9}));
  // The start value is the position of the current book's category: 40001 belongs to 4, which is
  // at index 2 of {3, 1, 4, 9}.
  EXPECT_EQ(drop->Value(), 2);
  EXPECT_EQ(book().GetTmpLexiconId(), 4);
  EXPECT_EQ(Listed(), (std::vector<int>{40001}));

  // A button changes the list but not the dropdown…
  ASSERT_TRUE(app.Click("bJunior"));
  EXPECT_EQ(drop->Value(), 2);
  EXPECT_EQ(book().GetTmpLexiconId(), 1);
  // 10002 is also a junior book, but it is neither permitted nor the current one.
  EXPECT_EQ(Listed(), (std::vector<int>{10001, 10003}));
  EXPECT_EQ(Sprite("bJunior"), "Img/Book/bookjunior_select");
  // An enabled category that is not chosen gets its plain picture back, while bSenior, which has
  // no flag, gets the disabled one.
  EXPECT_EQ(Sprite("bCet4"), "Img/Book/bookcet4");
  EXPECT_EQ(Sprite("bSenior"), "Img/Book/bookdisable");

  // …and the dropdown changes the list but not the buttons.
  ASSERT_TRUE(app.Select("dLexicon", 0));
  // Index 0 of the dropdown is turned into category 3 through the list checked above.
  EXPECT_EQ(book().GetTmpLexiconId(), 3);
  EXPECT_EQ(Listed(), (std::vector<int>{30001}));
  EXPECT_EQ(Sprite("bJunior"), "Img/Book/bookjunior_select");
  EXPECT_EQ(Sprite("bFree"), "book/bookfree");
}

TEST_F(BookScene, CurrentBookZeroShowsTheFreeCategoryAndBecomesTheTrialBook) {
  // 0 matches no book, so there is no category to take from it. Loading alone settles on 30001,
  // the one permitted free book, and writes it back as the current book.
  Global::User::CurrentBookId = 0;
  app.Load("Book");
  EXPECT_EQ(book().GetTmpLexiconId(), 3);
  EXPECT_EQ(Global::User::CurrentBookId, 30001);
  EXPECT_EQ(book().GetTmpBookId(), 30001);
  EXPECT_EQ(ItemLabel("item0", 0), "体验课本一");
}

TEST_F(BookScene, CurrentBookComesFirstAndOthersOnlyWhenPermitted) {
  Global::User::EnableJunior = 1;
  Global::User::CurrentBookId = 10002;  // not in the permission list
  AddLesson(1, 10001, {});
  AddLesson(2, 10002, {});
  AddLesson(3, 10002, {});
  app.Load("Book");
  // The current book leads even without permission; the permitted ones follow in catalogue order,
  // and the current one is not repeated.
  EXPECT_EQ(Listed(), (std::vector<int>{10002, 10001, 10003}));
  // The content grows by 279 for each item: three items give 837, with their tops at 0, -279 and
  // -558.
  EXPECT_FLOAT_EQ(app.Find("nvBook")->Size().y, 3 * 279.0f);
  for (int i = 0; i < 3; ++i) {
    std::string name = "item" + std::to_string(i);
    SCOPED_TRACE(name);
    engine::Node* item = app.Find(name);
    EXPECT_EQ(item->tag, "nBookItem");
    EXPECT_FLOAT_EQ(item->AnchoredPosition().y, -279.0f * static_cast<float>(i));
    EXPECT_EQ(item->Get<ui::Toggle>()->IsOn(), i == 0);
  }
  // Lessons are counted by their BookId: two name 10002, one names 10001 and none names 10003.
  EXPECT_EQ(ItemLabel("item0", 2), "总计2课");
  EXPECT_EQ(ItemLabel("item1", 2), "总计1课");
  EXPECT_EQ(ItemLabel("item2", 2), "总计0课");
  // The first item is on without a click being reported; the candidate already names it.
  EXPECT_EQ(book().GetTmpBookId(), 10002);
  EXPECT_FALSE(Logged("OnBookClick:"));
  EXPECT_TRUE(Logged("lexicon: 1  bookId:10002"));

  ASSERT_TRUE(app.Click("item2"));
  EXPECT_EQ(book().GetTmpBookId(), 10003);
  EXPECT_TRUE(Logged("OnBookClick: item2"));
  // The items behave as one group: switching item2 on switches item0 off.
  EXPECT_FALSE(app.Get<ui::Toggle>("item0")->IsOn());
  // The answer is 1 or 0 and concerns the list on show: 10001 is in it, the senior book 20001 is
  // not.
  EXPECT_EQ(book().ExistInBooKList(10001), 1);
  EXPECT_EQ(book().ExistInBooKList(20001), 0);

  // A rebuild replaces the items; the old ones no longer answer.
  ASSERT_TRUE(app.Click("bJunior"));
  // A frame passes before the count, which must then find the three new items and not six.
  app.Frame();
  EXPECT_EQ(app.Scene().FindAllWithTag("nBookItem").size(), 3u);
  // The rebuild makes the first item the candidate again, so the earlier click on 10003 is lost.
  EXPECT_EQ(book().GetTmpBookId(), 10002);
}

TEST_F(BookScene, StatusLineForFreeSuperAndNormalLearners) {
  Global::User::EnableJunior = 1;
  Global::User::CurrentBookId = 10001;
  // Only 10001 gets an expiry record. 10003, shown as item1, has none and must read as unknown.
  auto per = std::make_unique<BookPer>();
  per->BookId = 10001;
  per->ExpireDate = core::DateTime{2024, 9, 30, 0, 0, 0};
  per->RemainDay = 12;
  Global::User::BookPerList.push_back(std::move(per));

  struct Case { int group; const char* category; const char* item; const char* text; };
  // The free category decides first, whatever the group. After that, group 1 gets the unlimited
  // text, and group 3 gets the date or, without a record, the unknown text.
  const Case cases[] = {
      {3, "bJunior", "item0", "2024-09-30到期   还有12天"},
      {3, "bJunior", "item1", "有效期未知"},
      {3, "bFree", "item0", "体验课本"},
      {1, "bJunior", "item0", "您是超级用户，当前课本无期限"},
      {1, "bJunior", "item1", "您是超级用户，当前课本无期限"},
      {1, "bFree", "item0", "体验课本"},
  };
  app.Load("Book");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.category) + " " + c.item + " group " + std::to_string(c.group));
    // Set before the click, because the click rebuilds the items and the status text is made then.
    // The scene itself is loaded just once.
    Global::User::UserGroup = c.group;
    ASSERT_TRUE(app.Click(c.category));
    EXPECT_EQ(ItemLabel(c.item, 3), c.text);
  }
}

TEST_F(BookScene, ConfirmingTheCurrentBookOrCancellingSendsNothing) {
  Global::User::EnableSenior = 1;  // but no senior book is permitted
  Global::User::CurrentBookId = 30001;
  // Each way loads the scene again. No reply is routed and the request list is not cleared between
  // rounds, so one request in any round fails the test.
  for (const char* how : {"confirm", "empty category", "cancel"}) {
    SCOPED_TRACE(how);
    app.Load("Book");
    if (std::string(how) == "empty category") {
      ASSERT_TRUE(app.Click("bSenior"));
      // 20001 is senior but not permitted, so the list is empty and its content has no height. The
      // candidate stays 30001, equal to the current book, and confirming it changes nothing.
      EXPECT_TRUE(book().GetTmpBookList().empty());
      EXPECT_FLOAT_EQ(app.Find("nvBook")->Size().y, 0.0f);
      EXPECT_EQ(book().GetTmpBookId(), 30001);
    }
    ASSERT_TRUE(app.Click(std::string(how) == "cancel" ? "nbCancel" : "nbOk"));
    app.Frame();
    EXPECT_EQ(app.Scene().Name(), "Main");
    EXPECT_TRUE(app.http.Requests().empty());
  }
}

TEST_F(BookScene, AnEmptyCategoryKeepsTheEarlierCandidate) {
  Global::User::EnableJunior = 1;
  Global::User::EnableSenior = 1;
  Global::User::CurrentBookId = 10001;
  app.http.Route("userconfig.php", R"({"error":0})");
  app.http.Route("userstudy.php", R"({"error":0})");
  app.Load("Book");
  // item1 is 10003. The senior list that follows is empty and offers no new first item, so this
  // choice survives and is the one confirmed.
  ASSERT_TRUE(app.Click("item1"));
  ASSERT_TRUE(app.Click("bSenior"));
  EXPECT_EQ(book().GetTmpBookId(), 10003);
  ASSERT_TRUE(app.Click("nbOk"));
  // Gives the replies time to arrive and the home scene time to load.
  app.Step(0.1);
  EXPECT_EQ(app.Scene().Name(), "Main");
  EXPECT_EQ(Global::User::CurrentBookId, 10003);
}

TEST_F(BookScene, ChangingTheBookStoresItLoadsItsRecordsAndReturnsHome) {
  Global::User::EnableJunior = 1;
  Global::User::CurrentBookId = 10001;
  // The reference is kept so that the same lesson can be checked after the records have been read
  // into it.
  LessonInfo& lesson = AddLesson(31, 10003, {501});
  app.http.Route("userconfig.php", R"({"error":0})");
  headless::FakeHttp::Reply slow;
  // Holding back the record reply keeps the wait panel up long enough to test it and the second
  // tap.
  slow.delayFrames = 3;
  slow.body = R"({"error":0,"lesson_list":[{"book_id":10003,"lesson_id":31,"box_id":4,
                 "study_time":"2024-05-01 10:00:00","question_status":"501,2,1,0;"}]})";
  app.http.Route("userstudy.php", slow);
  app.Load("Book");
  ASSERT_TRUE(app.Click("item1"));
  ASSERT_TRUE(app.Click("nbOk"));
  EXPECT_TRUE(app.Shown("pWait"));
  EXPECT_FALSE(app.Shown("bWaitRetry"));
  // The wait card is 360 high while it shows just its text; with the two buttons after a failure
  // it is 640.
  EXPECT_FLOAT_EQ(app.Find("WaitCard")->Size().y, 360.0f);
  // The new book is already current while its records are still being fetched.
  EXPECT_EQ(Global::User::CurrentBookId, 10003);
  // A second tap while the change runs lands on the wait panel and starts nothing more.
  EXPECT_EQ(app.Reach("nbOk"), "nbOk is covered by WaitDim");
  // Tap goes by position and hits whatever is on top there, which is how the covered button can be
  // tried.
  app.Tap(app.Find("nbOk")->WorldCentre());
  app.Step(0.2);
  EXPECT_EQ(app.Scene().Name(), "Main");

  auto saves = app.http.RequestsTo("userconfig.php");
  // One save and, below, one load show that the second tap started no second change.
  ASSERT_EQ(saves.size(), 1u);
  // The whole form is compared, order included; id and pwd come from the learner set up in the
  // fixture.
  EXPECT_EQ(saves[0].fields, (platform::FormFields{{"act", "save"}, {"id", "7"}, {"pwd", "digest"},
                                                    {"book_id", "10003"}}));
  auto loads = app.http.RequestsTo("userstudy.php");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].Field("act"), "load");
  // The load names the book in "book", whereas the save uses "book_id".
  EXPECT_EQ(loads[0].Field("book"), "10003");
  // The first request is the save, so the choice is stored before the records are asked for.
  EXPECT_EQ(app.http.Requests().front().url, Global::Server + "userconfig.php");
  EXPECT_EQ(lesson.BoxId, 4);
  // In "501,2,1,0;" the first number picks the question and the second becomes its Right count.
  EXPECT_EQ(lesson.QuestionList[0].Right, 2);
  EXPECT_TRUE(Logged("Select Book - 10003"));
  EXPECT_TRUE(Logged("Save Config:http://127.0.0.1:1/grammar/userconfig.php?act=save&id=7&pwd=***&book_id=10003"));
  EXPECT_TRUE(Logged("Load Book Record:"));
  EXPECT_TRUE(Logged("LoadAndQuit Return:"));
  // The password must not appear anywhere in the log; the logged address above shows *** in its
  // place.
  EXPECT_FALSE(Logged("digest"));
}

TEST_F(BookScene, AFailedSaveIsOnlyLoggedAndTheRecordsStillLoad) {
  Global::User::EnableJunior = 1;
  Global::User::CurrentBookId = 10001;
  struct Case { const char* reply; const char* log; };
  // Two ways to fail: a blank reply and one that carries an error code. Both must be logged and
  // then passed over.
  const Case cases[] = {{"  ", "Save config error return null "},
                        {R"({"error":-1})", "Save Config error - {\"error\":-1}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // The round before left 10003 current. Without this reset 10003 would come first, and item1
    // would be 10001.
    Global::User::CurrentBookId = 10001;
    // Cleared before the new routes are set, since several replies for one page are served one
    // after another.
    app.http.Clear();
    app.http.Route("userconfig.php", c.reply);
    app.http.Route("userstudy.php", R"({"error":0})");
    app.Load("Book");
    ASSERT_TRUE(app.Click("item1"));
    ASSERT_TRUE(app.Click("nbOk"));
    app.Step(0.1);
    EXPECT_TRUE(Logged(c.log));
    EXPECT_EQ(app.Scene().Name(), "Main");
    EXPECT_EQ(Global::User::CurrentBookId, 10003);
  }
}

TEST_F(BookScene, AFailedRecordLoadOffersRetryAndBack) {
  Global::User::EnableJunior = 1;
  Global::User::CurrentBookId = 10001;
  app.http.Route("userconfig.php", R"({"error":0})");
  // Two replies for the same page are used in turn: the first load gets the error and the retry
  // gets the success.
  app.http.Route("userstudy.php", R"({"error":1})");
  app.http.Route("userstudy.php", R"({"error":0})");
  app.Load("Book");
  ASSERT_TRUE(app.Click("item1"));
  ASSERT_TRUE(app.Click("nbOk"));
  app.Step(0.1);
  EXPECT_EQ(app.Scene().Name(), "Book");
  EXPECT_TRUE(app.Shown("pWait"));
  EXPECT_EQ(app.Text("tWait"), "加载学习记录失败，请检查网络后重试");
  EXPECT_TRUE(app.Shown("bWaitRetry"));
  EXPECT_TRUE(app.Shown("bWaitBack"));
  EXPECT_FLOAT_EQ(app.Find("WaitCard")->Size().y, 640.0f);
  // A failed load does not undo the choice by itself; that happens when the learner goes back, as
  // the next test checks.
  EXPECT_EQ(Global::User::CurrentBookId, 10003);

  // Retry loads the records again (the choice is already stored) and goes home.
  ASSERT_TRUE(app.Click("bWaitRetry"));
  app.Step(0.1);
  EXPECT_EQ(app.Scene().Name(), "Main");
  // One save and two loads: the retry repeats the load alone.
  EXPECT_EQ(app.http.RequestsTo("userconfig.php").size(), 1u);
  EXPECT_EQ(app.http.RequestsTo("userstudy.php").size(), 2u);
}

TEST_F(BookScene, BackingOutOfAFailedLoadKeepsThePreviousBookEverywhere) {
  Global::User::EnableJunior = 1;
  Global::User::CurrentBookId = 10001;
  app.http.Route("userconfig.php", R"({"error":0})");
  headless::FakeHttp::Reply down;
  // Here the request itself fails, with no reply to read, and it must lead to the same panel as an
  // error reply.
  down.fail = true;
  app.http.Route("userstudy.php", down);
  app.Load("Book");
  ASSERT_TRUE(app.Click("item1"));
  ASSERT_TRUE(app.Click("nbOk"));
  app.Step(0.1);
  ASSERT_TRUE(app.Shown("bWaitBack"));
  ASSERT_TRUE(app.Click("bWaitBack"));
  app.Step(0.1);
  EXPECT_EQ(app.Scene().Name(), "Book");
  EXPECT_FALSE(app.Shown("pWait"));
  // Going back restores the previous book locally and stays on the selection scene.
  EXPECT_EQ(Global::User::CurrentBookId, 10001);
  // The server is told the previous book again, since it took the new one.
  auto saves = app.http.RequestsTo("userconfig.php");
  // The first save carried 10003 and the second carries 10001, so server and app agree again.
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[1].Field("book_id"), "10001");
}

TEST_F(BookScene, TheBackKeyClosesTheOutlineThenLeavesButNotDuringAChange) {
  Global::User::EnableJunior = 1;
  Global::User::CurrentBookId = 10001;
  headless::FakeHttp::Reply slow;
  // The save is held back for 30 frames so that the change is still running when the key is
  // pressed.
  slow.delayFrames = 30;
  slow.body = R"({"error":0})";
  app.http.Route("userconfig.php", slow);
  app.http.Route("userstudy.php", R"({"error":0})");
  app.Load("Book");
  ASSERT_TRUE(app.Click("item0/bPoint"));
  // With the outline open, the key closes it and is used up by that; the scene stays.
  app.Key(engine::Key::Escape);
  app.Frame();
  EXPECT_FALSE(app.Shown("pInfo"));
  EXPECT_EQ(app.Scene().Name(), "Book");

  ASSERT_TRUE(app.Click("item1"));
  ASSERT_TRUE(app.Click("nbOk"));
  // During a change the key has no effect: the panel stays up and the change runs on to its end
  // below.
  app.Key(engine::Key::Escape);
  app.Frame();
  EXPECT_EQ(app.Scene().Name(), "Book");
  EXPECT_TRUE(app.Shown("pWait"));
  // Long enough for the delayed save, the record load and the return home.
  app.Step(1);
  EXPECT_EQ(app.Scene().Name(), "Main");
  EXPECT_EQ(Global::User::CurrentBookId, 10003);

  // Once more with no outline and no change running: now the key leaves the scene, and the current
  // book is kept.
  app.Load("Book");
  app.Key(engine::Key::Escape);
  app.Frame();
  app.Frame();
  EXPECT_EQ(app.Scene().Name(), "Main");
  EXPECT_EQ(Global::User::CurrentBookId, 10003);
}

// --- the outline ----------------------------------------------------------------------------

class BookOutline : public BookScene {
 protected:
  float EntryY(const std::string& name) { return app.Find(name)->AnchoredPosition().y; }
  // Texts of the outline entries in the order in which the scene returns them, which the tests
  // take as their order from top to bottom.
  std::vector<std::string> EntryTexts() {
    std::vector<std::string> out;
    for (engine::Node* n : app.Scene().FindAllWithTag("niLessonPoint"))
      out.push_back(n->GetInHierarchy<ui::Label>(0)->text());
    return out;
  }
};

TEST_F(BookOutline, IntroductionParagraphsAreStacked70Apart) {
  // "^^" separates paragraphs. The double "^^^^" leaves an empty part between two separators,
  // which gives no entry, so three remain; leading spaces are kept. Entry 0 of the list is 30001,
  // the first book added.
  Global::BookList[0].Intro = "  第一段^^第二段很长很长很长很长很长很长很长很长很长很长很长很长很长^^^^第三段";
  Global::User::CurrentBookId = 30001;
  app.Load("Book");
  EXPECT_FALSE(app.Shown("pInfo"));
  ASSERT_TRUE(app.Click("item0/bPoint"));
  EXPECT_TRUE(app.Shown("pInfo"));
  EXPECT_EQ(app.Text("tInfoTitle"), "本册书知识点提纲");
  EXPECT_EQ(EntryTexts(), (std::vector<std::string>{"  第一段",
                                                    "第二段很长很长很长很长很长很长很长很长很长很长很长很长很长",
                                                    "第三段"}));
  std::vector<engine::Node*> entries = app.Scene().FindAllWithTag("niLessonPoint");
  float y = 0;
  for (engine::Node* e : entries) {
    // Introduction entries share one name, so they are told apart by their order under the tag and
    // not by Find.
    EXPECT_EQ(e->name, "point0");
    EXPECT_FLOAT_EQ(e->AnchoredPosition().y, -y);
    float h = e->GetInHierarchy<ui::Label>(0)->PreferredHeight();
    EXPECT_GT(h, 0);
    // Tops lie at 0, -(h0 + 70) and -(h0 + h1 + 140). The gap is added after the last entry too,
    // so the total height ends with a spare 70.
    y += h + 70;
  }
  // The long paragraph wraps, so the stacking follows each text's own height.
  EXPECT_GT(entries[1]->GetInHierarchy<ui::Label>(0)->PreferredHeight(),
            entries[0]->GetInHierarchy<ui::Label>(0)->PreferredHeight());
  EXPECT_FLOAT_EQ(book().GetPointListHeight(), y);
  EXPECT_FLOAT_EQ(app.Find("nvPoint")->Size().y, y);

  ASSERT_TRUE(app.Click("bInfoOk"));
  EXPECT_FALSE(app.Shown("pInfo"));
}

TEST_F(BookOutline, SeparatorsAloneOrNoContentOpenAnEmptyPanel) {
  // An introduction that is not blank is used even if it yields no paragraph; a blank one leads to
  // the lessons' points instead. Either way the panel must open.
  Global::BookList[0].Intro = "^^^^";  // 30001: not blank, but no paragraph
  Global::BookList[1].Intro = "  ";    // 30002: blank, and no lessons
  // Gives the learner the second free book, which then appears as item1.
  Global::User::BookPermissionList.push_back(30002);
  Global::User::CurrentBookId = 30001;
  app.Load("Book");
  for (const char* item : {"item0/bPoint", "item1/bPoint"}) {
    SCOPED_TRACE(item);
    ASSERT_TRUE(app.Click(item));
    app.Frame();
    EXPECT_TRUE(app.Shown("pInfo"));
    EXPECT_EQ(app.Text("tInfoTitle"), "本册书知识点提纲");
    EXPECT_TRUE(app.Scene().FindAllWithTag("niLessonPoint").empty());
    EXPECT_FLOAT_EQ(app.Find("nvPoint")->Size().y, 0.0f);
    // Closed again so that the next round proves that the panel opens for the other item too.
    ASSERT_TRUE(app.Click("bInfoOk"));
  }
}

TEST_F(BookOutline, PointsFollowTheQuestionListOnceEachWithAtMostFourHeadings) {
  Global::User::EnableJunior = 1;
  Global::User::CurrentBookId = 10001;
  // The expected texts show how ids make headings. SubId 10203 takes its headings from 10000,
  // 10200 and 10203, the last two numbered 2 and 2.3. ClassId 10000 then adds 2.3.1.
  AddPoint(10000, 0, "时态");
  AddPoint(10200, 0, "过去时");
  AddPoint(10203, 0, "一般过去时");
  AddPoint(10203, 10000, "用法");
  AddPoint(10203, 10100, "细则");
  KnowledgeInfo* subject = &Global::KnowledgeList[0];
  // The deepest point, (10203, 10100), would need a fifth heading for "细则". Four is the limit, so
  // its entry ends with "用法".
  KnowledgeInfo* deep = &Global::KnowledgeList[4];
  KnowledgeInfo* other = AddPoint(20000, 0, "时态");  // another point with the same text
  KnowledgeInfo* past = &Global::KnowledgeList[1];
  // Global order: 900 before 901 although the lessons name 901 first; 901 is shared.
  AddQuestion(900, {past, deep});
  AddQuestion(901, {subject, past});
  AddQuestion(902, {other});
  // A question whose point is null must add no entry and cause no failure.
  AddQuestion(903, {nullptr});
  // Traced in global order, 900 gives past and deep, and 901 gives subject while its past is
  // already there. 902 gives the text "时态" a second time and is dropped, which leaves three
  // entries.
  AddLesson(1, 10001, {901, 902});
  AddLesson(2, 10001, {901, 900, 903});
  AddLesson(3, 10003, {902});

  app.Load("Book");
  ASSERT_TRUE(app.Click("item0/bPoint"));
  // Each deeper heading follows a blank line and is indented by one more space than the one above
  // it.
  std::string sep1 = "\n\n ", sep2 = "\n\n  ", sep3 = "\n\n   ";
  std::string pastText = "时态" + sep1 + "2" + kFiller + "过去时";
  std::string deepText = "时态" + sep1 + "2" + kFiller + "过去时" + sep2 + "2.3" + kFiller +
                         "一般过去时" + sep3 + "2.3.1" + kFiller + "用法";
  EXPECT_EQ(EntryTexts(), (std::vector<std::string>{pastText, deepText, "时态"}));
  EXPECT_EQ(app.Find("point0")->GetInHierarchy<ui::Label>(0)->text(), pastText);
  // Entries made from points are numbered by position, unlike those of an introduction.
  EXPECT_EQ(app.Find("point2")->GetInHierarchy<ui::Label>(0)->text(), "时态");
  EXPECT_TRUE(Logged("#### tmpContent has added!"));
  EXPECT_TRUE(Logged("#### AddPointItem point2"));
  // The list of texts already used holds just the distinct ones, and it is what repeats are
  // checked against.
  EXPECT_EQ(book().GetTmpContentList().size(), 3u);
  float y = 0;
  for (engine::Node* e : app.Scene().FindAllWithTag("niLessonPoint")) {
    EXPECT_FLOAT_EQ(e->AnchoredPosition().y, -y);
    // Entries made from points are 40 apart, not 70 as in an introduction; the gap after the last
    // one counts here too.
    y += e->GetInHierarchy<ui::Label>(0)->PreferredHeight() + 40;
  }
  EXPECT_FLOAT_EQ(app.Find("nvPoint")->Size().y, y);

  // Another book's outline replaces the entries.
  ASSERT_TRUE(app.Click("bInfoOk"));
  ASSERT_TRUE(app.Click("item1/bPoint"));
  app.Frame();
  // The first outline had "时态" as well. It appears again here, so the list of used texts must
  // start empty for each outline.
  EXPECT_EQ(EntryTexts(), std::vector<std::string>{"时态"});
  EXPECT_EQ(app.Text("tInfoTitle"), "本册书知识点提纲");
}

}  // namespace
