/*
 * Queries return the public fields as they stand and nothing advances on its own, so a test sets
 * the state, runs the control and then reads the log. Play, Pause, Stop and SeekMs append to that
 * log in order of arrival, and all but Stop also update the fields.
 */
#pragma once
// A media player whose state the test sets directly, recording the commands it gets.
#include <string>
#include <vector>

#include "platform/Services.h"

class ScriptedPlayer : public platform::MediaPlayer {
 public:
  bool open = true, playing = false, paused = false, finished = false, buffering = false;
  double timeMs = 0, durationMs = 0;
  float progress = 0;
  int ranges = 0;
  double rangeStart = 0, rangeEnd = 0;
  std::vector<std::string> calls;  // "play", "pause", "seek 1234"

  bool Open(Location, const std::string&, bool) override { return true; }
  void Play() override {
    calls.push_back("play");
    playing = true;
    paused = false;
  }
  void Pause() override {
    calls.push_back("pause");
    playing = false;
    paused = true;
  }
  void Stop() override { calls.push_back("stop"); }
  void SeekMs(double ms) override {
    // Adding 0.5 before the cast rounds a non-negative position to the nearest millisecond: 7999.6
    // is logged as "seek 8000", while timeMs keeps the fraction.
    calls.push_back("seek " + std::to_string(static_cast<long>(ms + 0.5)));
    timeMs = ms;
  }
  bool IsPlaying() const override { return playing; }
  bool IsPaused() const override { return paused; }
  bool IsFinished() const override { return finished; }
  bool HasMediaInfo() const override { return open; }
  double CurrentTimeMs() const override { return timeMs; }
  double DurationMs() const override { return durationMs; }
  bool IsBuffering() const override { return buffering; }
  float BufferingProgress() const override { return progress; }
  int BufferedRangeCount() const override { return ranges; }
  bool BufferedRange(int index, double& s, double& e) const override {
    if (index >= ranges) return false;
    s = rangeStart;
    e = rangeEnd;
    return true;
  }
  bool LatestFrame(std::vector<std::uint8_t>& rgba, int& w, int& h) override {
    w = 1280;
    h = 720;
    rgba.assign(16, 0);
    return open;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    // A search from position 0 can match only at the start, so "seek" counts each seek whatever
    // its target.
    for (auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
};
