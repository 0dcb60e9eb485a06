/*
 * Drives the engine in-process through a headless app and checks what a loaded scene does:
 * lifecycle order, load errors, scene changes, templates, widgets, pointer and keyboard input, and
 * file preparation. A test loads a scene by name, acts through app or the engine's input, lets
 * frames run, then reads widget text or the event lists kept by the test behaviours. Input queued
 * directly on the engine takes effect only when a frame runs, so the order of input, frame and
 * check matters. Tests on the fixtures use the assets in the source tree; those that need odd or
 * changing files write them to a temporary directory and build their own app on it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Fixtures.h"
#include "engine/Engine.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// reg must stay declared before app: members are built in declaration order and app's initializer
// takes reg. Nothing is loaded here, so a test has to load a scene itself before it uses
// app.Scene().
struct SceneTest : ::testing::Test {
  engine::BehaviourRegistry reg = MakeRegistry();
  headless::TestApp app{reg, GRAMMAR_SOURCE_DIR "/assets"};
  // Dereferences the result unchecked, so call it only while the active scene has a
  // TestController. Test has one; TestOther has no controller at all.
  TestController& Ctl() { return *app.Scene().ControllerAs<TestController>(); }
};

TEST_F(SceneTest, LoadClickAndRead) {
  app.Load("Test");
  EXPECT_EQ(app.Text("tMsg"), "");
  EXPECT_EQ(app.Text("bOk"), "确定");  // a button's first label
  EXPECT_TRUE(app.Click("bOk"));
  // The click count is read after stepping. The two refused clicks further down must leave it at
  // 1, which shows that neither a hidden nor a non-interactable button ran its handler.
  app.Step(1.0);
  EXPECT_EQ(app.Text("tMsg"), "clicked 1");
  EXPECT_FALSE(app.Click("bHidden"));  // hidden: nothing runs
  app.Get<ui::Button>("bOk")->interactable = false;
  EXPECT_FALSE(app.Click("bOk"));
  EXPECT_EQ(app.Text("tMsg"), "clicked 1");
  EXPECT_THROW(app.Find("nothere"), std::runtime_error);
}

TEST_F(SceneTest, LifecycleOrderBeforeFirstFrame) {
  // Goes to the engine directly and runs exactly one frame, so that the events and the update
  // count below are those of the first frame alone.
  app.engine->LoadScene("Test");
  app.Frame();
  std::vector<std::string> want = {
      "Test.Bind", "Probe(pPanel).Bind",                 // hierarchy order
      "Probe(pPanel).Awake", "Test.Awake",                // controller last
      "Probe(pPanel).OnEnable", "Test.OnEnable",
      "Probe(pPanel).Start", "Test.Start"};
  // Bind reaches the controller first, while Awake, OnEnable and Start reach it last. Each stage
  // finishes for both behaviours before the next begins, so Awake can rely on every Bind having
  // run.
  EXPECT_EQ(Ctl().events, want);
  EXPECT_EQ(Ctl().updates, 1);
  // The probe's field was mapped to another node name by the file.
  auto* probe = app.Find("pPanel")->Get<TestProbe>();
  // Compares pointers, not text: the field must hold the very widget found under tMsg.
  EXPECT_EQ(probe->tOut, app.Get<ui::Label>("tMsg"));
}

TEST_F(SceneTest, HiddenBehavioursGetNoUpdateButToggleEnable) {
  app.Load("Test");
  auto* probe = app.Find("pPanel")->Get<TestProbe>();
  // The load has already run updates, so the checks are relative to this count: unchanged while
  // hidden, then exactly one more after a single frame.
  int before = probe->updates;
  app.Find("pPanel")->SetActive(false);
  app.Step(0.1);
  EXPECT_EQ(probe->updates, before);
  app.Find("pPanel")->SetActive(true);
  app.Frame();
  EXPECT_EQ(probe->updates, before + 1);
  // Takes only the last two entries, as the ones before them come from the load. Those earlier
  // entries also keep end() - 2 within the vector.
  std::vector<std::string> tail(probe->own.end() - 2, probe->own.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"OnDisable", "OnEnable"}));
}

TEST_F(SceneTest, MissingWidgetNamesItself) {
  try {
    app.Load("TestMissing");
    FAIL() << "expected a load error";
  } catch (const engine::SceneLoadError& e) {
    EXPECT_STREQ(e.what(), "scene TestMissing: widget bLogin not found");
  }
}

TEST_F(SceneTest, BadFilesFailWithFileAndReason) {
  struct Case { std::string scene, fragment; };
  for (const Case& c : std::vector<Case>{{"TestBad", "assets/scenes/TestBad.json: not valid JSON"},
                                         {"NoSuchScene", "assets/scenes/NoSuchScene.json: cannot be read"}}) {
    try {
      app.Load(c.scene);
      // Records the failure and goes on to the next case; FAIL() would return from the test. The
      // message is matched by fragment because the path in front of it depends on where the
      // sources lie.
      ADD_FAILURE() << c.scene;
    } catch (const engine::SceneLoadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
}

// A failed load must leave the current scene not just present but working, hence the click at the
// end.
TEST_F(SceneTest, BadFileKeepsTheRunningScene) {
  app.Load("Test");
  EXPECT_THROW(app.Load("TestBad"), engine::SceneLoadError);
  // An ASSERT, since the lines below use the scene and would be meaningless without one.
  ASSERT_NE(app.engine->ActiveScene(), nullptr);
  EXPECT_EQ(app.Scene().Name(), "Test");
  EXPECT_TRUE(app.Click("bOk"));
}

// Uses plain TEST because it needs its own asset directory instead of the fixture's. The process
// id in the directory name keeps test processes running at the same time out of each other's
// files.
TEST(SceneFiles, TypeErrorsAndUnknownBehaviours) {
  auto dir = fs::temp_directory_path() / ("grammar-scenes-" + std::to_string(::getpid()));
  fs::create_directories(dir / "scenes");
  struct Case { std::string body, fragment; };
  // One defect per body, with the part of the message that must name it. Case 4 asks for a
  // template that is never written, so its error comes from reading a second file, not from
  // S4.json itself.
  std::vector<Case> cases = {
      {R"({"name":"C","children":[{"name":"x","rect":{"pos":"up"}}]})", "node x: \"pos\" must be two numbers"},
      {R"({"name":"C","children":[{"name":"x","behaviours":[{"type":"Nope"}]}]})", "unknown behaviour type \"Nope\""},
      {R"({"name":"C","children":[{"name":"x","label":{"color":"red"}}]})", "\"color\" must be a colour"},
      {R"({"name":"C","children":[{"name":"x","toggle":{"group":"tgNone"}}]})", "toggle group \"tgNone\" not found"},
      {R"({"name":"C","children":[{"name":"x","template":"TestNoTemplate"}]})", "TestNoTemplate.json: cannot be read"},
      {R"([1,2])", "the top level must be a node object"},
  };
  engine::BehaviourRegistry reg = MakeRegistry();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the load reads it.
    std::ofstream(dir / "scenes" / ("S" + std::to_string(i) + ".json")) << cases[i].body;
    headless::TestApp app(reg, dir.string());
    try {
      app.Load("S" + std::to_string(i));
      ADD_FAILURE() << cases[i].body;
    } catch (const engine::SceneLoadError& e) {
      EXPECT_NE(std::string(e.what()).find(cases[i].fragment), std::string::npos) << e.what();
    }
  }
  fs::remove_all(dir);
}

TEST_F(SceneTest, SceneChangeEndsTheOldOne) {
  app.Load("Test");
  std::vector<std::string> ending;
  // The old controller cannot be asked for its events once the scene has changed, so the closing
  // events go to a local list that outlives it. The probe's events arrive there too.
  Ctl().sink = &ending;
  Ctl().LoadScene("TestOther");  // takes effect at the end of the frame
  EXPECT_EQ(app.Scene().Name(), "Test");
  app.Frame();
  ASSERT_EQ(app.Scene().Name(), "TestOther");
  EXPECT_EQ(app.Text("tTitle"), "other");
  EXPECT_EQ(ending, (std::vector<std::string>{"Probe(pPanel).OnDisable", "Probe(pPanel).OnDestroy",
                                               "Test.OnDisable", "Test.OnDestroy"}));
  EXPECT_EQ(app.Scene().Controller(), nullptr);  // a scene without a controller is fine
}

// The scene reports its name as TestOther, not in the spelling that was asked for.
TEST_F(SceneTest, LoadSceneIgnoresLetterCase) {
  app.Load("testother");
  EXPECT_EQ(app.Scene().Name(), "TestOther");
}

TEST_F(SceneTest, InstantiateRunsTheTemplatesBehaviours) {
  app.Load("Test");
  engine::Node* list = app.Find("vList");
  for (int i = 0; i < 3; ++i) {
    // The behaviours have been through Bind to Start by the time their list is read below, with no
    // frame run by the test in between. The name is set only afterwards, and later events carry
    // it, as in Probe(item2).OnDestroy.
    engine::Node* item = app.Scene().Instantiate("TestItem", list);
    item->name = "item" + std::to_string(i);
    item->SetAnchoredPosition({0, -150.0f * i});
  }
  ASSERT_EQ(app.Scene().FindAllWithTag("item").size(), 3u);
  auto* probe = app.Find("item1")->Get<TestProbe>();
  EXPECT_EQ(probe->own, (std::vector<std::string>{"Bind", "Awake", "OnEnable", "Start"}));
  EXPECT_EQ(probe->tOut, app.Find("item1/tName")->Get<ui::Label>());  // own subtree first
  EXPECT_EQ(app.Text("item2/tName"), "lesson");

  // Returns the number of nodes marked for destruction. Lookups and the child list differ until
  // the frame ends, so code walking Children() in that frame still meets the destroyed items.
  EXPECT_EQ(app.Scene().DestroyAllWithTag("item"), 3);
  EXPECT_EQ(app.Scene().FindByName("item0"), nullptr);  // gone from lookups at once
  EXPECT_EQ(list->Children().size(), 3u);               // removed at the end of the frame
  app.Frame();
  EXPECT_TRUE(list->Children().empty());
  EXPECT_EQ(Ctl().events.back(), "Probe(item2).OnDestroy");
}

// The scene's node is merged over its template field by field: giving a position in the scene does
// not reset the size that the template set.
TEST_F(SceneTest, TemplateNodeInSceneFile) {
  app.Load("TestNested");
  engine::Node* item = app.Find("vContent/item0");
  EXPECT_EQ(item->tag, "item");                               // from the template
  EXPECT_EQ(item->AnchoredPosition(), (engine::Vec2{0, -10}));  // the scene's rect wins
  EXPECT_EQ(item->SizeDelta(), (engine::Vec2{0, 150}));         // the template's size stays
  EXPECT_EQ(app.Text("item0/tName"), "lesson");
}

TEST_F(SceneTest, ExceptionsInBehavioursAreLoggedNotFatal) {
  struct Thrower : engine::Behaviour {
    void Update() override { throw std::runtime_error("bad reply"); }
  };
  app.Load("Test");
  // Added by type, so it needs no entry in the registry. Update throws on each call, and the log
  // must hold both the type's name and the exception's text.
  app.Find("pPanel")->Add<Thrower>();
  app.Step(0.05);
  EXPECT_TRUE(app.log.Contains("Thrower"));
  EXPECT_TRUE(app.log.Contains("bad reply"));
  EXPECT_TRUE(app.Click("bOk"));  // the app carries on
}

TEST_F(SceneTest, InputFieldsTypeAndMask) {
  app.Load("Test");
  EXPECT_TRUE(app.Click("iName"));
  EXPECT_TRUE(app.Get<ui::InputField>("iName")->IsFocused());
  app.TypeKeys("abc");
  EXPECT_EQ(app.Text("iName"), "abc");
  app.Key(engine::Key::Backspace);
  app.Frame();
  EXPECT_EQ(app.Text("iName"), "ab");
  // Typing adds to the existing text. The 2 characters of "ab", 4 Chinese ones and "xy" make 8, so
  // "zw" is dropped. A limit in bytes would have stopped after "ab你好", as each Chinese character
  // takes 3 bytes in UTF-8.
  app.Type("iName", "你好世界xyzw");  // maxLength 8 code points
  EXPECT_EQ(app.Text("iName"), "ab你好世界xy");

  app.TypeKeys("z");  // full: refused
  // Left puts the caret between x and y, and Backspace then removes x, leaving "ab你好世界y". Both
  // keys are queued for one frame, so they must be handled in the order they came.
  app.Key(engine::Key::Left);
  app.Key(engine::Key::Backspace);
  app.Frame();
  app.TypeKeys("!");  // at the caret, one before the end
  EXPECT_EQ(app.Text("iName"), "ab你好世界!y");
  app.Key(engine::Key::Right);
  app.Key(engine::Key::Backspace);
  app.Frame();
  EXPECT_EQ(app.Text("iName"), "ab你好世界!");

  std::string submitted;
  app.Get<ui::InputField>("iName")->onSubmit.AddListener([&](const std::string& t) { submitted = t; });
  app.Key(engine::Key::Return);
  app.Frame();
  EXPECT_EQ(submitted, "ab你好世界!");

  // The mask shows one bullet per code point: 4 for this text, though it is 8 bytes long. Typing
  // here also takes the focus away from iName.
  app.Type("iPwd", "秘密pw");
  auto* pwd = app.Get<ui::InputField>("iPwd");
  EXPECT_EQ(pwd->text(), "秘密pw");
  EXPECT_EQ(pwd->DisplayText(), "••••");
  EXPECT_FALSE(app.Get<ui::InputField>("iName")->IsFocused());
}

TEST_F(SceneTest, ToggleGroupFromFile) {
  app.Load("Test");
  auto* a = app.Get<ui::Toggle>("toA");
  auto* b = app.Get<ui::Toggle>("toB");
  ASSERT_EQ(a->Group(), app.Get<ui::ToggleGroup>("tgLesson"));
  std::vector<std::string> changes;
  // name is captured by value because the loop variable is gone by the time a listener runs;
  // changes is shared by reference.
  for (auto name : {"toA", "toB", "toC"})
    app.Get<ui::Toggle>(name)->onValueChanged.AddListener(
        [&, name](bool on) { changes.push_back(std::string(name) + (on ? "+" : "-")); });
  EXPECT_TRUE(app.Click("toB"));
  EXPECT_TRUE(app.Click("toB"));  // already on, no switch-off: nothing
  EXPECT_TRUE(app.Click("toC"));
  // toA starts switched on. Clicking toB reports the one going off before the one coming on, the
  // second click on toB adds nothing, and toC repeats the pattern.
  EXPECT_EQ(changes, (std::vector<std::string>{"toA-", "toB+", "toB-", "toC+"}));
  EXPECT_FALSE(a->IsOn());
  EXPECT_FALSE(b->IsOn());
}

TEST_F(SceneTest, DropdownSelect) {
  app.Load("Test");
  int got = -1;
  app.Get<ui::Dropdown>("dKind")->onValueChanged.AddListener([&](int v) { got = v; });
  EXPECT_TRUE(app.Select("dKind", 2));
  EXPECT_EQ(got, 2);
  // Reset to a value that is no option index, so that a second report would show.
  got = -1;
  EXPECT_TRUE(app.Select("dKind", 2));
  EXPECT_EQ(got, -1);  // no change, no report
}

TEST_F(SceneTest, AudioPlaysThroughTheService) {
  app.Load("Test");
  auto* src = app.Find("bOk")->Add<ui::AudioSource>();
  src->clip = "sounds/right.wav";
  src->Play();
  // The app's audio service keeps a list of the clips it was asked to play, so no sound device is
  // needed.
  EXPECT_EQ(app.audio.played, (std::vector<std::string>{"sounds/right.wav"}));
  EXPECT_EQ(src->playCount, 1);
}

}  // namespace

namespace {

// Same fixture with Test already loaded. Points have their origin in the middle of the canvas with
// y upwards, which is why many are negative.
struct PointerTest : SceneTest {
  void SetUp() override { app.Load("Test"); }
};

TEST_F(PointerTest, TapsClickWhatIsUnderThePointer) {
  app.Tap({250, -340});  // inside bOk, over its label
  EXPECT_EQ(app.Text("tMsg"), "clicked 1");
  app.Tap({400, -340});  // outside it
  EXPECT_EQ(app.Text("tMsg"), "clicked 1");
  app.Find("bOk")->SetActive(false);
  app.Tap({0, -300});
  EXPECT_EQ(app.Text("tMsg"), "clicked 1");
}

TEST_F(PointerTest, InputFocusFollowsTaps) {
  app.Tap({0, 100});
  EXPECT_TRUE(app.Get<ui::InputField>("iName")->IsFocused());
  // Text queued on the input reaches the focused field only in the next frame.
  app.engine->GetInput().TypeText("hi");
  app.Frame();
  EXPECT_EQ(app.Text("iName"), "hi");
  app.Tap({500, 300});  // empty canvas
  EXPECT_EQ(app.Scene().Focused(), nullptr);
}

TEST_F(PointerTest, DraggingScrollsInsteadOfClicking) {
  int clicks = 0;
  app.Get<ui::Button>("bInScroll")->onClick.AddListener([&] { ++clicks; });
  // Proves that the button can be clicked at all; without this the unchanged count after the drag
  // would say nothing.
  app.Tap({0, 750});
  EXPECT_EQ(clicks, 1);
  std::vector<engine::Vec2> positions;
  app.Get<ui::ScrollView>("svList")->onValueChanged.AddListener([&](engine::Vec2 v) { positions.push_back(v); });
  app.Drag({0, 700}, {0, 800}, 5);
  EXPECT_EQ(clicks, 1);
  // Past the first 20 units the content follows the finger from where it was pressed.
  EXPECT_FLOAT_EQ(app.Find("vScroll")->AnchoredPosition().y, 100);
  ASSERT_FALSE(positions.empty());
  // The value's y runs from 1 at the top to 0 at the end. With 600 units of travel, 100 scrolled
  // gives 1 - 100/600, about 0.83.
  EXPECT_FLOAT_EQ(positions.back().y, 1 - 100.0f / 600);
  // The wheel call carries an amount but no position, so the pointer is placed over the view
  // first.
  app.engine->GetInput().PointerMove({0, 600});
  app.engine->GetInput().Wheel({0, -1000});  // towards the end, clamped
  app.Frame();
  EXPECT_FLOAT_EQ(app.Find("vScroll")->AnchoredPosition().y, 600);
  app.Tap({0, 890});  // content scrolled out of the view is clipped away
  EXPECT_EQ(clicks, 1);
}

struct PointerProbe : engine::Behaviour {
  std::vector<std::string> seen;
  void OnPointerEnter(const engine::PointerEventData&) override { seen.push_back("enter"); }
  void OnPointerExit(const engine::PointerEventData&) override { seen.push_back("exit"); }
  void OnPointerDown(const engine::PointerEventData&) override { seen.push_back("down"); }
  void OnPointerUp(const engine::PointerEventData&) override { seen.push_back("up"); }
  // Folds a run of drag events into one entry, so the expected list does not depend on how many
  // moves a drag makes. seen must not be empty here; enter and down come before the first drag.
  void OnDrag(const engine::PointerEventData& e) override {
    if (seen.back() != "drag") seen.push_back("drag");
    EXPECT_FALSE(e.ToString().empty());
  }
};

TEST_F(PointerTest, SliderAndDropdown) {
  auto* s = app.Get<ui::Slider>("sSeek");
  auto* probe = app.Find("sSeek")->Add<PointerProbe>();
  app.Frame();
  int downs = 0, ups = 0;
  s->onPointerDown.AddListener([&] { ++downs; });
  s->onPointerUp.AddListener([&] { ++ups; });
  // The track is 800 units wide, from -400 to 400, so ending at 200 gives (200 + 400) / 800 =
  // 0.75. However many moves the drag makes, the slider reports one press and one release.
  app.Drag({-400, -700}, {200, -700}, 3);
  EXPECT_FLOAT_EQ(s->Value(), 0.75f);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
  // The pointer still rests on the slider after the drag; only moving it away and running a frame
  // brings the exit.
  app.engine->GetInput().PointerMove({0, 0});
  app.Frame();
  EXPECT_EQ(probe->seen, (std::vector<std::string>{"enter", "down", "drag", "up", "exit"}));

  auto* d = app.Get<ui::Dropdown>("dKind");
  app.Tap({0, -450});
  EXPECT_TRUE(d->expanded);
  // Options count from zero, so the third one gives the value 2. Choosing it also closes the list.
  app.Tap({0, -630});  // the third option
  EXPECT_FALSE(d->expanded);
  EXPECT_EQ(d->Value(), 2);
}

}  // namespace

namespace {

// Reads the keyboard the way the study screen does: the first typed character and keys.
struct KeyReader : engine::Behaviour {
  std::vector<std::string> seen;
  // Takes only the first character of the frame's text, as its numeric code. A second character
  // arriving in the same frame would be lost.
  void Update() override {
    auto& in = engine().GetInput();
    if (!in.InputString().empty()) seen.push_back("text " + std::to_string(static_cast<int>(in.InputString()[0])));
    if (in.GetKeyDown(engine::Key::Down)) seen.push_back("down");
    if (in.GetKeyDown(engine::Key::Escape)) seen.push_back("esc");
  }
};

TEST_F(SceneTest, BehavioursSeeTheFramesKeysAndText) {
  app.Load("TestOther");
  auto* r = app.Find("tTitle")->Add<KeyReader>();
  // Lets the newly added behaviour start before any key is sent.
  app.Frame();
  app.TypeKeys("aB");
  app.Key(engine::Key::Backspace);
  app.Frame();
  app.Key(engine::Key::Return);
  app.Key(engine::Key::Down);
  app.Frame();
  app.Key(engine::Key::Escape);
  app.Frame();
  app.Frame();  // keys last one frame
  // TypeKeys spreads its characters over frames, so both a (97) and B (66) are seen. Backspace and
  // Return also appear as text, with codes 8 and 13, while Down and Escape come only as keys.
  // Return and Down share a frame, and the text is read first.
  EXPECT_EQ(r->seen, (std::vector<std::string>{"text 97", "text 66", "text 8", "text 13", "down", "esc"}));
}

}  // namespace

namespace {

struct ThrowingBind : engine::Behaviour {
  void Bind(engine::Binder&) override { throw std::runtime_error("bad field table"); }
};

TEST(SceneErrors, ABindThatThrowsFailsTheLoadCleanly) {
  engine::BehaviourRegistry reg = MakeRegistry();
  // Registered under the scene's own name, it is bound when TestOther loads, though that scene
  // otherwise runs without a controller.
  reg.Add<ThrowingBind>("TestOther");
  headless::TestApp app(reg);
  try {
    app.Load("TestOther");
    FAIL() << "expected a load error";
  } catch (const engine::SceneLoadError& e) {
    // The plain runtime_error comes out as a SceneLoadError, with the scene's name put before its
    // text.
    EXPECT_STREQ(e.what(), "scene TestOther: bad field table");
  }
  // No scene had been loaded before, so there is none to fall back on. The later load of Test
  // shows that the engine is still usable.
  EXPECT_EQ(app.engine->ActiveScene(), nullptr);
  app.Frame();  // no scene, no crash
  app.Load("Test");
  EXPECT_TRUE(app.Click("bOk"));
}

}  // namespace

namespace {

// Files are read once into a prepared tree that every load copies: copies must not share
// widgets, behaviours or links, and a file changed on disk is seen by the next scene.
TEST(PreparedFiles, CopiesAreIndependentAndChangedFilesAreSeenByTheNextScene) {
  auto dir = fs::temp_directory_path() / ("grammar-prepared-" + std::to_string(::getpid()));
  fs::create_directories(dir / "scenes");
  fs::create_directories(dir / "templates");
  // Rewrites the template with another caption. The caption goes into the JSON unescaped, so it
  // must not contain quotes or backslashes. The toggle names tgRows, which lies outside the
  // template and can be resolved only in the scene that receives the copy.
  auto writeTemplate = [&](const std::string& caption) {
    std::ofstream(dir / "templates" / "Row.json")
        << R"({"name":"row","behaviours":[{"type":"TestProbe"}],"children":[{"name":"tOut","label":{"text":")"
        << caption << R"("}},{"name":"pick","toggle":{"group":"tgRows"}}]})";
  };
  writeTemplate("first");
  // The root has a toggle group as well, so the toggles must be joined by the name they give, not
  // to the nearest group above them.
  std::ofstream(dir / "scenes" / "Rows.json")
      << R"({"name":"C","toggleGroup":{},"children":[{"name":"tgRows","toggleGroup":{}},)"
      << R"({"name":"list","children":[{"name":"row0","template":"Row"}]}]})";
  engine::BehaviourRegistry reg = MakeRegistry();
  headless::TestApp app(reg, dir.string());
  app.Load("Rows");
  engine::Scene& scene = app.Scene();
  engine::Node* list = app.Find("list");
  engine::Node* a = scene.Instantiate("Row", list);
  engine::Node* b = scene.Instantiate("Row", list);
  // Searches from the row, because the names inside it repeat in every copy.
  auto label = [](engine::Node* row) { return row->Find("tOut")->Get<ui::Label>(); };
  auto probe = [](engine::Node* row) { return row->Get<TestProbe>(); };
  label(a)->SetText("changed in one copy");
  EXPECT_EQ(label(b)->text(), "first");
  EXPECT_EQ(label(app.Find("row0"))->text(), "first");
  ASSERT_NE(probe(a), nullptr);
  EXPECT_NE(probe(a), probe(b));
  EXPECT_EQ(probe(a)->tOut, label(a)) << "each copy's behaviour binds its own widgets";
  auto* group = app.Find("tgRows")->Get<ui::ToggleGroup>();
  // Three rows, one from the scene file and two instantiated, each add one toggle.
  EXPECT_EQ(group->Toggles().size(), 3u);
  EXPECT_EQ(app.Find("row0/pick")->Get<ui::Toggle>()->Group(), group);

  writeTemplate("second");
  // Two writes in quick succession can end up with the same time stamp, so it is moved 5 seconds
  // ahead to make the file clearly newer.
  fs::last_write_time(dir / "templates" / "Row.json", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(label(scene.Instantiate("Row", list))->text(), "first") << "within one scene a file is read once";
  // This replaces the scene, so scene, list, a, b and group must not be used after it; the lines
  // below look everything up afresh.
  app.Load("Rows");
  EXPECT_EQ(label(app.Find("row0"))->text(), "second");
  EXPECT_EQ(label(app.Scene().Instantiate("Row", app.Find("list")))->text(), "second");
  fs::remove_all(dir);
}

// Scene files built ahead in spare time: every file once, a bad one left for its load to
// report, and a file changed afterwards still seen by its load.
TEST(PreparedFiles, BuiltAheadButStillCheckedAtTheLoad) {
  auto dir = fs::temp_directory_path() / ("grammar-ahead-" + std::to_string(::getpid()));
  fs::create_directories(dir / "scenes");
  auto writeScene = [&](const std::string& caption) {
    std::ofstream(dir / "scenes" / "A.json") << R"({"name":"C","children":[{"name":"tOut","label":{"text":")"
                                             << caption << R"("}}]})";
  };
  writeScene("first");
  std::ofstream(dir / "scenes" / "Bad.json") << "[1,2]";
  std::ofstream(dir / "scenes" / "notes.txt") << "not a scene";
  engine::BehaviourRegistry reg = MakeRegistry();
  headless::TestApp app(reg, dir.string());
  // Starts at 1 because the loop counts only calls that return true, and the last one returns
  // false. Two scene files thus make two calls: the first says that more is left, the second
  // finishes. notes.txt is not counted, and Bad.json raises nothing here.
  int calls = 1;
  while (app.engine->PrepareAhead()) ++calls;
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(app.engine->PrepareAhead());

  writeScene("second");
  fs::last_write_time(dir / "scenes" / "A.json", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  // The copy prepared from "first" is out of date by now, so the load has to notice the newer file
  // and read it again.
  app.Load("A");
  EXPECT_EQ(app.Find("tOut")->Get<ui::Label>()->text(), "second");
  EXPECT_THROW(app.Load("Bad"), engine::SceneLoadError);
  fs::remove_all(dir);
}

}  // namespace
