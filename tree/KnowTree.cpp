/*
 * Runs a three-tab page switcher with a pop-up panel over it. Bind fills the widget pointers,
 * which Start needs before it can attach the click handlers and choose page 0. Tab clicks go
 * through ShowPage to SetPanel, which uses PageIndex to know what to close; the current tab is the
 * one that cannot be clicked.
 */
#include "tree/KnowTree.h"

#include "core/Global.h"

void KnowTree::Bind(engine::Binder& b) {
  BIND(b, bBack); BIND(b, bIntroOk); BIND(b, pIntro);
  for (int n = 1; n <= 10; ++n) b.Bind(bWord[n - 1], "bWord" + std::to_string(n));
  BIND(b, bWordPage); BIND(b, bSenPage); BIND(b, bSpellPage);
  BIND(b, pWord); BIND(b, pSen); BIND(b, pSpell);
}

// Gives null outside 0 to 2, which SetPanel checks for and ShowPage does not.
ui::Button* KnowTree::TabOf(int index) const {
  ui::Button* tabs[] = {bWordPage, bSenPage, bSpellPage};
  return index >= 0 && index <= 2 ? tabs[index] : nullptr;
}

engine::Node* KnowTree::PageOf(int index) const {
  engine::Node* pages[] = {pWord, pSen, pSpell};
  return index >= 0 && index <= 2 ? pages[index] : nullptr;
}

void KnowTree::Start() {
  bBack->onClick.AddListener([this] { OnBackClick(); });
  bIntroOk->onClick.AddListener([this] { OnIntroOkClick(); });
  bWordPage->onClick.AddListener([this] { OnWordPageClick(); });
  bSenPage->onClick.AddListener([this] { OnSenPageClick(); });
  bSpellPage->onClick.AddListener([this] { OnSpellPageClick(); });
  for (int n = 1; n <= 10; ++n) {
    std::string name = "word" + std::to_string(n);
    // The name is captured by value because the local string dies with each turn of the loop.
    bWord[n - 1]->onClick.AddListener([this, name] { OnButtonClick(name); });
  }
  bWordPage->interactable = false;
  pWord->SetActive(true);
  PageIndex = 0;
}

void KnowTree::SetPanel(int index) {
  // The old page closes before the new one opens, so choosing the current page again leaves it
  // open.
  if (ui::Button* t = TabOf(PageIndex)) t->interactable = true;
  if (engine::Node* p = PageOf(PageIndex)) p->SetActive(false);
  if (ui::Button* t = TabOf(index)) t->interactable = false;
  if (engine::Node* p = PageOf(index)) p->SetActive(true);
  PageIndex = index;
}

void KnowTree::ShowPage(int index) {
  SetPanel(index);
  PageOf(index)->SetActive(true);
  TabOf(index)->interactable = false;
}

void KnowTree::OnWordPageClick() { ShowPage(0); }
void KnowTree::OnSenPageClick() { ShowPage(1); }
void KnowTree::OnSpellPageClick() { ShowPage(2); }

void KnowTree::OnButtonClick(const std::string& buttonName) {
  (void)buttonName;
  pIntro->SetActive(true);
}

void KnowTree::OnIntroOkClick() {
  Global::Log("click Back");
  pIntro->SetActive(false);
}

void KnowTree::OnBackClick() {
  Global::Log("click Back");
  LoadScene("Main");
}
