/*
 * Keeps a popup's OK button covered until its text has been scrolled to the end, and covers it
 * again each time the popup is enabled.
 */
#include "home/ScrollControl.h"

void ScrollControl::Bind(engine::Binder& b) {
  BIND(b, bTinyOk);
  BIND(b, bTinyHide);
  BIND(b, pTiny);
  BIND(b, m_ScrollView);
}

void ScrollControl::Start() {
  if (wired_) return;
  wired_ = true;
  m_ScrollView->onValueChanged.AddListener([this](engine::Vec2 v) { ScrollValueChange(v); });
  bTinyOk->onClick.AddListener([this] { OnTinyOkClick(); });
}

void ScrollControl::OnEnable() {
  // Every showing starts at the top of the text with the OK button covered.
  if (m_ScrollView) m_ScrollView->SetNormalizedPosition({0, 1});
  if (bTinyHide) bTinyHide->node().SetActive(true);
}

void ScrollControl::ScrollValueChange(engine::Vec2 ve2) {
  // The position is {0, 1} at the top and {0, 0} at the end; the small tolerance absorbs float
  // rounding. Scrolling back up does not restore the cover.
  if (ve2.x * ve2.x + ve2.y * ve2.y < 1e-10f && bTinyHide) bTinyHide->node().SetActive(false);
}

void ScrollControl::OnTinyOkClick() {
  if (pTiny) pTiny->SetActive(false);
}
