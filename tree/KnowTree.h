#pragma once
// The knowledge-tree scene "KnowTree": three pages of the drawn tree, ten point buttons that
// open an introduction panel, and the way back home.
#include <string>

#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class KnowTree : public engine::Behaviour {
 public:
  void Bind(engine::Binder& b) override;
  void Start() override;
  void SetPanel(int index);
  void OnWordPageClick();
  void OnSenPageClick();
  void OnSpellPageClick();
  void OnButtonClick(const std::string& buttonName);
  void OnIntroOkClick();
  void OnBackClick();
  int Page() const { return PageIndex; }

  ui::Button *bBack = nullptr, *bIntroOk = nullptr;
  engine::Node* pIntro = nullptr;
  ui::Button* bWord[10] = {};
  ui::Button *bWordPage = nullptr, *bSenPage = nullptr, *bSpellPage = nullptr;
  engine::Node *pWord = nullptr, *pSen = nullptr, *pSpell = nullptr;

 private:
  void ShowPage(int index);
  ui::Button* TabOf(int index) const;
  engine::Node* PageOf(int index) const;
  int PageIndex = 0;
};
