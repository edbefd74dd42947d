/*
 * Answers file-system questions with stat, and joins and normalizes paths by their text. Paths go
 * to UTF-8 for stat and std::filesystem and come back as UTF-16.
 */
#include "lxobj/FileAccess.h"

#include "lxobj/Errors.h"

#include <sys/stat.h>

#include <filesystem>

namespace LxObj::FileSystem {

bool AccessFile(const CUnicodeString& path, std::uint32_t mode)
{
    // Any mode other than kAccessExists raises an internal error. An empty path is false without
    // calling stat, and stat follows symbolic links.
    if (mode != kAccessExists)
        LX_RAISE_INTERNAL_ERROR();
    struct stat status {};
    return !path.IsEmpty() && stat(ToFileSystemPath(path).c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool IsDirectory(const CUnicodeString& path)
{
    struct stat status {};
    return !path.IsEmpty() && stat(ToFileSystemPath(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

CUnicodeString JoinPath(const CUnicodeString& folder, const CUnicodeString& name)
{
    // With an empty folder, `name` is returned as it is, leading "/" included.
    if (folder.IsEmpty())
        return name;
    CUnicodeString joined(folder);
    if (joined[joined.GetLength() - 1] != u'/')
        joined += u'/';
    int start = 0;
    // Leading "/" of `name` are dropped, so "a" and "/b" give "a/b", as do "a/" and "b".
    while (start < name.GetLength() && name[start] == u'/')
        ++start;
    joined += name.Mid(start);
    return joined;
}

CUnicodeString ResolvePath(const CUnicodeString& folder, const CUnicodeString& path)
{
    std::filesystem::path target(ToFileSystemPath(path));
    if (target.is_relative())
        target = std::filesystem::path(ToFileSystemPath(folder)) / target;
    // Folder "/x/y" with "../z" gives "/x/z". A path ending in "/" keeps it after
    // lexically_normal, so it is cut here, except for "/" alone.
    std::string resolved = target.lexically_normal().string();
    // A folder keeps no trailing "/" of its own, so that names join to it.
    if (resolved.size() > 1 && resolved.back() == '/')
        resolved.pop_back();
    return FromFileSystemPath(resolved);
}

} // namespace LxObj::FileSystem
