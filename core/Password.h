#pragma once
// A rule shared by every form that sets a password (registration, recovery, the change): a
// space at either end is refused rather than trimmed, since sign-in hashes the password exactly
// as it is typed.
#include <string>

namespace core {

inline constexpr const char* kPasswordOuterSpaceMessage = "密码的开头和结尾不能有空格";

// Whether the password starts or ends with white space.
bool HasOuterSpace(const std::string& password);

}  // namespace core
