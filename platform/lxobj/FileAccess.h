// File-system questions of the object library: whether a file is there, and
// paths joined and resolved against a folder. Paths are UTF-16 here and
// UTF-8 on the file system.
#pragma once

#include "lxobj/LxObjApi.h"
#include "lxobj/Strings.h"

#include <cstdint>

namespace LxObj::FileSystem {

// The access mode that asks whether a file exists.
inline constexpr std::uint32_t kAccessExists = 0xFF00FF00;

// Whether `path` names an existing file (not a folder) that the process may
// access in `mode`; kAccessExists is the one mode there is.
LXOBJ_API bool AccessFile(const CUnicodeString& path, std::uint32_t mode = kAccessExists);
LXOBJ_API bool IsDirectory(const CUnicodeString& path);

// `folder` and `name` with one "/" between them.
LXOBJ_API CUnicodeString JoinPath(const CUnicodeString& folder, const CUnicodeString& name);
// An absolute `path` as it is, a relative one joined to `folder`; "." and
// ".." are resolved by the text alone.
LXOBJ_API CUnicodeString ResolvePath(const CUnicodeString& folder, const CUnicodeString& path);

} // namespace LxObj::FileSystem
