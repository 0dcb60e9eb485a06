#pragma once
// The UI toolkit's widgets, as components of nodes. Backends draw them; the app reads and
// writes their fields through these classes only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/Math.h"
#include "engine/Node.h"
#include "ui/TextLayout.h"

namespace platform { class MediaPlayer; }

namespace ui {

// A text label with rich-text colour tags, wrapping and per-character layout.
class Label : public engine::Component {
 public:
  std::unique_ptr<engine::Component> Clone() const override { return std::make_unique<Label>(*this); }
  const std::string& text() const { return text_; }
  void SetText(const std::string& t);
  TextStyle& Style() { return style_; }             // call MarkDirty() after changing
  const TextStyle& Style() const { return style_; }
  void SetFontSize(float size);
  void SetColor(engine::Color c);
  engine::Color GetColor() const { return style_.color; }
  void SetAlign(Align a);

  // Layout at the node's current size (recomputed when text, style or rect changed).
  const TextLayoutResult& Layout();
  float PreferredHeight() { return Layout().preferredHeight; }
  const std::vector<LineInfo>& Lines() { return Layout().lines; }
  const std::vector<CharInfo>& Characters() { return Layout().characters; }

  // Mesh modifiers run on every rebuild, in the order added, over a copy of the layout's
  // quads (and the lines and characters, which they may rewrite); the result is drawn.
  using MeshModifier = std::function<void(Label&, TextLayoutResult&)>;
  void AddMeshModifier(MeshModifier m);
  // The final mesh after the modifiers (what a backend draws).
  const TextLayoutResult& Mesh();
  // Called whenever the layout is marked for rebuilding (text or geometry changed).
  engine::Event<> onDirty;
  void MarkDirty();
  // Metrics to lay out with; by default the backend's of the label's scene.
  void SetMetrics(FontMetrics* m) {
    metrics_ = m;
    MarkDirty();
  }

 protected:
  void OnRectChanged() override { MarkDirty(); }

 private:
  std::string text_;
  TextStyle style_;
  bool dirty_ = true, meshDirty_ = true;
  TextLayoutResult layout_, mesh_;
  std::vector<MeshModifier> modifiers_;
  engine::Vec2 laidOutSize_{-1, -1};
  FontMetrics* metrics_ = nullptr;
  bool inModifiers_ = false;
  FontMetrics& Metrics();
};

enum class FillMethod { Horizontal, Vertical, Radial360 };

// A picture or a plain (optionally rounded) shape, with colour and fill amount.
class Image : public engine::Component {
 public:
  std::unique_ptr<engine::Component> Clone() const override { return std::make_unique<Image>(*this); }
  std::string sprite;          // resource name ("ui/eye"); empty draws a plain shape
  engine::Color color;
  float fillAmount = 1.0f;     // 0…1 of the shape drawn, by fillMethod
  bool filled = false;         // fill amount applies only to filled images
  FillMethod fillMethod = FillMethod::Horizontal;
  float cornerRadius = 0;      // rounded rectangle; a radius of half the height is a pill
  float borderWidth = 0;       // > 0 draws only a border of that width
  engine::Color borderColor{0.57f, 0.6f, 0.7f, 1};
  bool preserveAspect = false;
  void SetSprite(const std::string& name) { sprite = name; }
};

class Button : public engine::Component {
 public:
  std::unique_ptr<engine::Component> Clone() const override { return std::make_unique<Button>(*this); }
  bool interactable = true;
  engine::Event<> onClick;
  // Runs onClick when the button is interactable and shown; returns whether it ran.
  bool Click();
  bool pressed = false;  // drawn pressed while the pointer holds it
  // Drawn faded while not interactable. Off for buttons whose inert state means "selected"
  // (a tab bar's open tab), which keep their own colours.
  bool dimWhenInert = true;
};

class ToggleGroup;

class Toggle : public engine::Component {
 public:
  std::unique_ptr<engine::Component> Clone() const override;
  ~Toggle() override;
  bool IsOn() const { return isOn_; }
  // Reports onValueChanged only when the state really changes. Turning on a toggle of a
  // group turns the group's other toggle off (which reports its own change).
  void SetIsOn(bool on);
  void SetIsOnWithoutNotify(bool on);
  // What a click does: on (or off, when not in a group or the group allows it).
  void Click();
  void SetGroup(ToggleGroup* g);
  ToggleGroup* Group() const { return group_; }
  bool interactable = true;
  engine::Event<bool> onValueChanged;

 private:
  friend class ToggleGroup;
  bool isOn_ = false;
  ToggleGroup* group_ = nullptr;
};

class ToggleGroup : public engine::Component {
 public:
  std::unique_ptr<engine::Component> Clone() const override;
  ~ToggleGroup() override;
  bool allowSwitchOff = false;
  void Register(Toggle* t);
  void Unregister(Toggle* t);
  void NotifyOn(Toggle* t);  // turns the others off
  bool AnyOtherOn(const Toggle* t) const;
  Toggle* FirstOn() const;
  const std::vector<Toggle*>& Toggles() const { return toggles_; }

 private:
  friend class Toggle;
  std::vector<Toggle*> toggles_;
};

class Dropdown : public engine::Component {
 public:
  std::unique_ptr<engine::Component> Clone() const override { return std::make_unique<Dropdown>(*this); }
  std::vector<std::string> options;
  int Value() const { return value_; }
  // Reports onValueChanged only when the value really changes.
  void SetValue(int v);
  void SetValueWithoutNotify(int v) { value_ = v; }
  void ClearOptions() { options.clear(); }
  void AddOptions(const std::vector<std::string>& o) { options.insert(options.end(), o.begin(), o.end()); }
  engine::Event<int> onValueChanged;
  bool expanded = false;  // the option list is open
  // Canvas rect of option `index` while the list is open: stacked downwards below the
  // dropdown, each as tall as the dropdown.
  engine::Rect OptionRect(int index) const;
  float fontSize = 40;
  engine::Color textColor = engine::Color::FromRGBA8(0x22, 0x32, 0x63);

 private:
  int value_ = 0;
};

enum class ContentType { Standard, Password };

// A one-line (or wrapping) text input with caret, focus and password masking.
class InputField : public engine::Component {
 public:
  std::unique_ptr<engine::Component> Clone() const override { return std::make_unique<InputField>(*this); }
  const std::string& text() const { return text_; }
  void SetText(const std::string& t);   // reports onValueChanged when it changes
  ContentType contentType = ContentType::Standard;
  std::string placeholder;
  TextStyle style;
  engine::Color placeholderColor{0.57f, 0.6f, 0.7f, 1};
  int maxLength = 0;                     // 0 = no limit, in code points
  bool interactable = true;
  // Focus: typed text goes to the focused field of the scene.
  void Focus();
  void Blur();
  bool IsFocused() const;
  int caret = 0;                         // code-point index
  // The caret of the focused field blinks by the frame clock: shown for the first half of
  // every period.
  static constexpr double kCaretBlink = 0.53;
  static bool CaretShown(double time);
  static double NextCaretBlink(double time);  // the next time the caret appears or goes
  // Inserts typed text at the caret; Backspace removes the code point before it.
  void Type(const std::string& utf8);
  void Backspace();
  // The text as drawn (bullets "•" in password mode); rebuilt by ForceLabelUpdate().
  const std::string& DisplayText() const { return display_; }
  void ForceLabelUpdate();
  engine::Event<const std::string&> onValueChanged;
  engine::Event<const std::string&> onSubmit;

 private:
  std::string text_, display_;
  void Changed();
};

// A scroll view: `content` is moved inside the view's rect (the viewport, which clips).
class ScrollView : public engine::Component {
 public:
  std::unique_ptr<engine::Component> Clone() const override;
  engine::Node* content = nullptr;
  bool vertical = true, horizontal = false;
  // 0…1 per axis; (0, 1) is the top-left end, (0, 0) the bottom-left end of the content.
  engine::Vec2 NormalizedPosition() const;
  void SetNormalizedPosition(engine::Vec2 p);
  // Moves the content by a drag or wheel delta in canvas units (clamped), reporting the new
  // position. A positive y delta moves the content up (towards its end).
  void ScrollBy(engine::Vec2 delta);
  // How far the content can move on each axis (content size − view size, at least 0).
  engine::Vec2 ScrollRange() const;
  engine::Event<engine::Vec2> onValueChanged;
};

class Slider : public engine::Component {
 public:
  std::unique_ptr<engine::Component> Clone() const override { return std::make_unique<Slider>(*this); }
  float minValue = 0, maxValue = 1;
  float Value() const { return value_; }
  void SetValue(float v);               // clamps; reports onValueChanged when it changes
  void SetValueWithoutNotify(float v) { value_ = v; }
  bool interactable = true;
  engine::Event<float> onValueChanged;
  engine::Event<> onPointerDown;
  engine::Event<> onPointerUp;

 private:
  float value_ = 0;
};

// A sound source that plays one clip through the platform audio service.
class AudioSource : public engine::Component {
 public:
  std::unique_ptr<engine::Component> Clone() const override { return std::make_unique<AudioSource>(*this); }
  std::string clip;       // assets-relative path, e.g. "sounds/right.wav"
  float volume = 1.0f;
  void Play();            // needs the node to be in a scene with an engine
  int playCount = 0;      // how many times Play() ran (tests read it)
};

// Shows the frames of a media player on its rect.
class VideoView : public engine::Component {
 public:
  std::unique_ptr<engine::Component> Clone() const override { return std::make_unique<VideoView>(*this); }
  platform::MediaPlayer* player = nullptr;  // owned by the behaviour that opens videos
};

}  // namespace ui
