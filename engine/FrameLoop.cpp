/*
 * Turns clock readings into bounded frame steps and spaces the frames out. Each pass of the loop
 * runs a frame, then asks when the next one is due. That planned time sets how long to wait and,
 * in the next pass, how much of the elapsed time may count.
 */
#include "engine/FrameLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace engine {

namespace {

class SteadyClock : public FrameLoop::Clock {
 public:
  double Now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void SleepUntil(double t) override {
    double wait = t - Now();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
};

}  // namespace

FrameLoop::Clock& FrameLoop::RealClock() {
  static SteadyClock clock;
  return clock;
}

double FrameLoop::ScaledClock::Now() { return real_.Now() * rate_; }

void FrameLoop::ScaledClock::SleepUntil(double t) { real_.SleepUntil(t / rate_); }

FrameLoop::FrameLoop(Engine& engine, Clock& clock) : engine_(engine), clock_(clock) {}

double FrameLoop::Step(double last, double planned, double now) {
  double elapsed = now - last;
  // Written as a negation so that NaN also gives 0, like a clock that stood still.
  if (!(elapsed > 0)) return 0;
  // With a wait planned to end 0.5 s after the last start, a frame coming after 3 s steps 0.6 s.
  double allowed = std::isinf(planned) ? elapsed : std::max(0.0, planned - last) + kStall;
  return std::min(elapsed, allowed);
}

bool FrameLoop::Run() {
  Backend& backend = engine_.GetBackend();
  const double gap = backend.PacedByDisplay() ? kDisplayGuard : kInterval;
  double last = clock_.Now(), planned = last;
  bool preparing = true;
  while (true) {
    const double start = clock_.Now();
    const double dt = Step(last, planned, start);
    last = start;
    const bool running = engine_.RunFrame(dt);
    if (onFrame) onFrame(clock_.Now() - start);
    if (!running) return true;
    double wake = Engine::kNoWake;
    if (afterFrame && !afterFrame(wake)) return false;
    wake = std::min(wake, engine_.NextWakeTime());
    // The frame clock stands at this frame's start, and runs with real time from there.
    const double notBefore = start + gap;
    planned = std::max(notBefore, start + (wake - engine_.Time()));
    // Spare time before the next frame first builds the scene files ahead, one at a time.
    if (preparing && planned - clock_.Now() > kPrepareSpare) preparing = engine_.PrepareAhead();
    // This sleep ignores input; WaitEvents alone would return at once on input and break the
    // minimum gap.
    clock_.SleepUntil(notBefore);
    const double rest = planned - clock_.Now();
    // The rest is in clock seconds, the backend waits in real ones: 2 s at rate 4 becomes 0.5 s.
    if (rest > 0) backend.WaitEvents(rest / clock_.Rate());
  }
}

}  // namespace engine
