// Pointer input through the engine on the widget test scene: what a finger on each widget does.
#include <gtest/gtest.h>

#include "app/registry/Registry.h"
#include "backend/headless/Headless.h"
#include "core/TestSupport.h"
#include "ui/Widgets.h"

namespace {

using engine::Input;
using engine::Vec2;

// Sends pointer events through the headless engine and checks which widget reacts. Each test gets
// a fresh fixture with the WindowTest scene loaded, takes a point from a node's world rect and
// feeds it to Send, which runs a frame per event so the result can be read right after. Clicks are
// counted in a map that the fixture owns and that button listeners write to. Member order matters:
// the registry is declared before the app because the app is built from it.
class PointerTest : public ::testing::Test {
 protected:
  PointerTest() : app(Registered(registry)), globals(&app.services) { app.Load("WindowTest"); }
  // Hands its argument back so that registration can happen inside the initializer list, before
  // the app's constructor receives the registry.
  static const engine::BehaviourRegistry& Registered(engine::BehaviourRegistry& r) {
    RegisterBehaviours(r);
    return r;
  }
  Vec2 Centre(const std::string& path) {
    engine::Rect r = app.Find(path)->WorldRect();
    return {r.x + r.w / 2, r.y + r.h / 2};
  }
  void Send(Input::PointerEvent::Kind kind, Vec2 p) {
    Input& in = app.engine->GetInput();
    switch (kind) {
      case Input::PointerEvent::Down: in.PointerDown(p); break;
      case Input::PointerEvent::Move: in.PointerMove(p); break;
      case Input::PointerEvent::Up: in.PointerUp(p); break;
      case Input::PointerEvent::Wheel: in.Wheel(p); break;
    }
    // One frame per event, so a press and its release are never handled in the same frame here.
    app.Frame();
  }
  void Tap(Vec2 p) {
    Send(Input::PointerEvent::Down, p);
    Send(Input::PointerEvent::Up, p);
  }
  void Clicks(const std::string& path) {
    // A std::map does not move its elements when it grows, so the pointer stays valid while later
    // calls add paths. The lookup also creates the counter at 0.
    int* n = &counts[path];
    app.Get<ui::Button>(path)->onClick.AddListener([n] { ++*n; });
  }

  engine::BehaviourRegistry registry;
  headless::TestApp app;
  GlobalsForTest globals;
  std::map<std::string, int> counts;
};

TEST_F(PointerTest, TapClicksTheButtonUnderItAndOnlyThatOne) {
  Clicks("bOk");
  Clicks("bCancel");
  Tap(Centre("bOk"));
  EXPECT_EQ(counts["bOk"], 1);
  EXPECT_EQ(counts["bCancel"], 0);
  // Tapping a label inside a button clicks the button.
  Tap(Centre("bCancelText"));
  EXPECT_EQ(counts["bCancel"], 1);
  // Neither a disabled nor a hidden button clicks.
  app.Get<ui::Button>("bOk")->interactable = false;
  Tap(Centre("bOk"));
  EXPECT_EQ(counts["bOk"], 1);
  app.Get<ui::Button>("bOk")->interactable = true;
  app.Find("bOk")->SetActive(false);
  Tap(Centre("bOk"));
  EXPECT_EQ(counts["bOk"], 1);
}

TEST_F(PointerTest, DialogBackdropKeepsTapsFromTheScreenBehind) {
  Clicks("bOk");
  Clicks("bDimOk");
  app.Find("pDim")->SetActive(true);
  Tap(Centre("bOk"));
  EXPECT_EQ(counts["bOk"], 0);
  Tap(Centre("bDimOk"));
  EXPECT_EQ(counts["bDimOk"], 1);
}

TEST_F(PointerTest, DragInAListScrollsItInsteadOfClickingTheItem) {
  Clicks("item0");
  auto* content = app.Find("vList");
  // The scroll checks compare with a position read beforehand, so the list's starting offset does
  // not matter.
  float y0 = content->AnchoredPosition().y;
  Vec2 p = Centre("item0");
  Send(Input::PointerEvent::Down, p);
  EXPECT_TRUE(app.Get<ui::Button>("item0")->pressed);
  // The canvas has y upwards, so this drags the finger up by 150. That is far enough to turn the
  // press into a scroll, and the button loses its pressed state in the same frame.
  Send(Input::PointerEvent::Move, {p.x, p.y + 150});
  EXPECT_FALSE(app.Get<ui::Button>("item0")->pressed);
  Send(Input::PointerEvent::Up, {p.x, p.y + 150});
  EXPECT_EQ(counts["item0"], 0);
  // The content follows the finger for the full 150 units; nothing is lost to the distance that
  // tells a drag from a tap.
  EXPECT_NEAR(content->AnchoredPosition().y - y0, 150, 1e-3);
  // A small wobble is still a tap.
  Clicks("item1");
  Vec2 q = Centre("item1");
  Send(Input::PointerEvent::Down, q);
  Send(Input::PointerEvent::Move, {q.x + 5, q.y + 5});
  Send(Input::PointerEvent::Up, {q.x + 5, q.y + 5});
  EXPECT_EQ(counts["item1"], 1);
  // The wheel (one notch down, as the window backend reports it) scrolls the list under the
  // pointer.
  Send(Input::PointerEvent::Move, Centre("pList"));
  float y1 = content->AnchoredPosition().y;
  // For the wheel the vector is an amount, not a place, which is why the pointer was moved over
  // the list first. An amount of -120 raises the content by 120.
  Send(Input::PointerEvent::Wheel, {0, -120});
  EXPECT_NEAR(content->AnchoredPosition().y - y1, 120, 1e-3);
  // An item scrolled out of the list's viewport is clipped for taps too.
  Clicks("item0");
  engine::Rect list = app.Find("pList")->WorldRect();
  // The tap below proves something only if the item's lower edge is really above the list's top
  // edge after the scrolls of 150 and 120.
  ASSERT_GT(app.Find("item0")->WorldRect().y, list.y + list.h);
  Tap(Centre("item0"));
  EXPECT_EQ(counts["item0"], 0);
}

TEST_F(PointerTest, FieldsTakeFocusFromATap) {
  auto* name = app.Get<ui::InputField>("iName");
  auto* pwd = app.Get<ui::InputField>("iPwd");
  Tap(Centre("iName"));
  EXPECT_TRUE(name->IsFocused());
  Tap(Centre("iPwd"));
  EXPECT_FALSE(name->IsFocused());
  EXPECT_TRUE(pwd->IsFocused());
  // A tap on anything else lets the field go.
  Tap(Centre("tTitle"));
  EXPECT_FALSE(pwd->IsFocused());
}

TEST_F(PointerTest, DropdownOpensAndTakesTheTappedOption) {
  auto* d = app.Get<ui::Dropdown>("dKind");
  // No option has index -1, so a listener that never ran would show.
  int changed = -1;
  d->onValueChanged.AddListener([&](int v) { changed = v; });
  Clicks("bOk");
  Tap(Centre("dKind"));
  ASSERT_TRUE(d->expanded);
  engine::Rect row = d->OptionRect(2);
  Tap({row.x + row.w / 2, row.y + row.h / 2});
  EXPECT_FALSE(d->expanded);
  EXPECT_EQ(d->Value(), 2);
  EXPECT_EQ(changed, 2);
  // Tapping outside the open list only closes it.
  Tap(Centre("dKind"));
  Tap(Centre("bOk"));
  EXPECT_FALSE(d->expanded);
  EXPECT_EQ(counts["bOk"], 0);
  EXPECT_EQ(d->Value(), 2);
}

TEST_F(PointerTest, ToggleAndSliderFollowThePointer) {
  auto* t = app.Get<ui::Toggle>("toAgree");
  Tap(Centre("toAgreeText"));
  EXPECT_TRUE(t->IsOn());
  Tap(Centre("toAgree"));
  EXPECT_FALSE(t->IsOn());

  auto* s = app.Get<ui::Slider>("sLevel");
  int downs = 0, ups = 0;
  s->onPointerDown.AddListener([&] { ++downs; });
  s->onPointerUp.AddListener([&] { ++ups; });
  engine::Rect r = app.Find("sLevel")->WorldRect();
  Send(Input::PointerEvent::Down, {r.x + r.w * 0.25f, r.y + r.h / 2});
  EXPECT_NEAR(s->Value(), 0.25, 1e-3);
  // The point lies outside the slider, yet the slider keeps following because the press began on
  // it.
  Send(Input::PointerEvent::Move, {r.x + r.w * 2, r.y + r.h / 2});  // past the end: clamped
  EXPECT_NEAR(s->Value(), 1.0, 1e-3);
  Send(Input::PointerEvent::Up, {r.x + r.w * 2, r.y + r.h / 2});
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
}

TEST_F(PointerTest, ATreeRebuiltDuringAPressIsNotTouched) {
  Vec2 p = Centre("item0");
  Send(Input::PointerEvent::Down, p);
  app.Find("item0")->Destroy();
  app.Frame();  // the node is freed at the end of the frame
  Send(Input::PointerEvent::Move, {p.x, p.y + 2});
  Send(Input::PointerEvent::Up, p);
  // There is no value to compare: the test passes if the move and release after the node was freed
  // run without touching it.
  SUCCEED();
}

}  // namespace
