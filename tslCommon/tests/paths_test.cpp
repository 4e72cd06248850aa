/*
 * Covers the path helpers: creating and deleting folder trees, rewriting narrow path text,
 * checking and joining client-supplied paths, text operations on wide paths, and free-space and
 * network queries. Each file-system test works in its own TempDir. The free-space cases install
 * FakeDisk through a SeamGuard, so GetFreeSpace and IsNetworkPath read the test's chosen
 * VolumeInfo until the guard ends, and the fake counts how often it was asked. Most tests are
 * tables of input and expected output, run through every function that applies.
 */
#include "tslCommon/Paths.h"

#include "platform/diskspace.h"
#include "testing/seam.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

using namespace ZEL;

namespace {
namespace fs = std::filesystem;

TEST(CreateDirectories, CreatesMissingLevelsAndReportsExisting)
{
    tsltest::TempDir dir("paths");
    const std::string two = (dir.path() / "a" / "b").string();
    // 0 means the folders were created. A second call on an existing folder returns 183, and a
    // trailing slash does not change that.
    EXPECT_EQ(CreateDirectories(two), 0u);
    EXPECT_TRUE(fs::is_directory(two));
    EXPECT_EQ(CreateDirectories(two), 183u);
    EXPECT_EQ(CreateDirectories(two + "/"), 183u);

    // Backslashes separate; with the file flag the file's folder is created.
    std::string windowsForm = (dir.path() / "c").string() + "\\d\\file.txt";
    // With the file flag the last part is taken as a file name, so only c/d is created, and "\\"
    // separates like "/".
    EXPECT_EQ(CreateDirectories(windowsForm, true), 0u);
    EXPECT_TRUE(fs::is_directory(dir.path() / "c" / "d"));
    EXPECT_FALSE(fs::exists(dir.path() / "c" / "d" / "file.txt"));
}

TEST(CreateDirectories, FileInTheWayIsPathNotFound)
{
    tsltest::TempDir dir("paths");
    tsltest::WriteFile(dir.path() / "file", "x");
    // A regular file as a middle part gives 3. The file itself as the target gives 183, the same
    // value as for an existing folder, and so does "/".
    EXPECT_EQ(CreateDirectories((dir.path() / "file" / "sub").string()), 3u);
    EXPECT_EQ(CreateDirectories((dir.path() / "file").string()), 183u);
    EXPECT_EQ(CreateDirectories("/"), 183u);
}

TEST(DeleteDirectoryTree, DeletesEverythingBelowAndCountsMissingAsDone)
{
    tsltest::TempDir dir("paths");
    const fs::path root = dir.path() / "tree";
    fs::create_directories(root / "x" / "y" / "z");
    tsltest::WriteFile(root / "f1", "1");
    tsltest::WriteFile(root / "x" / "y" / "f2", "2");
    EXPECT_EQ(DeleteDirectoryTree(root.string()), 0u);
    EXPECT_FALSE(fs::exists(root));
    // Deleting something that is not there counts as done, even when its parent folder is missing
    // too.
    EXPECT_EQ(DeleteDirectoryTree(root.string()), 0u) << "a missing folder counts as success";
    EXPECT_EQ(DeleteDirectoryTree((dir.path() / "no" / "parent").string()), 0u);
}

TEST(DeleteDirectoryTree, NeverFollowsSymbolicLinks)
{
    tsltest::TempDir dir("paths");
    const fs::path keep = dir.path() / "keep";
    fs::create_directories(keep / "inner");
    tsltest::WriteFile(keep / "precious", "p");
    const fs::path root = dir.path() / "tree";
    fs::create_directories(root / "sub");
    fs::create_directory_symlink(keep, root / "sub" / "link-to-dir");
    fs::create_symlink(keep / "precious", root / "link-to-file");
    fs::create_symlink(dir.path() / "nowhere", root / "dangling");

    // Links are removed as entries and never entered. Neither the folder target nor the file
    // target loses anything, and the dangling link goes as well.
    EXPECT_EQ(DeleteDirectoryTree(root.string()), 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_TRUE(fs::exists(keep / "inner"));
    EXPECT_EQ(tsltest::ReadFile(keep / "precious"), "p");

    // A link given as the folder itself goes; its target stays.
    fs::create_directory_symlink(keep, dir.path() / "top-link");
    EXPECT_EQ(DeleteDirectoryTree((dir.path() / "top-link").string()), 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "top-link")));
    EXPECT_TRUE(fs::exists(keep / "precious"));
}

TEST(DeleteDirectoryTree, ANonFolderFails)
{
    tsltest::TempDir dir("paths");
    tsltest::WriteFile(dir.path() / "file", "x");
    // A plain file given as the folder gives 3 and is left in place.
    EXPECT_EQ(DeleteDirectoryTree((dir.path() / "file").string()), 3u);
    EXPECT_TRUE(fs::exists(dir.path() / "file"));
}

TEST(NarrowPaths, Normalisation)
{
    struct Case {
        const char* in;
        const char* folder;
        const char* slashes;
        const char* relative;
        const char* last;
        const char* head;
    };
    // In the second row the backslashes become slashes and the doubled separator is merged, giving
    // "/ROT/x/y". The relative form drops the leading slash, the last part is "y", and the head is
    // everything before it. "//" has the slash form "/" but an empty folder and relative form.
    const Case cases[] = {
        {"a///b/", "a//b", "a/b/", "a/b/", "", "a//b"},
        {"\\ROT\\\\x\\y", "/ROT/x/y", "/ROT/x/y", "ROT/x/y", "y", "/ROT/x"},
        {"plain", "plain", "plain", "plain", "plain", "plain"},
        {"//", "", "/", "", "", ""},
        {"", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        std::string folder = c.in, slashes = c.in, relative = c.in;
        NormalizeFolderPath(folder);
        NormalizeSlashes(slashes);
        NormalizeRelativePath(relative);
        EXPECT_EQ(folder, c.folder) << c.in;
        EXPECT_EQ(slashes, c.slashes) << c.in;
        EXPECT_EQ(NormalizedCopy(c.in), c.slashes) << c.in;
        EXPECT_EQ(relative, c.relative) << c.in;
        EXPECT_EQ(GetLastPathPart(c.in), c.last) << c.in;
        EXPECT_EQ(GetPathHead(c.in), c.head) << c.in;
    }
}

TEST(NarrowPaths, RemoveFirstPathPart)
{
    struct Case {
        const char* in;
        const char* out;
        int result;
    };
    // Only the first part is removed, whether or not a leading separator comes before it. In every
    // row the result equals the length of what remains ("a/b" gives 3). A path with one part stays
    // unchanged and gives -1.
    const Case cases[] = {
        {"/ROT/a/b", "a/b", 3}, {"ROT/a", "a", 1},  {"\\ROT\\a", "a", 1},
        {"/ROT", "/ROT", -1},   {"ROT", "ROT", -1}, {"ROT/", "", 0},
    };
    for (const Case& c : cases) {
        std::string p = c.in;
        EXPECT_EQ(RemoveFirstPathPart(p), c.result) << c.in;
        EXPECT_EQ(p, c.out) << c.in;
    }
}

TEST(ClientPaths, OneRuleForEveryKind)
{
    // What each kind accepts: a container, a file, a single name. "" in `joined` means refused.
    struct Case {
        std::string path;
        bool container, file, name;
        const char* joined; // JoinClientPath("/cache/", path, File) or, for a container path, Container
    };
    // Container paths may be empty or end in a separator, file paths may not, and names take no
    // separator at all. Every case with a dot segment, any colon, a doubled leading separator, a
    // control character, DEL or an embedded zero is refused for all three kinds.
    const Case cases[] = {
        {"/ROT/r1.xml", true, true, false, "/cache/ROT/r1.xml"},
        {"a.txt", true, true, true, "/cache/a.txt"},
        {"\\ROT\\sub\\r1.xml", true, true, false, "/cache/ROT/sub/r1.xml"}, // "\" separates
        {"/ROT\\sub\\", true, false, false, "/cache/ROT/sub/"},
        {"/ROT//sub/", true, false, false, "/cache/ROT/sub/"},
        {"/a..b/.x", true, true, false, "/cache/a..b/.x"},
        {"$$DEV", true, true, true, "/cache/$$DEV"},
        {"", true, false, false, "/cache/"},
        {"/", true, false, false, "/cache/"},
        {"/ROT/", true, false, false, "/cache/ROT/"},
        {"..", false, false, false, ""},
        {".", false, false, false, ""},
        {"/a/../b", false, false, false, ""},
        {"/a\\..\\..\\b", false, false, false, ""},
        {"./a", false, false, false, ""},
        {"/a/.", false, false, false, ""},
        {"C:/a", false, false, false, ""},
        {"a:b", false, false, false, ""},
        {"//server/share/x", false, false, false, ""},
        {"\\\\server\\share\\x", false, false, false, ""},
        {"/\\server", false, false, false, ""},
        {"/a\tb", false, false, false, ""},
        {"/a\nb/", false, false, false, ""},
        {"/a\x7f", false, false, false, ""},
        {std::string("/a\0b", 4), false, false, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSafeClientPath(c.path, ClientPathKind::Container), c.container) << c.path;
        EXPECT_EQ(IsSafeClientPath(c.path, ClientPathKind::File), c.file) << c.path;
        EXPECT_EQ(IsSafeClientPath(c.path, ClientPathKind::Name), c.name) << c.path;
        // Each path is joined under a kind that accepts it. Refused paths give an empty optional,
        // which value_or turns into "".
        const ClientPathKind kind = c.file ? ClientPathKind::File : ClientPathKind::Container;
        const auto joined = JoinClientPath("/cache/", c.path, kind);
        EXPECT_EQ(joined.value_or(""), c.joined) << c.path;
        // Whatever is accepted stays below the root.
        if (joined) {
            EXPECT_EQ(joined->find("/.."), std::string::npos) << c.path;
        }
    }
}

TEST(WidePaths, TextOperations)
{
    struct Join {
        const wchar_t* a;
        const wchar_t* b;
        const wchar_t* joined;
    };
    // A separator is added only when a does not already end in one, and the one present ("\\") is
    // kept. An empty a gives b, and an empty b gives a unchanged.
    for (const Join& j :
         {Join{L"/var/log", L"x.log", L"/var/log/x.log"}, Join{L"/var/log/", L"x.log", L"/var/log/x.log"},
          Join{L"C:\\logs\\", L"x.log", L"C:\\logs\\x.log"}, Join{L"", L"x.log", L"x.log"}, Join{L"/a", L"", L"/a"}})
        EXPECT_EQ(JoinPath(j.a, j.b), j.joined) << j.a;

    // An ordinary path comes back from MakeLongPath unchanged.
    EXPECT_EQ(MakeLongPath(L"/var/log/x.log"), L"/var/log/x.log");

    struct Parts {
        const wchar_t* path;
        const wchar_t* ext;
        const wchar_t* name;
        const wchar_t* folder;
    };
    // The extension is taken from the last part only: "/x.d/y" has none, "y.tar.gz" gives "gz".
    // RemoveFileName keeps "/" for a top-level name and drops the separator after "/x".
    const Parts parts[] = {
        {L"/x/y.tar.gz", L"gz", L"y.tar.gz", L"/x"},
        {L"/x.d/y", L"", L"y", L"/x.d"},
        {L"a.b\\c", L"", L"c", L"a.b"},
        {L"/top", L"", L"top", L"/"},
        {L"name.log", L"log", L"name.log", L""},
        {L"/x/", L"", L"", L"/x"},
        {L"/", L"", L"", L"/"},
    };
    for (const Parts& p : parts) {
        EXPECT_EQ(GetExtension(p.path), p.ext) << p.path;
        EXPECT_EQ(GetFileNamePart(p.path), p.name) << p.path;
        EXPECT_EQ(RemoveFileName(p.path), p.folder) << p.path;
    }
    EXPECT_EQ(ToWideString("Stra\xC3\x9F"
                           "e"),
              L"Stra\u00DFe");
    std::wstring out;
    ToWideString("Stra\xDF"
                 "e",
                 out); // not UTF-8: the byte is read as Latin-1
    EXPECT_EQ(out, L"Stra\u00DFe");
    // Backslashes become slashes and the wide text is encoded as UTF-8, so ä takes two bytes.
    EXPECT_EQ(ToDiskPath(L"C:\\x\\\u00E4.log"), "C:/x/\xC3\xA4.log");
}

// A volume whose answers the test chooses; counts the questions.
class FakeDisk final : public tsl::DiskSpaceProvider {
public:
    // Gives back whatever answer the test set. The count is atomic because the question may come
    // from any thread.
    tsl::VolumeInfo Query(const fs::path&) override
    {
        ++calls;
        return answer;
    }
    tsl::VolumeInfo answer;
    std::atomic<int> calls{0};
};

TEST(WidePaths, NetworkRootAndFreeSpace)
{
    tsltest::TempDir dir("paths");
    const std::wstring local = dir.path().wstring();
    EXPECT_TRUE(PathExists(local));
    EXPECT_FALSE(PathExists(local + L"/missing"));
    EXPECT_FALSE(PathExists(L""));

    EXPECT_TRUE(IsNetworkPath(L"//server/share/x.log"));
    EXPECT_TRUE(IsNetworkPath(L"\\\\server\\share"));
    // The "\\?\" and "\\.\" prefixes are local forms, not server paths.
    EXPECT_FALSE(IsNetworkPath(L"\\\\?\\C:\\x"));
    EXPECT_FALSE(IsNetworkPath(L"\\\\.\\pipe\\x"));
    EXPECT_FALSE(IsNetworkPath(local));

    EXPECT_EQ(GetPathRoot(L"\\\\srv\\share\\x.log"), L"\\\\srv\\share");
    EXPECT_EQ(GetPathRoot(L"//srv/share"), L"//srv/share");
    // A server without a share has no root. A local path's root is its first folder ("/proc").
    EXPECT_EQ(GetPathRoot(L"//srv"), L"");
    EXPECT_EQ(GetPathRoot(L"/proc/self/status"), L"/proc");
    EXPECT_EQ(GetPathRoot(L"/"), L"/");

    EXPECT_GT(GetFreeSpace(local), 0);
    EXPECT_EQ(GetFreeSpace(local + L"/missing"), -1);

    FakeDisk disk;
    tsltest::SeamGuard scope(tsl::SetDiskSpaceProvider, &disk);
    struct Case {
        tsl::VolumeInfo answer;
        std::int64_t free;
        bool network;
    };
    // Error 0 gives the free bytes, ENOENT gives -1 and EIO gives -3. A network volume gives -2
    // whatever its free count, and for that one IsNetworkPath of a local path also turns true.
    const Case cases[] = {
        {{0, false, 12345}, 12345, false},
        {{ENOENT, false, 0}, -1, false},
        {{EIO, false, 0}, -3, false},
        {{0, true, 99}, -2, true},
    };
    for (const Case& c : cases) {
        disk.answer = c.answer;
        EXPECT_EQ(GetFreeSpace(local), c.free) << c.answer.error << c.answer.network;
        EXPECT_EQ(IsNetworkPath(local), c.network);
    }
    disk.calls = 0;
    // The server form is recognised from the text alone, so it gives -2 without asking the
    // provider.
    EXPECT_EQ(GetFreeSpace(L"\\\\server\\share\\logs"), -2);
    EXPECT_EQ(disk.calls, 0) << "a server path is not asked";
}

} // namespace
