// The profile, settings and knowledge-tree scenes.
#include "HomeFixture.h"
#include "tree/KnowTree.h"

using hometest::Day;
using hometest::HomeTest;

// Checks three smaller scenes by setting globals, loading the scene by name and reading its texts
// and visible nodes. The profile and settings tests only compare displayed values, while the tree
// test also taps its way through the pages and back to Main. Values are set before each load,
// since the scenes fill their texts from them then.
TEST_F(HomeTest, ProfileShowsTheLearner) {
  // The value 7 stands for any code outside the known ones and must fall back to the same text as
  // 0.
  struct Case { int sex; const char* text; } cases[] = {{0, "未知"}, {1, "男"}, {2, "女"}, {7, "未知"}};
  Global::User::NickName = "小明";
  Global::User::Phone = "13800000000";
  Global::User::Intro = "喜欢英语";
  // The hour is set on purpose: the birthday must show as a date alone, with month and day padded
  // to two digits.
  Global::User::Birthday = Day(1990, 3, 5, 17);
  for (auto& c : cases) {
    Global::User::Sex = c.sex;
    app.Load("User");
    EXPECT_EQ(app.Text("tSex"), c.text);
  }
  EXPECT_EQ(app.Text("tUserName"), "learner");
  EXPECT_EQ(app.Text("tNickName"), "小明");
  EXPECT_EQ(app.Text("tBirthday"), "1990/03/05");
  EXPECT_EQ(app.Text("tPhone"), "13800000000");
  EXPECT_EQ(app.Text("tIntro"), "喜欢英语");
  // No birthday in the sign-in reply: the scene's "未填写" stays.
  Global::User::Birthday = core::DateTime::MinValue();
  app.Load("User");
  EXPECT_EQ(app.Text("tBirthday"), "未填写");
}

TEST_F(HomeTest, SettingsVersionLineHasNoDebugSuffix) {
  // Debug mode is on, yet this line stays plain, unlike the version lines of the home scene.
  Global::DebugMode = 1;
  app.Load("Setting");
  EXPECT_EQ(app.Text("tVer"), "Quorlix语法学习系统 1.0.12");
}

TEST_F(HomeTest, KnowTreePages) {
  // Index 2 is the tree tab. It is kept while this scene is open, and the return to Main at the
  // end relies on it.
  Global::CurMenuId = 2;
  app.Load("KnowTree");
  auto* tree = app.Scene().ControllerAs<KnowTree>();
  ASSERT_NE(tree, nullptr);
  const char* pages[] = {"pWord", "pSen", "pSpell"};
  const char* tabs[] = {"bWordPage", "bSenPage", "bSpellPage"};
  // Checks that exactly one page is visible, that its tab is the inert one and that Page() agrees,
  // so the three can't drift apart.
  auto expectPage = [&](int shown) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(app.Shown(pages[i]), i == shown) << pages[i];
      EXPECT_EQ(app.Get<ui::Button>(tabs[i])->interactable, i != shown) << tabs[i];
    }
    EXPECT_EQ(tree->Page(), shown);
  };
  expectPage(0);
  app.Click("bSpellPage");
  expectPage(2);
  app.Click("bSenPage");
  expectPage(1);
  app.Click("bWordPage");
  expectPage(0);
  for (const char* b : {"bWord1", "bWord10"}) {
    ASSERT_TRUE(app.Click(b)) << b;
    EXPECT_TRUE(app.Shown("pIntro"));
    app.Click("bIntroOk");
    EXPECT_FALSE(app.Shown("pIntro"));
  }
  app.Click("bBack");
  app.Frame();
  EXPECT_EQ(app.Scene().Name(), "Main");
  EXPECT_TRUE(app.Shown("pTree"));  // the tree tab is still open
}
