/*
 * Fills the profile labels once, in Start, from the learner's data in Global::User, and goes back
 * to the Main scene on a click. Nothing here writes to that data.
 */
#include "home/User.h"

#include "core/Global.h"

void User::Bind(engine::Binder& b) {
  BIND(b, tUserName); BIND(b, tNickName); BIND(b, tSex); BIND(b, tBirthday);
  BIND(b, tCompany); BIND(b, tPhone); BIND(b, tIntro); BIND(b, bBack);
}

std::string User::SexText(int sex) {
  if (sex == 1) return "男";
  if (sex == 2) return "女";
  // Any value other than 1 or 2, 0 included, ends up here, so an unset sex still gets a text.
  return "未知";
}

void User::Start() {
  bBack->onClick.AddListener([this] { OnBackClick(); });
  tUserName->SetText(Global::User::UserName);
  tNickName->SetText(Global::User::NickName);
  tSex->SetText(SexText(Global::User::Sex));
  // A birthday never given (none in the sign-in reply) keeps the scene's "未填写".
  if (Global::User::Birthday != core::DateTime::MinValue())
    tBirthday->SetText(Global::User::Birthday.Format("yyyy/MM/dd"));
  tPhone->SetText(Global::User::Phone);
  tIntro->SetText(Global::User::Intro);
}

void User::OnBackClick() {
  Global::Log("click Back");
  LoadScene("Main");
}
