/*
 * Plays a text script against the running engine. The constructor cuts the text into numbered
 * lines; Step carries them out until one has to wait or has queued input, and FeedInput hands that
 * queue to the engine one frame at a time. Step holds back later lines while input is queued or a
 * follow-up (then_) is due, so a line sees the effect of the input before it. A waiting line is
 * simply run again at the next Step, with waitStarted_ keeping its clock. AppEnded gives the
 * verdict when the app stops before the script does.
 */
#include "engine/Script.h"

#include <chrono>
#include <limits>
#include <sstream>
#include <utility>

#include "engine/Automation.h"
#include "ui/TextLayout.h"
#include "ui/Widgets.h"

namespace engine {

namespace {

// Strips "\r" too, so a script with Windows line ends reads the same. A blank string comes back
// empty.
std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Splits off the first word; `rest` gets what follows it (one separating space removed).
std::string Word(std::string s, std::string& rest) {
  // `s` is a copy, so a caller may pass one string as both arguments. Only one space is removed:
  // "a  b" gives "a" and leaves " b".
  auto sp = s.find(' ');
  if (sp == std::string::npos) {
    rest.clear();
    return s;
  }
  rest = s.substr(sp + 1);
  return s.substr(0, sp);
}

// Turns backslash-n into a line break, since a script line cannot hold one. Other backslashes stay
// as they are, including one at the very end.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Sets either `key` or `letter`, never both; the caller tells them apart by whether `letter` is
// empty. Names must match in case, and a single letter is passed on as text.
bool ParseKey(const std::string& name, Key& key, std::string& letter) {
  static const std::pair<const char*, Key> names[] = {
      {"Escape", Key::Escape}, {"Return", Key::Return}, {"Tab", Key::Tab},
      {"Backspace", Key::Backspace}, {"Up", Key::Up}, {"Down", Key::Down},
      {"Left", Key::Left}, {"Right", Key::Right}, {"Space", Key::Space}};
  for (auto& [n, k] : names)
    if (name == n) {
      key = k;
      return true;
    }
  if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
    letter = name;
    return true;
  }
  return false;
}

}  // namespace

ScriptRunner::ScriptRunner(std::string text, std::string fileName) : fileName_(std::move(fileName)) {
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    // Counted before blank lines and comments are dropped, so error messages give the line's
    // number in the file.
    ++number;
    std::string t = Trim(raw);
    if (t.empty() || t[0] == '#') continue;
    lines_.push_back({number, t});
  }
}

std::string ScriptRunner::Position() const {
  if (next_ >= lines_.size()) return fileName_ + ": at the end";
  return fileName_ + ":" + std::to_string(lines_[next_].number) + ": " + lines_[next_].text;
}

// Ends the script as well: with finished_ set, Step runs no further line.
void ScriptRunner::Fail(const Line& line, const std::string& why) {
  failed_ = true;
  finished_ = true;
  error_ = fileName_ + ":" + std::to_string(line.number) + ": " + line.text + " — " + why;
}

// Returns whether the script counts as passed. An empty or already finished script passes unless
// it failed; otherwise the app may only end while the next line is "quits" with no input or
// follow-up outstanding.
bool ScriptRunner::AppEnded() {
  if (finished_ || lines_.empty()) return !failed_;
  std::string rest;
  if (next_ < lines_.size() && Word(lines_[next_].text, rest) == "quits" && input_.empty() && !then_) {
    ++next_;
    finished_ = true;
    return true;
  }
  // The app ended on what a line's taps or keys did, or while they were on their way.
  if (fed_ || !input_.empty() || then_) {
    // lastLine_ is the line whose input was in flight; next_ has already moved past it.
    Fail(lines_[lastLine_], "the app quit at this line (a script that expects it goes on with quits)");
    return false;
  }
  Fail(next_ < lines_.size() ? lines_[next_] : lines_.back(), "the app quit at this line");
  return false;
}

// Each inner list becomes one frame of input, so an empty one still takes up a frame.
void ScriptRunner::QueuePointer(const std::vector<std::vector<Input::PointerEvent>>& frames) {
  for (auto& events : frames) {
    FrameInput f;
    f.pointer = events;
    input_.push_back(std::move(f));
  }
}

void ScriptRunner::FeedInput(Input& input) {
  // Kept until the next call, so that AppEnded can tell whether the app quit in a frame that got
  // input from the script.
  fed_ = !input_.empty();
  if (!fed_) return;
  FrameInput f = std::move(input_.front());
  input_.pop_front();
  for (Key k : f.keys) input.PressKey(k);
  if (!f.text.empty()) input.TypeText(f.text);
  for (auto& e : f.pointer) input.AddPointer(e);
}

// The first call for a line starts its clock, which Step resets once the line passes. With a time
// scale above 1, kTimeout must run out in both engine and real time, as work that takes real time
// would otherwise get too little of it.
bool ScriptRunner::TimedOut(Engine& engine) {
  double real = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (waitStarted_ < 0) {
    waitStarted_ = engine.Time();
    waitStartedReal_ = real;
  }
  // The extra millisecond puts the wake-up just past the limit, because the test below still waits
  // at exactly kTimeout.
  blockedUntil_ = waitStarted_ + kTimeout + 1e-3;
  if (engine.Time() - waitStarted_ <= kTimeout) return false;
  if (timeScale_ <= 1) return true;
  // The real time still to allow, on the faster frame clock.
  double left = kTimeout - (real - waitStartedReal_);
  if (left < 0) return true;
  // Converts real seconds to engine seconds: with 3 s left at a time scale of 10, the next look is
  // 30 engine seconds ahead.
  blockedUntil_ = engine.Time() + left * timeScale_ + 1e-3;
  return false;
}

// Returns true while the script has more to do, false once it has finished or failed. Lines that
// neither wait nor queue input run one after another in the same call.
bool ScriptRunner::Step(Engine& engine) {
  wakeAt_ = -std::numeric_limits<double>::infinity();
  if (finished_) return false;
  // Queued input goes out a frame at a time, as from a finger or a keyboard; the next line
  // waits for it.
  if (!input_.empty()) return true;
  if (then_) {
    // Cleared before the call, so the follow-up runs once whatever its result.
    auto then = std::exchange(then_, nullptr);
    Scene* scene = engine.ActiveScene();
    if (!scene || !then(*scene)) {
      // A follow-up that has already failed with its own reason keeps that message.
      if (!failed_) Fail(lines_[lastLine_], "the scene changed under the line");
      return false;
    }
    if (!input_.empty()) return true;
  }
  while (next_ < lines_.size()) {
    bool blocked = false;
    const Line& line = lines_[next_];
    if (!RunLine(engine, line, blocked)) return false;
    // next_ stays put, so the same line is tried again.
    if (blocked) {
      wakeAt_ = blockedUntil_;
      return true;
    }
    waitStarted_ = -1;
    lastLine_ = next_;
    ++next_;
    if (!input_.empty() || then_) return true;  // let the input reach its frames
  }
  finished_ = true;
  return false;
}

bool ScriptRunner::RunPointerVerb(Scene& scene, const std::string& verb, const std::string& path,
                                  Node& node, const std::string& rest, const Line& line) {
  std::string why;
  if (verb == "click") {
    Vec2 p;
    if (!TapPoint(scene, node, path, p, why)) {
      Fail(line, why);
      return false;
    }
    QueuePointer(TapFrames(p));
    return true;
  }
  if (verb == "select") {
    // Text that is not a number leaves -1, which goes to SelectPlan as the index.
    int index = -1;
    try {
      index = std::stoi(rest);
    } catch (...) {
    }
    Vec2 p;
    bool open = false;
    if (!SelectPlan(scene, node, path, index, p, open, why)) {
      Fail(line, "cannot select: " + why);
      return false;
    }
    if (open) QueuePointer(TapFrames(p));
    // By the time the follow-up runs, Step has moved next_ on, so the line's index is kept for its
    // error message.
    std::size_t at = next_;
    // The option is tapped only after the opening tap's frames have gone out. The node is looked
    // up again by path because the scene may have changed in between. If no opening tap is needed,
    // this runs at the next Step.
    then_ = [this, path, index, at](Scene& s) {
      Node* n = s.FindByPath(path);
      std::string problem;
      Vec2 option;
      if (!n || !OptionPoint(*n, path, index, option, problem)) {
        Fail(lines_[at], "cannot select: " + (n ? problem : "there is no widget " + path + " any more"));
        return false;
      }
      QueuePointer(TapFrames(option));
      return true;
    };
    return true;
  }
  if (verb == "drag") {
    std::string tail;
    std::string first = Word(Trim(rest), tail);
    std::string second = Trim(tail);
    try {
      if (first == "to") {
        PointerFrames frames;
        if (!DragToPlan(scene, node, path, std::stof(second), frames, why)) {
          Fail(line, why);
          return false;
        }
        QueuePointer(frames);
        return true;
      }
      // Script distances count downwards, so dy changes sign: "0 100" becomes {0, -100}. A missing
      // number throws and ends in the message below.
      float dx = std::stof(first), dy = std::stof(second);
      Vec2 from, to;
      if (!DragPlan(scene, node, path, {dx, -dy}, from, to, why)) {
        Fail(line, why);
        return false;
      }
      QueuePointer(DragFrames(from, to));
      return true;
    } catch (...) {
      Fail(line, "drag needs DX DY or \"to\" FRACTION");
      return false;
    }
  }
  // scroll
  float dy = 0;
  try {
    dy = std::stof(rest);
  } catch (...) {
    Fail(line, "scroll needs a distance");
    return false;
  }
  Vec2 p = node.WorldCentre();
  if (!Reaches(scene, node, path, p, why, true)) {
    Fail(line, why);
    return false;
  }
  // Both events go in one frame, the move first, so that the pointer is over the widget when the
  // wheel turns.
  QueuePointer({{{Input::PointerEvent::Move, p}, {Input::PointerEvent::Wheel, {0, -dy}}}});
  return true;
}

// Returns false only after Fail. True with `blocked` set means the line must be run again later;
// true without it means the line is done.
bool ScriptRunner::RunLine(Engine& engine, const Line& line, bool& blocked) {
  std::string rest;
  std::string verb = Word(line.text, rest);
  Scene* scene = engine.ActiveScene();
  auto find = [&](const std::string& path) -> Node* { return scene ? scene->FindByPath(path) : nullptr; };
  auto after = [](const std::string& what) {
    return what + " after " + std::to_string(static_cast<int>(kTimeout)) + " s";
  };

  if (verb == "scene") {
    std::string name = Trim(rest);
    if (scene && scene->Name() == name) return true;
    if (TimedOut(engine)) {
      Fail(line, after("the active scene is " + (scene ? "\"" + scene->Name() + "\"" : std::string("none"))));
      return false;
    }
    blocked = true;
    return true;
  }
  if (verb == "quits") {
    // Passes in AppEnded, when the app ends while the script waits here.
    if (TimedOut(engine)) {
      Fail(line, after("the app is still running"));
      return false;
    }
    blocked = true;
    return true;
  }
  if (verb == "wait") {
    double seconds = 0;
    try {
      seconds = std::stod(rest);
    } catch (...) {
      Fail(line, "wait needs a number of seconds");
      return false;
    }
    // Keeps its own clock instead of calling TimedOut, so a wait may be longer than kTimeout.
    if (waitStarted_ < 0) waitStarted_ = engine.Time();
    // The tiny allowance absorbs rounding in the frame times. Started at 10.0, "wait 0.5" blocks
    // until 10.5; "wait 0" passes at once.
    if (engine.Time() - waitStarted_ + 1e-9 < seconds) blocked = true;
    blockedUntil_ = waitStarted_ + seconds;
    return true;
  }
  if (verb == "key") {
    Key k{};
    std::string letter;
    if (!ParseKey(Trim(rest), k, letter)) {
      Fail(line, "unknown key \"" + Trim(rest) + "\"");
      return false;
    }
    FrameInput f;
    if (!letter.empty()) f.text = letter;
    else f.keys.push_back(k);
    input_.push_back(std::move(f));
    return true;
  }
  if (verb == "shot") {
    std::string error;
    // A screenshot that cannot be taken is logged and the script goes on.
    if (!engine.GetBackend().Screenshot(Trim(rest), error))
      engine.Services().log->Write(platform::Log::Level::Warning, "shot skipped: " + error);
    return true;
  }
  if (verb == "tap") {
    float x = 0, y = 0;
    std::string ys;
    try {
      x = std::stof(Word(Trim(rest), ys));
      y = std::stof(ys);
    } catch (...) {
      Fail(line, "tap needs X Y");
      return false;
    }
    Vec2 p = FromTopLeft(x, y);
    if (!OnCanvas(p)) {
      Fail(line, Trim(rest) + " is off screen (the canvas is 1080 x 1920)");
      return false;
    }
    QueuePointer(TapFrames(p));
    return true;
  }

  // The verbs below name a widget.
  std::string path = Word(rest, rest);
  // Also reached with two spaces after the verb, as Word then returns an empty first word.
  if (path.empty()) {
    Fail(line, "a widget path is missing");
    return false;
  }
  Node* node = find(path);

  if (verb == "click" || verb == "type" || verb == "select" || verb == "drag" || verb == "scroll") {
    if (!node) {
      Fail(line, "no widget " + path + " in scene " + (scene ? scene->Name() : std::string("(none)")));
      return false;
    }
    if (verb != "type") return RunPointerVerb(*scene, verb, path, *node, rest, line);
    // Without an InputField no tap is made and the characters are queued directly.
    if (node->Get<ui::InputField>()) {
      // The field takes the focus from a tap, as on a phone.
      Vec2 p;
      std::string why;
      if (!TapPoint(*scene, *node, path, p, why)) {
        Fail(line, "cannot type into " + path + ": " + why);
        return false;
      }
      QueuePointer(TapFrames(p));
    }
    // Split by code point, not byte, so an accented letter stays whole. Each character gets its
    // own frame, after those of the tap.
    for (char32_t c : ui::ToU32(Unescape(rest))) {
      FrameInput f;
      f.text = ui::ToUtf8(std::u32string(1, c));
      input_.push_back(std::move(f));
    }
    return true;
  }

  // "expect" decides at once, while "until" retries up to the timeout and knows only shown, hidden
  // and text. A missing widget counts as hidden and fails every other condition, even a comparison
  // with empty text.
  if (verb == "until" || verb == "expect") {
    std::string what = Word(rest, rest);
    std::string arg = Unescape(rest);
    bool ok = false;
    std::string seen;
    if (what == "shown") ok = node && IsShown(*node);
    else if (what == "hidden") ok = !node || !IsShown(*node);
    else if (what == "interactable" && verb == "expect") ok = node && IsInteractable(*node);
    else if (what == "inert" && verb == "expect") ok = node && !IsInteractable(*node);
    else if (what == "text" || (what == "contains" && verb == "expect")) {
      if (node) {
        seen = NodeText(*node);
        ok = what == "text" ? seen == arg : seen.find(arg) != std::string::npos;
      }
    } else {
      Fail(line, "unknown condition \"" + what + "\"");
      return false;
    }
    if (ok) return true;
    // The missing node is dealt with first, since the later cases dereference it.
    std::string state = !node ? "there is no widget " + path
                              : (what == "text" || what == "contains") ? "it reads \"" + seen + "\""
                              : IsShown(*node) ? (IsInteractable(*node) ? "it is shown" : "it is shown but inert")
                                               : "it is hidden";
    if (verb == "expect") {
      Fail(line, state);
      return false;
    }
    if (TimedOut(engine)) {
      Fail(line, after(state));
      return false;
    }
    blocked = true;
    return true;
  }

  // An unknown verb gets here only with a word after it; alone on its line, it is reported as a
  // missing widget path.
  Fail(line, "unknown verb \"" + verb + "\"");
  return false;
}

}  // namespace engine
