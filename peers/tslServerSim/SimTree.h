// The served folder tree of the simulator: production files at <root>/<path>, development
// versions at <root>/<folder>/$$DEV/<name>, deleted ones at <root>/<folder>/$$DEL/<name>,
// free data of GETD/PUTD at <root>/$$DAT/<path>. File times are the files' mtimes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tslsim {

// 64-bit file time (100 ns since 1601) of a file's last write, exact to 100 ns; 0 when absent.
std::uint64_t FileTimeOf(const std::filesystem::path& file);
// The newest last-write time of any file below the folder.
std::uint64_t NewestFileTime(const std::filesystem::path& folder);

// Joins a peer's path below the root: a leading "/" names the root, "\" counts as "/";
// ".", ".." and empty segments, drive letters, colons and control bytes are refused.
std::optional<std::filesystem::path> SafeJoin(const std::filesystem::path& root, std::string_view path,
                                              bool allowFolder = false);

struct Version {
    char letter = 0; // 'D', 'P' or 'X'; 0 when there is none
    std::filesystem::path file;
    std::uint64_t time = 0;
};

// The versions of one file of the tree.
class CVersions {
public:
    CVersions(const std::filesystem::path& root, std::string_view path);
    bool valid() const { return valid_; }
    // The state letters of the versions that exist, in the order D, P, X.
    std::string Letters() const;
    // Development when asked for ("D" in the flags) and present, else production, else deleted.
    Version Choose(std::string_view flags) const;

private:
    bool valid_ = false;
    Version dev_, prod_, del_;
};

} // namespace tslsim

namespace tslsim {

// Whole contents of a regular file (not through a link), at most maxSize bytes; nothing when
// it cannot be read or is larger.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::size_t maxSize);

} // namespace tslsim
