// What the parts of the object library share among themselves; not exported.
#pragma once

#include "lxobj/Strings.h"

#include <optional>

namespace LxObj::internal {

bool StaticPartOpen();
void SetErrorFlag();
// The text of `name` in the first registered resource module that has it.
std::optional<CUnicodeString> FindTextInResourceModules(const CUnicodeString& name);

} // namespace LxObj::internal
