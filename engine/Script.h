#pragma once
// Scripted sessions: a text of verbs, one a line, run against the live app between frames.
// Every tap, drag and wheel turn goes through the pointer dispatch that a finger uses, so a
// widget that a panel covers, or that lies off the screen, cannot be reached.
//
//   scene NAME                 wait until scene NAME is the active scene (fail after 30 s)
//   click PATH                 tap the centre of the widget (press, then release a frame later)
//   tap X Y                    tap a point of the design canvas (from its top-left, y down)
//   drag PATH DX DY            press on the widget, move the finger by DX DY, release
//   drag PATH to FRACTION      a slider's handle, or a scroll view's content, to 0…1 of its way
//   scroll PATH DY             turn the wheel over the widget; DY > 0 shows what lies below
//   select PATH INDEX          tap the dropdown, then its option INDEX
//   type PATH TEXT             tap the input field and type TEXT (the rest of the line)
//   key NAME                   Escape, Return, Tab, Backspace, Up, Down, or one letter
//   wait SECONDS               run frames for that long
//   until PATH shown|hidden    wait for it (fail after 30 s); shown = active with all ancestors
//   until PATH text TEXT       wait until the label, or the button's first label, reads TEXT
//   expect PATH shown|hidden|interactable|inert
//   expect PATH text TEXT      exactly, now
//   expect PATH contains TEXT
//   shot FILE                  write a PNG of the screen (window backend, also offscreen)
//   quits                      wait until the app ends by itself (fail after 30 s)
//
// "#" starts a comment; "\n" inside TEXT stands for a line feed. A PATH is a widget name or
// ancestor/…/name. Waits count frame-clock time. The app ending at any line but `quits`
// fails the script at that line.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/Engine.h"

namespace engine {

class ScriptRunner {
 public:
  ScriptRunner(std::string text, std::string fileName);

  // Runs the lines that can run now; called once per frame, after the frame. Returns false
  // once the script has finished or failed.
  bool Step(Engine& engine);
  // Input queued by the script for the coming frame (called after the backend's events).
  void FeedInput(Input& input);
  // When the script next needs a frame, in frame-clock time (valid after Step): the end of
  // its wait or of a blocked line's time-out; minus infinity for the next frame.
  double NextWakeTime() const { return wakeAt_; }
  // The app has ended: true when the script was at `quits` (it has passed then); otherwise the
  // script fails naming the line it had reached.
  bool AppEnded();
  // With the frame clock running `scale` times faster than real time, waits for the app still
  // give it 30 s of real time before they give up (a server answers at its own pace).
  void SetTimeScale(double scale) { timeScale_ = scale; }

  bool Finished() const { return finished_; }
  // Every line has run (its input may still be on its way to a frame).
  bool Complete() const { return !failed_ && next_ >= lines_.size(); }
  bool Failed() const { return failed_; }
  // "FILE:LINE: text — reason" of the failing line.
  const std::string& Error() const { return error_; }
  // Lines not yet run (for a report when the app quits before the end).
  std::string Position() const;
  // The number of the line running now (0 once every line has run).
  int CurrentLine() const { return next_ < lines_.size() ? lines_[next_].number : 0; }

  static constexpr double kTimeout = 30.0;

 private:
  struct Line {
    int number;
    std::string text;
  };
  // The input of one frame.
  struct FrameInput {
    std::vector<Key> keys;
    std::string text;
    std::vector<Input::PointerEvent> pointer;
  };
  bool RunLine(Engine& engine, const Line& line, bool& blocked);
  bool RunPointerVerb(Scene& scene, const std::string& verb, const std::string& path, Node& node,
                      const std::string& rest, const Line& line);
  void Fail(const Line& line, const std::string& why);
  void QueuePointer(const std::vector<std::vector<Input::PointerEvent>>& frames);
  bool TimedOut(Engine& engine);

  std::string fileName_;
  std::vector<Line> lines_;
  std::size_t next_ = 0;
  bool finished_ = false, failed_ = false;
  std::string error_;
  double waitStarted_ = -1;     // frame-clock time when the current wait began
  double waitStartedReal_ = 0;  // and in real time (seconds of the steady clock)
  double blockedUntil_ = 0;     // when the blocked line can next change by time alone
  double wakeAt_ = 0;
  double timeScale_ = 1;
  std::deque<FrameInput> input_;  // what the coming frames get, one entry each
  // Runs once the queued input has reached its frames (the option tap of `select` needs the
  // list opened by the first tap); false when the line fails.
  std::function<bool(Scene&)> then_;
  std::size_t lastLine_ = 0;  // the line that ran last
  bool fed_ = false;           // the frame under way got input of the script
};

}  // namespace engine
