// The knowledge panel, the video keys of points and the background video fetch.
#include <algorithm>

#include "StudyFixture.h"

using studytest::StudyTest;

namespace {

// The returned pointer goes straight into a question's PointList, so the entry has to stay in
// place while further points are added.
KnowledgeInfo* AddPoint(int subId, int classId, const std::string& content) {
  KnowledgeInfo& k = Global::KnowledgeList.Emplace();
  k.SubId = subId;
  k.ClassId = classId;
  k.Content = Global::KnowledgeList.Store().Copy(content);
  KnowledgeInfo* raw = &k;
  return raw;
}

}  // namespace

TEST_F(StudyTest, VideoKeysFallBackToCoarserPoints) {
  ChoiceLesson(1);
  app.Load("Study");
  // Set after the load, so the lookups below must read the list when they are called. The first
  // and last entries match none of the cases.
  Global::VideoList = {"00000000000", "10603010000a", "10603010000b", "10603010000c",
                       "20200000000", "30100000000"};
  struct Case { int sub, cls; const char* key; std::size_t videos; };
  // A full key is the sub id followed by the class id padded to six digits. 10603 with 10100 gives
  // 10603010100, which has no film, so it falls back to 10603010000 and its films a, b and c.
  // 20201 falls back to 20200000000, and 40101 finds nothing and gives an empty key.
  for (Case c : {Case{10603, 10000, "10603010000", 3}, Case{10603, 10100, "10603010000", 3},
                 Case{20201, 10101, "20200000000", 1}, Case{40101, 10101, "", 0}}) {
    KnowledgeInfo k;
    k.SubId = c.sub;
    k.ClassId = c.cls;
    EXPECT_EQ(S().GetVideoId(k), c.key) << c.sub << " " << c.cls;
    auto names = S().GetVideoName(k);
    EXPECT_EQ(names.size(), c.videos) << c.sub << " " << c.cls;
    if (c.videos == 3) {
      EXPECT_EQ(names[0], "10603010000a");
      EXPECT_EQ(names[2], "10603010000c");
    }
  }
}

TEST_F(StudyTest, KnowledgePanelItemsAndHeights) {
  // Gives the three points below three films, one film and none, in that order.
  Global::VideoList = {"10603010000a", "10603010000b", "10603010000c", "20200000000"};
  QuestionInfo* q = AddQuestion(1, 1, "Q ____.");
  q->PointList = Global::QuestionList.Store().Copy(
      {AddPoint(10603, 10000, "一般现在时"), AddPoint(20201, 10101, "比较级"), AddPoint(40101, 10101, "没有视频")});
  AddLesson(100, {1});
  app.http.Route(".mp4", "MP4");
  LoadAndStart();

  // Before the first answer the panel opens empty.
  ASSERT_TRUE(app.Find("bInfo"));
  // Calling the handler directly does not depend on the button accepting clicks yet. Each call
  // toggles the panel, and the second one closes it.
  S().OnInfoClick();
  EXPECT_TRUE(app.Shown("pInfo"));
  EXPECT_FLOAT_EQ(S().GetPointListHeight(), 0);
  EXPECT_EQ(app.Text("tInfoIntro"), "点击减号回到学习界面");
  EXPECT_EQ(app.Find("bInfo")->GetInHierarchy<ui::Image>(1)->sprite, "ui/bInfo1");
  S().OnInfoClick();
  EXPECT_FALSE(app.Shown("pInfo"));
  EXPECT_EQ(app.Text("tInfoIntro"), "点击加号显示知识点详解");
  EXPECT_EQ(app.Find("bInfo")->GetInHierarchy<ui::Image>(1)->sprite, "ui/bInfo0");

  // Once a question has been answered, opening the panel lists its points.
  AnswerRight();
  ASSERT_TRUE(app.Click("bInfo"));
  engine::Node* p0 = app.Find("nvPoint/point0");
  engine::Node* p1 = app.Find("nvPoint/point1");
  engine::Node* p2 = app.Find("nvPoint/point2");
  auto buttons = [](engine::Node* n) { return n->GetAllInHierarchy<ui::Button>(); };
  // Inactive buttons are still in the returned list, so the indexes hold for each item. Several
  // films get numbered captions, while a single film has the plain one.
  EXPECT_TRUE(buttons(p0)[2]->node().ActiveSelf());
  EXPECT_EQ(p0->GetInHierarchy<ui::Label>(3)->text(), "视频讲解3");
  EXPECT_TRUE(buttons(p1)[0]->node().ActiveSelf());
  EXPECT_FALSE(buttons(p1)[1]->node().ActiveSelf());
  EXPECT_EQ(p1->GetInHierarchy<ui::Label>(1)->text(), "视频讲解");
  EXPECT_FALSE(buttons(p2)[0]->node().ActiveSelf());
  float h0 = p0->GetInHierarchy<ui::Label>(0)->PreferredHeight();
  float h1 = p1->GetInHierarchy<ui::Label>(0)->PreferredHeight();
  float h2 = p2->GetInHierarchy<ui::Label>(0)->PreferredHeight();
  // An item with films takes its text height plus 123, and one without takes its text height plus
  // 26. If each text were 40 high, the items would start at 0, -163 and -326, and the list would
  // be 392 high.
  EXPECT_FLOAT_EQ(p1->AnchoredPosition().y, -(h0 + 123));
  EXPECT_FLOAT_EQ(p2->AnchoredPosition().y, -(h0 + 123 + h1 + 123));
  EXPECT_FLOAT_EQ(S().GetPointListHeight(), h0 + 123 + h1 + 123 + h2 + 26);
  EXPECT_FLOAT_EQ(app.Find("nvPoint")->Size().y, S().GetPointListHeight());
  EXPECT_FLOAT_EQ(p2->GetInHierarchy<ui::Label>(0)->node().LocalPosition().y, -20);

  // Rebuilt from scratch on the next opening.
  ASSERT_TRUE(app.Click("bInfo"));
  // The click before this one closes the panel and this one opens it again. Six items in the count
  // below would mean that the earlier three had stayed.
  ASSERT_TRUE(app.Click("bInfo"));
  app.Frame();
  EXPECT_EQ(app.Scene().FindAllWithTag("niVideoPoint").size(), 3u);

  // A stored film plays at once.
  app.Step(0.5);
  // The step above gives the background fetch time to store the film, which is why the notice
  // stays hidden after the click.
  ASSERT_TRUE(app.files.Exists("video/10603010000a.mp4"));
  ASSERT_TRUE(buttons(app.Find("nvPoint/point0"))[0]->Click());
  EXPECT_TRUE(app.Shown("pVideo"));
  EXPECT_FALSE(app.Shown("tVideo"));
  // Calling back() on an empty vector is undefined, so this has to stop the test first.
  ASSERT_FALSE(app.media.opened.empty());
  EXPECT_EQ(app.media.opened.back(), "rel:video/10603010000a.mp4");
  ASSERT_TRUE(app.Click("bVideoClose"));
  EXPECT_FALSE(app.Shown("pVideo"));
}

TEST_F(StudyTest, BackgroundFetchStoresOnlyCompleteFilmsAndTheWaitPlaysThem) {
  Global::VideoList = {"10603010000a", "10603010000b", "20200000000"};
  QuestionInfo* q1 = AddQuestion(1, 1, "Q1 ____.");
  QuestionInfo* q2 = AddQuestion(2, 1, "Q2 ____.");
  q1->PointList = Global::QuestionList.Store().Copy({AddPoint(10603, 10000, "一般现在时")});
  // The second question shares the first one's point, so its two films are reachable through both
  // questions and must still be listed once.
  q2->PointList = Global::QuestionList.Store().Copy({AddPoint(20201, 10101, "比较级"), q1->PointList[0]});
  AddLesson(100, {1, 2});
  headless::FakeHttp::Reply broken;
  broken.fail = true;
  broken.body = "PARTIAL";
  app.http.Route("10603010000a.mp4", broken);
  headless::FakeHttp::Reply slow;
  slow.body = "FILM-B";
  // Keeps film b on its way while the test asks for it, so the notice can be seen.
  slow.delayFrames = 30;
  app.http.Route("10603010000b.mp4", slow);
  app.http.Route("20200000000.mp4", "FILM-2");
  app.Load("Study");

  // Each film once; the first question's come first.
  std::vector<std::string> list = S().GetVideoList();
  std::vector<std::string> sorted = list;
  std::sort(sorted.begin(), sorted.end());
  // std::unique finds only neighbouring duplicates, hence the sorted copy; the original list keeps
  // its order for the check of the first entry.
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(list.size(), 3u);
  QuestionInfo* first = WordSort::GetQuestionByNum(0);
  // Either question may come first, so the expected film follows from the one that WordSort
  // returns.
  EXPECT_EQ(list[0], first == q1 ? "10603010000a" : "20200000000");

  // Waiting for a film that is still on its way shows the notice, then plays it once.
  ASSERT_TRUE(app.Click("bTipOk"));
  S().OnVideoPoint("10603010000b");
  EXPECT_TRUE(app.Shown("pVideo"));
  EXPECT_TRUE(app.Shown("tVideo"));
  // Long enough for the 30 delayed frames to pass and the waiting film to open.
  app.Step(2);
  EXPECT_FALSE(app.Shown("tVideo"));
  EXPECT_EQ(std::count(app.media.opened.begin(), app.media.opened.end(),
                       "rel:video/10603010000b.mp4"),
            1);
  // Both good films are stored although the download of film a failed, and the partial body of
  // that one leaves no file.
  EXPECT_EQ(*app.files.Read("video/10603010000b.mp4"), "FILM-B");
  EXPECT_EQ(*app.files.Read("video/20200000000.mp4"), "FILM-2");
  EXPECT_FALSE(app.files.Exists("video/10603010000a.mp4"));

  // A film that never arrives keeps the notice up.
  S().OnVideoPoint("10603010000a");
  // No file for film a was stored, so the wait has nothing to play.
  app.Step(1);
  EXPECT_TRUE(app.Shown("tVideo"));
}
