// Path and folder services of the common library. Narrow paths are in the process code page,
// wide paths hold code points. "/" separates on disk; a "\" (from a setting or a peer) is read
// as a separator too. Results are Windows numbers where callers compare them (0, 2, 3, 5, 183).
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ZEL {

// Results of GetFreeSpace that mean "not measured".
inline constexpr std::int64_t kFreeSpaceFolderMissing = -1;
inline constexpr std::int64_t kFreeSpaceNetworkPath = -2;
inline constexpr std::int64_t kFreeSpaceQueryFailed = -3;

// Narrow paths.

// Creates a folder and its missing parents. With `isFile` the path names a file and its folder
// is created. 0 when created, 183 when it already exists, else the Windows error number.
// Access denied is tried once more after `retryWait`.
std::uint32_t CreateDirectories(std::string_view path, bool isFile = false,
                                std::chrono::milliseconds retryWait = std::chrono::milliseconds(2000));
// Deletes a folder with everything below it; symbolic links are removed, never followed.
// 0 (also when the folder does not exist) or the Windows error number of the first failure.
std::uint32_t DeleteDirectoryTree(std::string_view folder);

// "\" becomes "/", one pass replaces "//" by "/", one trailing "/" is removed.
void NormalizeFolderPath(std::string& path);
// "\" becomes "/", then runs of "/" become one.
void NormalizeSlashes(std::string& path);
// NormalizeSlashes, then one leading "/" is removed.
void NormalizeRelativePath(std::string& path);
std::string NormalizedCopy(std::string_view path);
// The part after the last "/" (path normalised as NormalizeFolderPath, trailing "/" kept).
std::string GetLastPathPart(std::string_view path);
// The part before the last "/", normalised likewise.
std::string GetPathHead(std::string_view path);
// Removes the first component and the "/" behind it; returns the new length, or -1 (and only
// normalises) when there is no further "/".
int RemoveFirstPathPart(std::string& path);

// Client paths: what a peer names below a root folder (the cache, the item lists). "/" and
// "\" both separate; one leading separator stands for the root itself.
enum class ClientPathKind {
    Container, // a folder: may be empty (the root) or end with a separator
    File,      // a file: ends with a name
    Name,      // one name inside a folder: no separator at all
};
// Whether the path stays below its root and has what `kind` needs. Refused everywhere: a
// server start ("//x", "\\x"), a colon (drive letters, streams; no Windows name holds one),
// "." and ".." segments, control bytes (below 0x20, 0x7F).
bool IsSafeClientPath(std::string_view path, ClientPathKind kind);
// `root` (ending with "/") followed by the path with "/" separators, without leading or
// repeated ones (a trailing one kept); nothing when IsSafeClientPath refuses the path.
std::optional<std::string> JoinClientPath(std::string_view root, std::string_view path, ClientPathKind kind);

// Wide paths.

std::wstring ToWideString(std::string_view text);
void ToWideString(std::string_view text, std::wstring& out);
// The on-disk form of a wide path: UTF-8 with every "\" as "/".
std::string ToDiskPath(std::wstring_view path);

// The first path, "/" unless it already ends with "/" or "\", the second; either alone when
// the other is empty.
std::wstring JoinPath(std::wstring_view first, std::wstring_view second);
// Linux has no short path limit: the path itself.
std::wstring MakeLongPath(std::wstring_view path);
// Extension of the file name, without the dot; empty when none.
std::wstring GetExtension(std::wstring_view path);
// The file name after the last separator.
std::wstring GetFileNamePart(std::wstring_view path);
// The path without its last component ("/a/b" -> "/a", "/a" -> "/", "a" -> "").
std::wstring RemoveFileName(std::wstring_view path);
bool PathExists(std::wstring_view path);
// "//server/share" or "\\server\share" forms, or a path on a network file system.
bool IsNetworkPath(std::wstring_view path);
// For a server path "//server/share"; otherwise the mount point holding the path ("/" at most).
std::wstring GetPathRoot(std::wstring_view path);
// Free bytes the caller may write on the folder's volume; -1 folder missing, -2 network path
// (not measured), -3 query failed.
std::int64_t GetFreeSpace(std::wstring_view folder);

} // namespace ZEL
