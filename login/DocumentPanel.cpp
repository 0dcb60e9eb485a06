/*
 * Closing only deactivates the node, so each reopening runs OnEnable, which measures the label
 * afresh and adds 40 to its height.
 */
#include "login/DocumentPanel.h"

void DocumentPanel::Bind(engine::Binder& b) {
  BIND(b, bClose);
  BIND(b, vText);
  BIND(b, tText);
}

void DocumentPanel::Awake() {
  bClose->onClick.AddListener([this] { node().SetActive(false); });
}

void DocumentPanel::OnEnable() {
  vText->SetHeight(tText->PreferredHeight() + 40);
  if (engine::Node* view = vText->Parent())
    if (auto* scroll = view->Get<ui::ScrollView>()) scroll->SetNormalizedPosition({0, 1});
}
