#include "login/LogViewer.h"

#include "core/Global.h"

void LogViewer::Bind(engine::Binder& b) { BIND(b, tLog); }

void LogViewer::Update() {
  if (!node().ActiveInHierarchy() || Time() < nextRefresh_) return;
  nextRefresh_ = Time() + 0.25;  // a few times a second is enough to read along
  if (!Global::Services || !Global::Services->log) return;
  std::string text;
  for (const std::string& line : Global::Services->log->Recent(LINES)) {
    if (!text.empty()) text += "\n";
    text += line;
  }
  if (text != tLog->text()) tLog->SetText(text);
}
