#pragma once
// Scripted sessions: a text of verbs, one a line, run against the live app between frames.
//
//   scene NAME                 wait until scene NAME is the active scene (fail after 30 s)
//   click PATH                 click the widget
//   select PATH INDEX          pick option INDEX of a dropdown
//   type PATH TEXT             focus the input field and type TEXT (the rest of the line)
//   key NAME                   Escape, Return, Tab, Backspace, Up, Down, or one letter
//   wait SECONDS               run frames for that long
//   until PATH shown|hidden    wait for it (fail after 30 s); shown = active with all ancestors
//   until PATH text TEXT       wait until the label, or the button's first label, reads TEXT
//   expect PATH shown|hidden|interactable|inert
//   expect PATH text TEXT      exactly, now
//   expect PATH contains TEXT
//   shot FILE                  write a PNG of the screen (window backend, also offscreen)
//
// "#" starts a comment; "\n" inside TEXT stands for a line feed. A PATH is a widget name or
// ancestor/…/name. Waits count frame-clock time.
#include <deque>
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

  bool Finished() const { return finished_; }
  // Every line has run (its input may still be on its way to a frame).
  bool Complete() const { return !failed_ && next_ >= lines_.size(); }
  bool Failed() const { return failed_; }
  // "FILE:LINE: text — reason" of the failing line.
  const std::string& Error() const { return error_; }
  // Lines not yet run (for a report when the app quits before the end).
  std::string Position() const;

  static constexpr double kTimeout = 30.0;

 private:
  struct Line {
    int number;
    std::string text;
  };
  bool RunLine(Engine& engine, const Line& line, bool& blocked);
  void Fail(const Line& line, const std::string& why);

  std::string fileName_;
  std::vector<Line> lines_;
  std::size_t next_ = 0;
  bool finished_ = false, failed_ = false;
  std::string error_;
  double waitStarted_ = -1;     // frame-clock time when the current wait began
  double blockedUntil_ = 0;     // when the blocked line can next change by time alone
  double wakeAt_ = 0;
  std::deque<std::string> typing_;   // characters to type, one per frame
  std::vector<Key> keys_;
};

}  // namespace engine
