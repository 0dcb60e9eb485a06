#pragma once
// The real-time loop around the engine: a frame when one is needed, no closer to the last
// than the frame interval (or the display's refresh, where presents wait for it), and
// otherwise sleep in the backend until input or the engine's next wake-up. The frame clock
// follows real time, so the fixed step and every timer keep their timing however few frames
// run; only a stall (a debugger, a suspended machine) is not counted beyond a short step.
#include <cstdint>
#include <functional>

#include "engine/Engine.h"

namespace engine {

class FrameLoop {
 public:
  // Real time in seconds.
  class Clock {
   public:
    virtual ~Clock() = default;
    virtual double Now() = 0;
    virtual void SleepUntil(double t) = 0;
    // Clock seconds that pass in one real second.
    virtual double Rate() const { return 1; }
  };
  static Clock& RealClock();
  // Real time running `rate` times faster (scripted headless runs with --time-scale): every
  // timer, wait and the fixed step run that much faster, and frames come that much more
  // often, each as long as at rate 1, so what happens in which order stays the same.
  class ScaledClock : public Clock {
   public:
    explicit ScaledClock(double rate, Clock& real = RealClock()) : rate_(rate > 0 ? rate : 1), real_(real) {}
    double Now() override;
    void SleepUntil(double t) override;
    double Rate() const override { return rate_; }

   private:
    double rate_;
    Clock& real_;
  };

  static constexpr double kInterval = 1.0 / 60;     // frames are at most this often
  static constexpr double kDisplayGuard = 1.0 / 250;  // with vsync, should presents not wait
  static constexpr double kStall = 0.1;             // counted beyond a planned wait at most
  static constexpr double kPrepareSpare = 0.008;    // time before the next frame worth a scene file

  explicit FrameLoop(Engine& engine, Clock& clock = RealClock());

  // After every frame: false ends the loop; `wake` (frame-clock time) may be lowered to ask
  // for an earlier frame.
  std::function<bool(double& wake)> afterFrame;
  // After every frame: the real seconds it took (its update and present).
  std::function<void(double seconds)> onFrame;

  // Runs frames until the engine quits (returns true) or afterFrame ends it (false). What
  // RunFrame throws passes through.
  bool Run();

  // The frame-clock step of a frame starting at `now` after the last one started at `last`,
  // when the wait between them was planned to end at `planned` (infinity: on input only).
  static double Step(double last, double planned, double now);

 private:
  Engine& engine_;
  Clock& clock_;
};

}  // namespace engine
