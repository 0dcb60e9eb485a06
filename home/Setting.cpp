/*
 * Shows the product name with the three-part version from Global, and returns to the Main scene
 * when the back button is clicked.
 */
#include "home/Setting.h"

#include "core/Global.h"

void Setting::Bind(engine::Binder& b) {
  BIND(b, bBack);
  BIND(b, tVer);
}

std::string Setting::VersionLine() {
  return "Quorlix语法学习系统 " + std::to_string(Global::MajorVer) + "." +
         std::to_string(Global::MinorVer) + "." + std::to_string(Global::RevisionVer);
}

void Setting::Start() {
  bBack->onClick.AddListener([this] { OnBackClick(); });
  tVer->SetText(VersionLine());
}

void Setting::OnBackClick() { LoadScene("Main"); }
