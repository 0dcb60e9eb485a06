#pragma once
// The in-app log viewer overlay: the latest lines of the platform log in a small translucent
// label. Its node is shown only in debug mode.
#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class LogViewer : public engine::Behaviour {
 public:
  static constexpr std::size_t LINES = 30;
  ui::Label* tLog = nullptr;

  void Bind(engine::Binder& b) override;
  void Update() override;

 private:
  double nextRefresh_ = 0;
};
