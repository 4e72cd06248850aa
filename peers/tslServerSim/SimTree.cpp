/*
 * Maps client paths onto the served tree and reads what is there. SafeJoin turns a client path
 * into a path under the root or refuses it. CVersions looks for the development ($$DEV),
 * production and deleted ($$DEL) copies of a file and picks one by flags. File times come out as
 * 100-nanosecond counts since 1601, and ReadWholeFile loads a file up to a size cap.
 */
#include "peers/tslServerSim/SimTree.h"

#include "platform/fd.h"

#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace tslsim {

namespace {

constexpr std::uint64_t kEpochDifference = 11644473600ull; // 1601 to 1970, seconds

std::uint64_t ToFileTime(const struct timespec& t)
{
    // For example, a time of 0 s and 0 ns gives 11644473600 × 10^7 = 116444736000000000;
    // nanoseconds are truncated to 100 ns units.
    return (static_cast<std::uint64_t>(t.tv_sec) + kEpochDifference) * 10000000ull +
           static_cast<std::uint64_t>(t.tv_nsec) / 100u;
}

bool RegularFile(const fs::path& p)
{
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::uint64_t FileTimeOf(const fs::path& file)
{
    struct stat st {};
    // lstat does not follow links, so a missing file, a link or a folder all give 0, which Getd
    // takes as not found.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return ToFileTime(st.st_mtim);
}

std::uint64_t NewestFileTime(const fs::path& folder)
{
    std::uint64_t newest = 0;
    std::error_code ec;
    // The walk stops at the first error, and an empty or unreadable tree gives 0.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec))
            newest = std::max(newest, FileTimeOf(it->path()));
    }
    return newest;
}

std::optional<fs::path> SafeJoin(const fs::path& root, std::string_view path, bool allowFolder)
{
    std::string p(path);
    for (char& c : p) {
        // Control characters, DEL and ':' reject the whole path; backslashes count as separators,
        // so "a\b/c" becomes root/a/b/c.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ':')
            return std::nullopt;
        if (c == '\\')
            c = '/';
    }
    if (!p.empty() && p[0] == '/')
        p.erase(0, 1);
    if (allowFolder && !p.empty() && p.back() == '/')
        p.pop_back();
    // With allowFolder, "" and "/" name the root itself; without it they are refused.
    if (p.empty())
        return allowFolder ? std::optional<fs::path>(root) : std::nullopt;
    fs::path out = root;
    std::size_t pos = 0;
    while (pos <= p.size()) {
        std::size_t end = p.find('/', pos);
        if (end == std::string::npos)
            end = p.size();
        const std::string segment = p.substr(pos, end - pos);
        // Empty segments (from doubled or trailing slashes), "." and ".." are refused, so "a//b",
        // "a/" and "a/.." all give nothing.
        if (segment.empty() || segment == "." || segment == "..")
            return std::nullopt;
        out /= segment;
        pos = end + 1;
    }
    return out;
}

CVersions::CVersions(const fs::path& root, std::string_view path)
{
    auto prod = SafeJoin(root, path);
    // An unusable path leaves valid_ false and all three versions without a letter.
    if (!prod)
        return;
    valid_ = true;
    const fs::path folder = prod->parent_path();
    const fs::path name = prod->filename();
    const std::pair<Version*, fs::path> versions[] = {
        {&dev_, folder / "$$DEV" / name}, {&prod_, *prod}, {&del_, folder / "$$DEL" / name}};
    const char letters[] = {'D', 'P', 'X'};
    for (int i = 0; i < 3; ++i) {
        Version& v = *versions[i].first;
        v.file = versions[i].second;
        // The path is stored even for an absent copy; only an existing regular file gets a letter
        // and a time.
        if (RegularFile(v.file)) {
            v.letter = letters[i];
            v.time = FileTimeOf(v.file);
        }
    }
}

std::string CVersions::Letters() const
{
    std::string s;
    for (const Version* v : {&dev_, &prod_, &del_})
        if (v->letter)
            s.push_back(v->letter);
    return s;
}

Version CVersions::Choose(std::string_view flags) const
{
    // The D flag prefers the development copy when it exists; otherwise production wins, then
    // deleted. For example, only a $$DEL copy with no flags gives X, and no copy at all gives a
    // letter of 0.
    if (flags.find('D') != std::string_view::npos && dev_.letter)
        return dev_;
    if (prod_.letter)
        return prod_;
    if (del_.letter)
        return del_;
    return {};
}

} // namespace tslsim

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tslsim {

std::optional<std::string> ReadWholeFile(const fs::path& file, std::size_t maxSize)
{
    // O_NOFOLLOW refuses a link as the final path component.
    const tsl::UniqueFd in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in)
        return std::nullopt;
    const int fd = in.fd();
    // Read straight into the result, sized from the file (which may still grow or shrink).
    struct stat st {};
    std::size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // One byte beyond the expected size lets the end be seen without a resize: a 100-byte file
    // gets 101 bytes, reads 100, then 0, and is cut to 100.
    std::string data(std::min(expected, maxSize) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            // A buffer full at maxSize + 1 bytes means the file is larger than allowed.
            if (data.size() > maxSize)
                return std::nullopt;
            // A file that grew, or that reported size 0, doubles the buffer, never beyond maxSize
            // + 1.
            data.resize(std::min(data.size() * 2, maxSize + 1));
        }
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                return std::nullopt;
            data.resize(got);
            return data;
        }
        got += static_cast<std::size_t>(n);
    }
}

} // namespace tslsim
