/*
 * Checks text layout, rect transforms, node lookups and widget rules by arithmetic, with no font,
 * scene or backend loaded. The layout tests pass fixed character widths into the layout functions,
 * so line starts, sizes and quad corners can be worked out by hand and compared exactly. The later
 * tests build small node trees on the stack, add widgets to them and read back sizes, positions
 * and change reports. Coordinates have y pointing up: a rect's x and y are its lower left corner,
 * and text runs down from the top edge.
 */
#include <gtest/gtest.h>

#include "engine/Node.h"
#include "ui/TextLayout.h"
#include "ui/Widgets.h"

namespace {

using engine::Rect;
using engine::Vec2;

// Fixed metrics at size 40: ASCII 20, space 10, any other character 40, line height 48.
std::vector<int> Starts(const ui::TextLayoutResult& r) {
  // Each entry indexes the visible characters, and line feeds count there too. Empty text has no
  // lines and gives an empty list.
  std::vector<int> out;
  for (auto& l : r.lines) out.push_back(l.startCharIdx);
  return out;
}

// Text that does not fit its rect is set smaller down to the floor, then cut with "…".
TEST(TextLayout, FittingShrinksToTheFloorThenEndsInAnEllipsis) {
  ui::FixedFontMetrics m;
  ui::TextStyle st;
  st.fontSize = 40;
  st.wrap = false;
  st.minFontSize = 20;
  struct Case { std::string text; float width, height; float size; std::string shown; };
  // Sizes come out whole: six characters in 200 would allow 33.3, and 33 is expected because 34
  // would need 204.
  std::vector<Case> cases = {
      {"语法语法", 200, 48, 40, "语法语法"},             // 160 wide: as it is
      {"语法语法语法", 200, 48, 33, "语法语法语法"},     // 6 × 33 = 198
      {"语法语法语法语法语法语法", 200, 48, 20, "语法语法语法语法语…"},  // 10 × 20 at the floor
      {"语法语法语法语法语法语法", 200, 200, 20, "语法语法语法语法语…"}, // height does not help one line
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text + " @ " + std::to_string(c.width));
    // The rect hangs down from y = 0, so its lower edge is at minus the height.
    auto r = ui::LayoutTextToFit(c.text, st, Rect{0, -c.height, c.width, c.height}, m);
    EXPECT_FLOAT_EQ(r.fontSize, c.size);
    EXPECT_EQ(ui::ToUtf8(r.visible), c.shown);
    EXPECT_LE(r.preferredWidth, c.width + 0.5f);
  }
  // Wrapping text may take the lines the height allows: two lines at 40 do not fit 60, at 25
  // they do (2 × 30).
  st.wrap = true;
  auto r = ui::LayoutTextToFit("语法语法语法语法", st, Rect{0, -60, 200, 60}, m);
  // At 26 the eight characters need 208, so they wrap into two lines of 31.2, and 62.4 is more
  // than the height of 60.
  EXPECT_FLOAT_EQ(r.fontSize, 25);
  // At 25 the eight characters are exactly 200 wide, so they fill one line and the second is not
  // needed.
  EXPECT_EQ(r.lines.size(), 1u);
  // Without a floor nothing changes.
  st.minFontSize = 0;
  EXPECT_FLOAT_EQ(ui::LayoutTextToFit("语法语法语法语法语法", st, Rect{0, -10, 50, 10}, m).fontSize, 40);
}

TEST(TextLayout, LineBreaksFollowTheMetrics) {
  ui::FixedFontMetrics m;
  ui::TextStyle st;
  st.fontSize = 40;
  struct Case { std::string text; float width; std::vector<int> starts; };
  std::vector<Case> cases = {
      {"hello world foo", 200, {0, 6}},           // breaks after the space
      {"hello world foo", 400, {0}},
      {"我们学习英语语法", 200, {0, 5}},           // CJK breaks anywhere: 5 × 40 fit
      {"abcdefghijkl", 100, {0, 5, 10}},          // a word longer than the line
      {"I love 语法", 150, {0, 7}},               // before a CJK character
      {"ab\ncd", 400, {0, 3}},
      {"ab\r\ncd", 400, {0, 4}},
      {"a\n", 400, {0, 2}},                       // a trailing line feed opens a line
      {"word  ", 90, {0}},                        // trailing spaces hang, no empty line
      {"no\u00a0break here", 150, {0, 6}},        // a no-break space is no break
      {"", 100, {}},
  };
  for (auto& c : cases) {
    auto r = ui::LayoutText(c.text, st, Rect{0, -100, c.width, 200}, m);
    EXPECT_EQ(Starts(r), c.starts) << c.text << " @ " << c.width;
    // Characters and quads run parallel to the visible text, hanging spaces and line feeds
    // included, so one index serves all three.
    EXPECT_EQ(r.characters.size(), r.visible.size());
    EXPECT_EQ(r.quads.size(), r.visible.size());
    // The height is 48 for each line, including the empty one that a trailing line feed opens, and
    // 0 for empty text.
    EXPECT_FLOAT_EQ(r.preferredHeight, 48.0f * c.starts.size()) << c.text;
  }
}

TEST(TextLayout, NoWrapKeepsOneLinePerHardBreak) {
  ui::FixedFontMetrics m;
  ui::TextStyle st;
  st.wrap = false;
  auto r = ui::LayoutText("a long line of text\nshort", st, Rect{0, 0, 50, 50}, m);
  // The first line has 15 letters and 4 spaces, indexes 0 to 18; the line feed is 19, so the next
  // line starts at 20.
  EXPECT_EQ(Starts(r), (std::vector<int>{0, 20}));
  // The preferred width is that of the widest line, 340, and is not limited by the rect's 50.
  EXPECT_FLOAT_EQ(r.preferredWidth, 20 * 15 + 10 * 4);
}

TEST(TextLayout, AlignmentAndCharacterPositions) {
  ui::FixedFontMetrics m;
  ui::TextStyle st;
  st.align = ui::Align::Center;
  st.lineSpacing = 1.5f;  // line height 72
  Rect rect{-100, -100, 200, 200};
  auto r = ui::LayoutText("hello world foo", st, rect, m);
  ASSERT_EQ(r.lines.size(), 2u);
  // Two lines of 72 centred in 200: the first top is at 100 − (200 − 144) / 2.
  EXPECT_FLOAT_EQ(r.lines[0].topY, 72);
  EXPECT_FLOAT_EQ(r.lines[1].topY, 0);
  EXPECT_FLOAT_EQ(r.lines[0].height, 72);
  // "hello" is 100 wide (the hanging space does not count): starts at −50.
  EXPECT_FLOAT_EQ(r.characters[0].cursorPos.x, -50);
  EXPECT_FLOAT_EQ(r.characters[0].cursorPos.y, 72);
  // "world foo" is 170 wide: starts at −85.
  EXPECT_FLOAT_EQ(r.characters[6].cursorPos.x, -85);
  EXPECT_FLOAT_EQ(r.characters[7].cursorPos.x, -65);
  EXPECT_FLOAT_EQ(r.characters[6].advance, 20);
  // Corners go bottom left, top left, top right, bottom right. The quad of "w" is one advance wide
  // and as tall as the spaced line, from 0 down to −72.
  auto& q = r.quads[6];
  EXPECT_EQ(q.corners[0], (Vec2{-85, -72}));
  EXPECT_EQ(q.corners[1], (Vec2{-85, 0}));
  EXPECT_EQ(q.corners[2], (Vec2{-65, 0}));
  EXPECT_EQ(q.corners[3], (Vec2{-65, -72}));

  st.align = ui::Align::LowerRight;
  st.lineSpacing = 1;
  r = ui::LayoutText("ab", st, rect, m);
  // The single line of 48 rests on the lower edge at −100, and its 40 units of text end at the
  // right edge, 100.
  EXPECT_FLOAT_EQ(r.lines[0].topY, -100 + 48);
  EXPECT_FLOAT_EQ(r.characters[0].cursorPos.x, 100 - 40);
}

TEST(TextLayout, RichTextTagsInBothQuoteForms) {
  engine::Color base{0, 0, 0, 1}, red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
  std::u32string vis;
  std::vector<engine::Color> cols;
  ui::ParseRichText("<color='#FF0000'>红</color>a<color=\"#00FF00\">b<color='#0000FF'>c</color>d</color>",
                    base, true, vis, cols);
  EXPECT_EQ(vis, U"红abcd");
  // Colours nest: after the inner close, "d" goes back to the green of the enclosing tag, and "a"
  // between the tags keeps the base colour.
  EXPECT_EQ(cols, (std::vector<engine::Color>{red, base, green, blue, green}));

  struct Case { std::string in; bool rich; std::u32string out; };
  for (auto& c : std::vector<Case>{{"<b>x</b>", true, U"<b>x</b>"},          // other tags stay
                                   {"a</color>", true, U"a</color>"},        // unmatched close
                                   {"<color='red'>x</color>", true, U"<color='red'>x</color>"},
                                   {"<color='#FF0000'>x", true, U"x"},       // unclosed: to the end
                                   {"<color='#FF0000'>x</color>", false, U"<color='#FF0000'>x</color>"}}) {
    // The same two vectors are passed for every case, so the call has to replace their contents
    // rather than append.
    ui::ParseRichText(c.in, base, c.rich, vis, cols);
    EXPECT_EQ(vis, c.out) << c.in;
  }
  // A faded label fades its coloured runs too.
  ui::ParseRichText("<color='#FFFFFF'>_</color>", engine::Color{0, 0, 0, 0.5f}, true, vis, cols);
  // The tag gives only red, green and blue; the alpha of 0.5 comes from the base colour.
  EXPECT_EQ(cols[0], (engine::Color{1, 1, 1, 0.5f}));
}

TEST(TextLayout, Utf8RoundTripAndBadBytes) {
  EXPECT_EQ(ui::ToUtf8(ui::ToU32("语法 ok •")), "语法 ok •");
  // The literal is split because "\xffb" would be read as a single hex escape.
  EXPECT_EQ(ui::ToU32("a\xff" "b"), U"a\uFFFDb");
  EXPECT_EQ(ui::ToU32("\xe8\xaf"), U"\uFFFD\uFFFD");  // cut off
}

TEST(LabelWidget, CachesLayoutAndAppliesModifiersToACopy) {
  engine::Node parent("p");
  parent.SetSizeDelta({200, 400});
  auto* n = parent.AddChild(std::make_unique<engine::Node>("t"));
  // Stretched anchors with a zero size delta give the label its parent's size, so it wraps at 200.
  n->SetAnchors({0, 0}, {1, 1});
  n->SetSizeDelta({0, 0});
  auto* l = n->Add<ui::Label>();
  int dirty = 0;
  l->onDirty.AddListener([&] { ++dirty; });
  l->SetText("hello world foo");
  EXPECT_EQ(dirty, 1);
  EXPECT_EQ(l->Lines().size(), 2u);
  const ui::TextLayoutResult* first = &l->Layout();
  // The same address twice means the label hands out its stored layout, not a new object for each
  // call.
  EXPECT_EQ(&l->Layout(), first);
  EXPECT_FLOAT_EQ(l->PreferredHeight(), 96);

  l->AddMeshModifier([](ui::Label&, ui::TextLayoutResult& r) {
    for (auto& q : r.quads)
      for (auto& c : q.corners) c.y -= 5;
  });
  // The modifier moved the mesh only. Had it edited the stored layout, both values would have
  // moved and the difference would be 0.
  EXPECT_FLOAT_EQ(l->Mesh().quads[0].corners[1].y - l->Layout().quads[0].corners[1].y, -5);

  parent.SetWidth(400);  // the stretched label follows its parent
  // The text is 280 wide, so one line is enough at 400. The modifier then applies once to the new
  // layout, and the offset is still −5.
  EXPECT_EQ(l->Lines().size(), 1u);
  EXPECT_FLOAT_EQ(l->Mesh().quads[0].corners[1].y - l->Layout().quads[0].corners[1].y, -5);
  l->SetText("");
  EXPECT_FLOAT_EQ(l->PreferredHeight(), 0);
}

// --- rect transform -------------------------------------------------------------------------

TEST(RectTransform, AnchorsPivotAndPosition) {
  engine::Node canvas("Canvas");  // a root sits on the 1080 x 1920 canvas
  canvas.SetAnchors({0, 0}, {1, 1});
  canvas.SetSizeDelta({0, 0});
  EXPECT_EQ(canvas.Size(), (Vec2{1080, 1920}));
  Rect cr = canvas.WorldRect();
  EXPECT_EQ((std::vector<float>{cr.x, cr.y, cr.w, cr.h}), (std::vector<float>{-540, -960, 1080, 1920}));

  auto* stretched = canvas.AddChild(std::make_unique<engine::Node>("s"));
  stretched->SetAnchors({0, 0}, {1, 1});
  stretched->SetSizeDelta({-100, -200});
  // On a stretched axis the size is the parent's plus the delta: 1080 − 100 and 1920 − 200.
  EXPECT_EQ(stretched->Size(), (Vec2{980, 1720}));

  auto* corner = canvas.AddChild(std::make_unique<engine::Node>("c"));
  corner->SetAnchors({0, 1}, {0, 1});
  corner->SetPivot({0, 1});
  corner->SetAnchoredPosition({10, -20});
  corner->SetSizeDelta({100, 50});
  Rect r = corner->WorldRect();
  // The anchor is the canvas's top left, (−540, 960). The offset puts the pivot at (−530, 940),
  // and the lower edge lies 50 below it.
  EXPECT_EQ((std::vector<float>{r.x, r.y, r.w, r.h}), (std::vector<float>{-530, 890, 100, 50}));
  EXPECT_EQ(corner->LocalPosition().x, -530);
  // The local rect is measured from the pivot, here the top left corner, so it reaches down to
  // −50.
  EXPECT_EQ(corner->LocalRect().y, -50);

  auto* top = canvas.AddChild(std::make_unique<engine::Node>("top"));
  top->SetAnchors({0.5f, 1}, {0.5f, 1});
  top->SetAnchoredPosition({0, -100});
  EXPECT_EQ(top->LocalPosition().y, 860);
  top->SetLocalPosition({0, 1, 0});
  // The anchor is at y = 960, so a local y of 1 reads back as 1 − 960 = −959.
  EXPECT_EQ(top->AnchoredPosition(), (Vec2{0, -959}));

  // Height set on a stretched rect goes into the size delta.
  auto* inner = stretched->AddChild(std::make_unique<engine::Node>("i"));
  inner->SetAnchors({0, 0}, {1, 1});
  inner->SetSizeDelta({0, 0});
  inner->SetHeight(2000);
  // The parent is 1720 high, so a height of 2000 is stored as a delta of 280. That delta stays
  // when the parent shrinks to 1000, which gives 1280 below.
  EXPECT_EQ(inner->SizeDelta().y, 280);
  EXPECT_EQ(inner->Size(), (Vec2{980, 2000}));
  stretched->SetHeight(1000);
  EXPECT_EQ(inner->Size().y, 1280);

  corner->SetLocalScale({2, 2, 1});
  r = corner->WorldRect();
  // Scaling works about the pivot: the top stays at 940 while the height doubles to 100, so the
  // lower edge drops to 840.
  EXPECT_EQ((std::vector<float>{r.x, r.y, r.w, r.h}), (std::vector<float>{-530, 840, 200, 100}));
  EXPECT_TRUE(r.Contains({-500, 900}));
}

TEST(NodeTree, GetInHierarchyIsPreOrderAndLookupsSkipDestroyed) {
  engine::Node root("b");
  auto* own = root.Add<ui::Image>();
  auto* c1 = root.AddChild(std::make_unique<engine::Node>("c1"));
  auto* i1 = c1->Add<ui::Image>();
  auto* g = c1->AddChild(std::make_unique<engine::Node>("g"));
  auto* ig = g->Add<ui::Image>();
  auto* c2 = root.AddChild(std::make_unique<engine::Node>("c2"));
  auto* i2 = c2->Add<ui::Image>();
  c2->Add<ui::Label>();
  // Order is the node itself, then each child with its whole subtree, so "g" inside "c1" comes
  // before "c2".
  EXPECT_EQ(root.GetInHierarchy<ui::Image>(0), own);
  EXPECT_EQ(root.GetInHierarchy<ui::Image>(1), i1);
  EXPECT_EQ(root.GetInHierarchy<ui::Image>(2), ig);
  EXPECT_EQ(root.GetInHierarchy<ui::Image>(3), i2);
  EXPECT_EQ(root.GetInHierarchy<ui::Image>(4), nullptr);
  EXPECT_EQ(root.GetInHierarchy<ui::Label>(), c2->Get<ui::Label>());
  EXPECT_EQ(root.GetAllInHierarchy<ui::Image>().size(), 4u);
  EXPECT_EQ(root.Find("c1/g"), g);
  EXPECT_EQ(root.FindDescendant("g"), g);
  EXPECT_EQ(g->SiblingIndex(), 0);
  EXPECT_EQ(c2->SiblingIndex(), 1);

  c1->Destroy();
  EXPECT_FALSE(c1->ActiveSelf());
  EXPECT_EQ(root.Find("c1/g"), nullptr);
  EXPECT_EQ(root.FindDescendant("g"), nullptr);
  // Lookups pass over the whole destroyed subtree, so both images under "c1" drop out and the one
  // on "c2" moves up from index 3 to 1.
  EXPECT_EQ(root.GetInHierarchy<ui::Image>(1), i2);

  c2->SetParent(g);  // moving keeps the rect fields
  EXPECT_EQ(c2->Parent(), g);
  // The one child left is "c1": destroying it hid it from lookups but left it in the child list,
  // which is why "g" could still be used as a parent.
  EXPECT_EQ(root.Children().size(), 1u);
}

// --- widgets --------------------------------------------------------------------------------

TEST(Widgets, TogglesWithoutAndWithSwitchOff) {
  engine::Node n("n");
  auto* t = n.Add<ui::Toggle>();
  int reports = 0;
  t->onValueChanged.AddListener([&](bool) { ++reports; });
  t->Click();
  t->Click();
  t->SetIsOn(false);  // no change, no report
  EXPECT_EQ(reports, 2);
  EXPECT_FALSE(t->IsOn());

  engine::Node gn("g");
  auto* g = gn.Add<ui::ToggleGroup>();
  g->allowSwitchOff = true;
  t->SetGroup(g);
  t->Click();
  t->Click();
  EXPECT_FALSE(t->IsOn());  // a switch-off group lets it go off
  t->SetIsOn(true);
  g->allowSwitchOff = false;
  t->SetIsOn(false);
  EXPECT_TRUE(t->IsOn());  // the last one on stays on
}

TEST(Widgets, ToggleAndGroupOutliveEachOther) {
  auto gn = std::make_unique<engine::Node>("g");
  auto* g = gn->Add<ui::ToggleGroup>();
  engine::Node tn("t");
  auto* t = tn.Add<ui::Toggle>();
  t->SetGroup(g);
  // The group goes first here. The toggle must drop its pointer to it, or the click below would
  // reach a dead group.
  gn.reset();
  EXPECT_EQ(t->Group(), nullptr);
  t->Click();
  EXPECT_TRUE(t->IsOn());
}

TEST(Widgets, ScrollViewPositions) {
  engine::Node view("sv");
  view.SetSizeDelta({600, 800});
  auto* content = view.AddChild(std::make_unique<engine::Node>("v"));
  content->SetAnchors({0, 1}, {1, 1});
  content->SetPivot({0.5f, 1});
  content->SetSizeDelta({0, 2000});
  auto* sv = view.Add<ui::ScrollView>();
  sv->content = content;
  std::vector<Vec2> seen;
  sv->onValueChanged.AddListener([&](Vec2 p) { seen.push_back(p); });
  // Vertical position 1 is the top and 0 the bottom. The content can travel 2000 − 800 = 1200, so
  // an offset of 600 is 0.5.
  EXPECT_EQ(sv->NormalizedPosition(), (Vec2{0, 1}));
  sv->ScrollBy({50, 600});  // horizontal is off
  EXPECT_EQ(content->AnchoredPosition(), (Vec2{0, 600}));
  EXPECT_EQ(sv->NormalizedPosition(), (Vec2{0, 0.5f}));
  sv->ScrollBy({0, 10000});
  EXPECT_EQ(content->AnchoredPosition().y, 1200);
  sv->ScrollBy({0, 5});  // already at the end: nothing to report
  sv->SetNormalizedPosition({0, 1});
  EXPECT_EQ(content->AnchoredPosition().y, 0);
  // Three reports for four moves: the clamped scroll reports once, the scroll at the end not at
  // all, and setting the position directly reports as well.
  EXPECT_EQ(seen, (std::vector<Vec2>{{0, 0.5f}, {0, 0}, {0, 1}}));
}

TEST(Widgets, SliderDropdownInputLimits) {
  engine::Node n("n");
  auto* s = n.Add<ui::Slider>();
  int reports = 0;
  s->onValueChanged.AddListener([&](float) { ++reports; });
  s->SetValue(2);
  s->SetValue(5);
  EXPECT_EQ(s->Value(), 1);
  // Both values clamp to 1, so the second call changes nothing and is not reported.
  EXPECT_EQ(reports, 1);

  auto* d = n.Add<ui::Dropdown>();
  d->AddOptions({"a", "b"});
  d->SetValue(7);
  EXPECT_EQ(d->Value(), 1);

  auto* in = n.Add<ui::InputField>();
  in->maxLength = 3;
  in->SetText("abcdef");
  EXPECT_EQ(in->text(), "abc");
  // Backspace removes the character before the caret, "a", and leaves the caret at 0. That is why
  // "X" then goes in front, and the result just fits the limit of 3.
  in->caret = 1;
  in->Backspace();
  EXPECT_EQ(in->text(), "bc");
  in->Type("\t\nX");  // control characters are not text
  EXPECT_EQ(in->text(), "Xbc");
  in->contentType = ui::ContentType::Password;
  in->ForceLabelUpdate();
  EXPECT_EQ(in->DisplayText(), "•••");
}

}  // namespace
