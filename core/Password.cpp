/*
 * Compares the password with its trimmed copy, so U+3000 counts too.
 */
#include "core/Password.h"

#include "core/JsonReader.h"

namespace core {

bool HasOuterSpace(const std::string& password) { return Trim(password) != password; }

}  // namespace core
