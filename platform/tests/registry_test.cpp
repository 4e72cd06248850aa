/*
 * Tests a Windows-style registry API that keeps its hives in SQLite files: the machine hive in
 * registry.db under the test root, and the current user's hive in a private file of its own below
 * user-registry/<uid>. Each test goes through both the raw Reg* calls and the RegKey wrapper to
 * check name folding, sizes and error codes, enumeration order, deletion, access rights,
 * transactions, file modes and migration. Forked children open the files afresh as another program
 * would, so whatever crosses a fork shows what a second process sees. Threads, a lock held by
 * another connection, injected write faults and foreign or corrupt database files test the shared
 * connection and its error mapping.
 */
#include "platform/registry.h"

#include "platform/syscalls.h"
#include "testing/seam.h"
#include "testing/temp_root.h"

#include <sqlite3.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tsl;
namespace fs = std::filesystem;

namespace {

// Deep key path shared by several tests; its mixed case lets the folding test reach it again under
// a different spelling.
constexpr const char* kProxyKey = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters";

// Fixture for all TEST_F cases; each test gets its own root through the member below, so keys
// written by one test are not seen by the next.
class Registry : public ::testing::Test {
protected:
    // The machine database of a test is root.path()/registry.db and the user hive lives below
    // root.path()/user-registry/<uid>, as the path checks further down expect.
    tsltest::TempRoot root;

    // Creates a key and returns its handle (owned by the RegKey).
    RegKey Make(HKEY hive, const char* path, REGSAM access = KEY_ALL_ACCESS)
    {
        // EXPECT rather than ASSERT, because an ASSERT cannot return a value here: on failure the
        // test goes on with an unopened key, and the path is added to the message.
        RegKey k;
        EXPECT_EQ(k.Create(hive, path, access), ERROR_SUCCESS) << path;
        return k;
    }
};

// Runs `body` in a forked child and returns its exit code.
template <class F>
int InChild(F body)
{
    // The child runs the body and leaves through _exit, so the copy of the parent's test state and
    // static objects is never torn down or flushed twice.
    pid_t pid = fork();
    if (pid == 0) {
        int code = body();
        _exit(code);
    }
    // waitpid blocks until this one child ends, so anything the child wrote is finished before the
    // caller checks it.
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal reports 100 plus the signal number (SIGSEGV, 11, gives 111),
    // which no body here returns; the bodies use 0 to 8 and 90.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

} // namespace

TEST_F(Registry, KeysAreCaseInsensitiveAndKeepTheirCase)
{
    HKEY k = nullptr;
    DWORD disp = 0;
    // The first create must report a new key; the second, lowercase spelling below must report the
    // existing one, which proves both spellings resolve to one key.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kProxyKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    RegCloseKey(k);

    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\ZELVANT datentechnik\\TESSALINE\\tslproxy\\parameters", 0,
                             nullptr, 0, KEY_READ, nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);

    // Enumeration gives back the spelling used when the key was created, not the lowercase one
    // used to open it later; this fresh root holds just that one vendor key below SOFTWARE.
    RegKey sw;
    ASSERT_EQ(sw.Open(HKEY_LOCAL_MACHINE, "Software"), ERROR_SUCCESS);
    std::vector<std::string> names;
    ASSERT_EQ(sw.SubKeyNames(names), ERROR_SUCCESS);
    EXPECT_EQ(names, std::vector<std::string>{"Zelvant Datentechnik"});

    // Value names fold too; the first spelling stays.
    RegKey p = Make(HKEY_LOCAL_MACHINE, kProxyKey);
    // "PORT" overwrites the value first written as "Port": one value is listed, it keeps its first
    // name, and "port" reads the second write, 2.
    ASSERT_EQ(p.SetDword("Port", 1), ERROR_SUCCESS);
    ASSERT_EQ(p.SetDword("PORT", 2), ERROR_SUCCESS);
    std::vector<RegKey::Value> values;
    ASSERT_EQ(p.Values(values), ERROR_SUCCESS);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Port");
    EXPECT_EQ(p.DwordOr("port", 0), 2u);

    // Non-ASCII names fold as well.
    RegKey u = Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\Grüße");
    RegKey u2;
    // Folding maps Ü to ü but does not turn ß into SS, so GRÜSSE is a different name while GRÜßE
    // matches the key made as Grüße.
    EXPECT_EQ(u2.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\GRÜSSE"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(u2.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\GRÜßE"), ERROR_SUCCESS);
}

TEST_F(Registry, QueryReturnsSizesTheWindowsWay)
{
    RegKey k = Make(HKEY_LOCAL_MACHINE, kProxyKey);
    const char text[] = "hello";
    // sizeof text counts the terminating NUL, so six bytes are stored for the five letters.
    ASSERT_EQ(RegSetValueEx(k.Get(), "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // With no buffer the call only reports type and the size a buffer needs, here 6.
    EXPECT_EQ(RegQueryValueEx(k.Get(), "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);

    BYTE small[3] = {};
    size = sizeof small;
    // A buffer too small for the value gives ERROR_MORE_DATA and still sets size to the 6 bytes
    // needed, so a caller can allocate and ask again.
    EXPECT_EQ(RegQueryValueEx(k.Get(), "Text", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);

    BYTE buf[16] = {};
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueEx(k.Get(), "Text", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "hello");

    // A buffer without its size is a bad parameter; the type alone may be asked.
    EXPECT_EQ(RegQueryValueEx(k.Get(), "Text", nullptr, &type, buf, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(k.Get(), "Text", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);

    // Missing value, missing key, default value.
    size = sizeof buf;
    // size is reset first because the previous call overwrote it with the stored length.
    EXPECT_EQ(RegQueryValueEx(k.Get(), "Nope", nullptr, &type, buf, &size), ERROR_FILE_NOT_FOUND);
    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nope", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    // An empty name and a null name both address the key's default value, which the null-name
    // query below reads back.
    ASSERT_EQ(k.SetString("", "default"), ERROR_SUCCESS);
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueEx(k.Get(), nullptr, nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "default");

    // An empty value is a value.
    ASSERT_EQ(RegSetValueEx(k.Get(), "Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueEx(k.Get(), "Empty", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 0u);
}

TEST_F(Registry, TypedReadsTellMissingFromWrongType)
{
    RegKey k = Make(HKEY_LOCAL_MACHINE, kProxyKey);
    ASSERT_EQ(k.SetDword("Port", 0x1234), ERROR_SUCCESS);
    ASSERT_EQ(k.SetQword("Big", 0x0102030405060708ull), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("Name", "proxy"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("Path", "%TEMP%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
    ASSERT_EQ(k.SetMultiString("List", {"a", "bc"}), ERROR_SUCCESS);
    const BYTE bin[] = {0, 1, 0xFF};
    ASSERT_EQ(k.SetBinary("Blob", bin, sizeof bin), ERROR_SUCCESS);
    // Raw Set stores two bytes under the DWORD type without checking them; the table below shows
    // GetDword refusing such a short value.
    const BYTE shortDword[] = {1, 2};
    ASSERT_EQ(k.Set("Short", REG_DWORD, shortDword, sizeof shortDword), ERROR_SUCCESS);

    DWORD d = 0;
    std::uint64_t q = 0;
    std::string s;
    std::vector<std::string> list;
    std::vector<BYTE> blob;
    EXPECT_EQ(k.GetDword("Port", d), ERROR_SUCCESS);
    EXPECT_EQ(d, 0x1234u);
    EXPECT_EQ(k.GetQword("Big", q), ERROR_SUCCESS);
    EXPECT_EQ(q, 0x0102030405060708ull);
    EXPECT_EQ(k.GetString("Name", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "proxy");
    // GetString accepts REG_EXPAND_SZ and returns the text as stored, with %TEMP% not expanded.
    EXPECT_EQ(k.GetString("Path", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "%TEMP%\\x");
    EXPECT_EQ(k.GetMultiString("List", list), ERROR_SUCCESS);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "bc"}));
    EXPECT_EQ(k.GetBinary("Blob", blob), ERROR_SUCCESS);
    EXPECT_EQ(blob, std::vector<BYTE>(bin, bin + 3));

    // DWORD bytes are little-endian, as Windows stores them.
    DWORD type = 0, size = 4;
    // size 4 gives room for just the DWORD; 0x1234 is stored low byte first as 34 12 00 00.
    BYTE raw[4];
    ASSERT_EQ(RegQueryValueEx(k.Get(), "Port", nullptr, &type, raw, &size), ERROR_SUCCESS);
    EXPECT_EQ(raw[0], 0x34);
    EXPECT_EQ(raw[1], 0x12);

    // Each row gives the result expected from GetDword and from GetString: a missing value is
    // ERROR_FILE_NOT_FOUND for both, while any value of the wrong type or size is
    // ERROR_UNSUPPORTED_TYPE, so the two cases stay apart. The QWORD "Big" is not narrowed to a
    // DWORD.
    struct Case {
        const char* name;
        LONG dword;
        LONG string;
    } cases[] = {
        {"Missing", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {"Name", ERROR_UNSUPPORTED_TYPE, ERROR_SUCCESS},
        {"Big", ERROR_UNSUPPORTED_TYPE, ERROR_UNSUPPORTED_TYPE},
        {"Short", ERROR_UNSUPPORTED_TYPE, ERROR_UNSUPPORTED_TYPE},
        {"Blob", ERROR_UNSUPPORTED_TYPE, ERROR_UNSUPPORTED_TYPE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(k.GetDword(c.name, d), c.dword) << c.name;
        EXPECT_EQ(k.GetString(c.name, s), c.string) << c.name;
    }
    // The Or forms fall back both for a missing value and for one of the wrong type.
    EXPECT_EQ(k.DwordOr("Name", 77), 77u);
    EXPECT_EQ(k.StringOr("Port", "fallback"), "fallback");
}

TEST_F(Registry, Wow6432NodeIsTheSameKeyInBothHives)
{
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        // The same path with Wow6432Node is written in both hives with different numbers, 0 and 5,
        // so a read that crossed hives would show.
        RegKey w = Make(hive, "SOFTWARE\\Wow6432Node\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters");
        ASSERT_EQ(w.SetDword("BC-XOM-DeletesJobs", hive == HKEY_LOCAL_MACHINE ? 0 : 5), ERROR_SUCCESS);
    }
    RegKey m;
    // Opened without the node and with a view flag, the path still reaches the key written through
    // Wow6432Node; the 64-bit flag in HKEY_CURRENT_USER below does the same, so the flags do not
    // choose a separate view.
    ASSERT_EQ(m.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters",
                     KEY_READ | KEY_WOW64_32KEY),
              ERROR_SUCCESS);
    // got starts at 9 so a read that did not store anything would fail the check.
    DWORD got = 9;
    EXPECT_EQ(m.GetDword("BC-XOM-DeletesJobs", got), ERROR_SUCCESS);
    EXPECT_EQ(got, 0u);
    RegKey u;
    ASSERT_EQ(u.Open(HKEY_CURRENT_USER, "Software\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters",
                     KEY_READ | KEY_WOW64_64KEY),
              ERROR_SUCCESS);
    EXPECT_EQ(u.DwordOr("BC-XOM-DeletesJobs", 9), 5u);

    // Relative to SOFTWARE, and the node itself; it never shows in an enumeration.
    RegKey sw;
    // The node is also honoured relative to an open SOFTWARE handle and in lowercase.
    ASSERT_EQ(sw.Open(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_SUCCESS);
    RegKey rel;
    EXPECT_EQ(rel.Open(sw.Get(), "wow6432node\\Zelvant Datentechnik"), ERROR_SUCCESS);
    std::vector<std::string> names;
    // The listing of SOFTWARE holds only the vendor key, although Wow6432Node was created through
    // it.
    ASSERT_EQ(sw.SubKeyNames(names), ERROR_SUCCESS);
    EXPECT_EQ(names, std::vector<std::string>{"Zelvant Datentechnik"});
    // Only directly below SOFTWARE.
    RegKey other = Make(HKEY_LOCAL_MACHINE, "SYSTEM\\Wow6432Node");
    // Below SYSTEM, Wow6432Node is an ordinary key of its own and is listed.
    RegKey sys;
    ASSERT_EQ(sys.Open(HKEY_LOCAL_MACHINE, "SYSTEM"), ERROR_SUCCESS);
    ASSERT_EQ(sys.SubKeyNames(names), ERROR_SUCCESS);
    EXPECT_EQ(names, std::vector<std::string>{"Wow6432Node"});
}

TEST_F(Registry, HivesAreSeparate)
{
    RegKey m = Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\X");
    RegKey u = Make(HKEY_CURRENT_USER, "SOFTWARE\\X");
    // The same path in both hives holds separate values.
    ASSERT_EQ(m.SetString("Who", "machine"), ERROR_SUCCESS);
    ASSERT_EQ(u.SetString("Who", "user"), ERROR_SUCCESS);
    EXPECT_EQ(m.StringOr("Who", ""), "machine");
    EXPECT_EQ(u.StringOr("Who", ""), "user");
    // hklm wraps the predefined machine root; Release is called on it before it goes out of scope,
    // as in the migration test below.
    RegKey hklm(HKEY_LOCAL_MACHINE);
    std::vector<std::string> names;
    ASSERT_EQ(hklm.SubKeyNames(names), ERROR_SUCCESS);
    // The machine root lists only SOFTWARE: the user's SOFTWARE\X went into the user's own file
    // and adds nothing here.
    EXPECT_EQ(names, std::vector<std::string>{"SOFTWARE"});
    hklm.Release();
}

namespace {

// lstat reports a symlink's own mode rather than its target's; the mask keeps permission and
// special bits. A missing path gives 0, which matches none of the expected modes, so it fails the
// check.
mode_t ModeOf(const fs::path& p)
{
    struct stat sb {};
    return ::lstat(p.c_str(), &sb) == 0 ? sb.st_mode & 07777 : 0;
}

bool FileHolds(const fs::path& p, std::string_view text)
{
    // Searches the raw bytes of the file for the text; a missing file counts as not holding it.
    return fs::exists(p) && tsltest::ReadFile(p).find(text) != std::string::npos;
}

} // namespace

// The current user's hive is a file of its own that no other user may read; the machine's
// file holds nothing of it.
TEST_F(Registry, UserHiveIsAPrivateFileOfItsOwn)
{
    // Writing the machine hive first makes sure its file exists, so the checks below can show the
    // user's value is absent from it.
    Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\X").SetString("Who", "machine");
    ASSERT_EQ(Make(HKEY_CURRENT_USER, "SOFTWARE\\X").SetString("Password", "hkcu-only-4711"), ERROR_SUCCESS);
    // The hive lives at root/user-registry/<uid>/registry.db, and UserRegistryDatabasePath must
    // report that same path.
    const fs::path folder = root.path() / "user-registry" / std::to_string(getuid());
    const fs::path hive = folder / "registry.db";
    EXPECT_EQ(UserRegistryDatabasePath(), hive.string());
    EXPECT_EQ(ModeOf(folder), 0700u);
    // SQLite in WAL mode keeps -wal and -shm files beside the database; each of the three must be
    // readable by its owner only.
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(ModeOf(hive.string() + suffix), 0600u) << suffix;
    // The value may still sit in the WAL, not yet checkpointed into the database, so finding it in
    // either file counts.
    EXPECT_TRUE(FileHolds(hive.string() + "-wal", "hkcu-only-4711") || FileHolds(hive, "hkcu-only-4711"));
    // Neither the machine database nor its WAL may hold any copy of the user's value.
    for (const char* suffix : {"", "-wal"})
        EXPECT_FALSE(FileHolds(root.path() / (std::string("registry.db") + suffix), "hkcu-only-4711")) << suffix;

    // Only root can switch to another uid, so the cross-user part runs only when the test runs as
    // root.
    if (geteuid() == 0) {
        // Another user can neither read the file nor enter the folder.
        int code = InChild([&] {
            // 90 tells a failed setuid apart from a failed check.
            if (setuid(65534) != 0)
                return 90;
            if (::open(hive.c_str(), O_RDONLY) >= 0)
                return 1;
            // For the other uid, HKEY_CURRENT_USER is that user's own hive, which has no
            // SOFTWARE\X, so not found is the expected result, not the first user's key.
            RegKey u;
            return u.Open(HKEY_CURRENT_USER, "SOFTWARE\\X") == ERROR_FILE_NOT_FOUND ? 0 : 2;
        });
        EXPECT_EQ(code, 0);
    }
}

// The registry owns the modes of its files, whoever writes: the machine's database keeps the
// mode it has (the administrator's choice for who may read the settings), the user's hive is
// made private again when it was opened up. A child process writes both, so the files are
// opened afresh as a program opens them.
TEST_F(Registry, TheMachineFileKeepsItsModeTheUserHiveStaysPrivate)
{
    // Both writes make the files exist before their modes are changed.
    ASSERT_EQ(Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\X").SetString("Who", "machine"), ERROR_SUCCESS);
    ASSERT_EQ(Make(HKEY_CURRENT_USER, "SOFTWARE\\X").SetString("Who", "user"), ERROR_SUCCESS);
    const std::string machine = RegistryDatabasePath();
    const std::string hive = UserRegistryDatabasePath();
    const char* const suffixes[] = {"", "-wal", "-shm"};
    // Each round gives the machine files one of three modes and opens the hive up to 0644, then
    // lets a child write both; the machine files must keep the round's mode and the hive must be
    // back at 0600.
    for (const mode_t mode : {mode_t(0644), mode_t(0640), mode_t(0600)}) {
        SCOPED_TRACE(mode);
        for (const char* suffix : suffixes) {
            // Only the files present are changed; the hive is checked below for all three, so a
            // write must leave its -wal and -shm in place.
            if (fs::exists(machine + suffix)) {
                ASSERT_EQ(::chmod((machine + suffix).c_str(), mode), 0) << suffix;
            }
            if (fs::exists(hive + suffix)) {
                ASSERT_EQ(::chmod((hive + suffix).c_str(), 0644), 0) << suffix;
            }
        }
        // The text differs per round, so the read-back proves this round's child write landed.
        const std::string text = "written " + std::to_string(mode);
        const int code = InChild([&] {
            RegKey m, u;
            if (m.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\X") != ERROR_SUCCESS ||
                m.SetString("Who", text) != ERROR_SUCCESS)
                return 1;
            if (u.Create(HKEY_CURRENT_USER, "SOFTWARE\\X") != ERROR_SUCCESS ||
                u.SetString("Who", text) != ERROR_SUCCESS)
                return 2;
            return 0;
        });
        ASSERT_EQ(code, 0);
        for (const char* suffix : suffixes) {
            if (fs::exists(machine + suffix)) {
                EXPECT_EQ(ModeOf(machine + suffix), mode) << "machine" << suffix;
            }
            EXPECT_EQ(ModeOf(hive + suffix), 0600u) << "hive" << suffix;
        }
        // The parent opens both keys again after the child has exited and must read the child's
        // text.
        RegKey m, u;
        ASSERT_EQ(m.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\X"), ERROR_SUCCESS);
        ASSERT_EQ(u.Open(HKEY_CURRENT_USER, "SOFTWARE\\X"), ERROR_SUCCESS);
        EXPECT_EQ(m.StringOr("Who", ""), text);
        EXPECT_EQ(u.StringOr("Who", ""), text);
    }
}

// A folder of the hive that another user could open is made private first; the settings in
// the machine's file from before each user had a file of their own move into the user's file.
TEST_F(Registry, EarlierUserTreeMovesIntoTheHive)
{
    Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\X").SetString("Who", "machine");
    {
        sqlite3* db = nullptr;
        // Builds the older layout in the machine file by hand: HKEY_USERS\<uid>\Software with a
        // value Server. In the keys table a parent of 0 is the top level and fold holds the
        // uppercase name used to match; type 1 is REG_SZ.
        ASSERT_EQ(sqlite3_open(RegistryDatabasePath().c_str(), &db), SQLITE_OK);
        const std::string uid = std::to_string(getuid());
        const std::string sql =
            "INSERT INTO keys(parent, name, fold, mtime) VALUES(0, 'HKEY_USERS', 'HKEY_USERS', 1);"
            "INSERT INTO keys(parent, name, fold, mtime) SELECT id, '" +
            uid + "', '" + uid +
            "', 1 FROM keys WHERE parent=0 AND fold='HKEY_USERS';"
            "INSERT INTO keys(parent, name, fold, mtime) SELECT id, 'Software', 'SOFTWARE', 1 FROM keys WHERE fold='" +
            uid +
            "';"
            "INSERT INTO vals(key, name, fold, type, data) SELECT id, 'Server', 'SERVER', 1, CAST('central' AS BLOB) "
            "FROM keys WHERE fold='SOFTWARE' AND parent=(SELECT id FROM keys WHERE fold='" +
            uid + "');";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // The user's folder is made beforehand with group read and search bits, so the test can show
    // it is narrowed to 0700.
    const fs::path folder = root.path() / "user-registry" / std::to_string(getuid());
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    RegKey u;
    // The first open of the user's hive must find the old subtree and move it, so Server reads as
    // "central" from the user's file.
    ASSERT_EQ(u.Open(HKEY_CURRENT_USER, "Software"), ERROR_SUCCESS);
    EXPECT_EQ(u.StringOr("Server", ""), "central");
    EXPECT_EQ(ModeOf(folder), 0700u);
    // After the move the machine root lists only SOFTWARE; HKEY_USERS is gone from it.
    RegKey hklm(HKEY_LOCAL_MACHINE);
    std::vector<std::string> names;
    ASSERT_EQ(hklm.SubKeyNames(names), ERROR_SUCCESS);
    EXPECT_EQ(names, std::vector<std::string>{"SOFTWARE"});
    hklm.Release();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(RegistryDatabasePath().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Counts SERVER rows straight in the machine file through SQLite, not through the registry
    // API, to prove the value was moved rather than copied.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM vals WHERE fold='SERVER'", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 0); // gone from the machine's file
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(Registry, EnumerationOrderIsStable)
{
    RegKey k = Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\Order");
    // The handles of the new subkeys are dropped at once; only their existence matters here.
    for (const char* sub : {"beta", "Alpha", "gamma", "ALPHA2"})
        Make(k.Get(), sub);
    for (const char* v : {"z", "a", "m"})
        ASSERT_EQ(k.SetDword(v, 1), ERROR_SUCCESS);
    // Values are listed in the order they were first written, and rewriting "a" keeps its place.
    ASSERT_EQ(k.SetDword("a", 2), ERROR_SUCCESS); // rewriting keeps the place

    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[64];
        // The count goes in as the buffer's capacity in characters and comes out as the name's
        // length without the NUL, which the strlen check confirms.
        DWORD chars = sizeof name;
        LONG err = RegEnumKeyEx(k.Get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (err == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(err, ERROR_SUCCESS);
        EXPECT_EQ(chars, std::strlen(name));
        names.push_back(name);
    }
    // Subkeys come back sorted by folded name: ALPHA sorts before ALPHA2, both before beta and
    // gamma, whatever case each was written in.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));

    char tiny[3];
    // Three characters cannot hold "Alpha" and its NUL, so the first entry gives ERROR_MORE_DATA.
    DWORD chars = sizeof tiny;
    EXPECT_EQ(RegEnumKeyEx(k.Get(), 0, tiny, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    std::vector<std::string> values;
    for (DWORD i = 0;; ++i) {
        char name[64];
        DWORD nameChars = sizeof name, type = 0, size = 0;
        // With no data buffer but a size pointer, the call reports each value's type and its 4
        // bytes.
        LONG err = RegEnumValue(k.Get(), i, name, &nameChars, nullptr, &type, nullptr, &size);
        if (err == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(err, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(size, 4u);
        values.push_back(name);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"z", "a", "m"}));

    char vname[8];
    // A 2-byte data buffer for a 4-byte DWORD gives ERROR_MORE_DATA and sets size to the 4 needed.
    DWORD vchars = sizeof vname, size = 2;
    BYTE data[2];
    EXPECT_EQ(RegEnumValue(k.Get(), 0, vname, &vchars, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);

    // Expected: 4 subkeys, 6 as the length of the longest name "ALPHA2", 3 values, 1 as the
    // longest value name, 4 as the largest data; lengths leave out the NUL.
    DWORD subKeys = 0, maxSub = 0, nValues = 0, maxName = 0, maxData = 0;
    FILETIME ft;
    ASSERT_EQ(RegQueryInfoKey(k.Get(), nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &nValues, &maxName,
                              &maxData, nullptr, &ft),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 4u);
    EXPECT_EQ(maxSub, 6u);
    EXPECT_EQ(nValues, 3u);
    EXPECT_EQ(maxName, 1u);
    EXPECT_EQ(maxData, 4u);
    EXPECT_GT(FileTimeToU64(ft), 116444736000000000ull); // after 1970
}

TEST_F(Registry, DeleteRules)
{
    RegKey k = Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\Grandchild");
    RegKey del;
    ASSERT_EQ(del.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del", KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword("v", 1), ERROR_SUCCESS);

    // RegDeleteKey only removes a key with no subkeys; Child still holds Grandchild, so it is
    // refused.
    EXPECT_EQ(RegDeleteKey(del.Get(), "Child"), ERROR_ACCESS_DENIED); // has a subkey
    EXPECT_EQ(RegDeleteKey(del.Get(), "Child\\Grandchild"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(del.Get(), "Child\\Grandchild"), ERROR_FILE_NOT_FOUND);
    // The open handle of a deleted key reports so.
    EXPECT_EQ(k.DwordOr("v", 42), 42u);
    // k still names the deleted Grandchild: typed reads, writes and creating below it report
    // ERROR_KEY_DELETED, and DwordOr above falls back to its default.
    DWORD d;
    EXPECT_EQ(k.GetDword("v", d), ERROR_KEY_DELETED);
    EXPECT_EQ(k.SetDword("v", 2), ERROR_KEY_DELETED);
    RegKey orphan;
    EXPECT_EQ(orphan.Create(k.Get(), "Sub"), ERROR_KEY_DELETED);

    // A tree goes at once, values included; a recreated key is empty.
    Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\A\\B");
    // Child still exists, since only Grandchild was deleted; RegDeleteTree then removes Child with
    // A, B and the value s, so A made again has no values.
    RegKey a = Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\A");
    ASSERT_EQ(a.SetString("s", "x"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(del.Get(), "Child"), ERROR_SUCCESS);
    RegKey again = Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Child\\A");
    std::vector<RegKey::Value> values;
    ASSERT_EQ(again.Values(values), ERROR_SUCCESS);
    EXPECT_TRUE(values.empty());

    // A null name empties the key and keeps it.
    ASSERT_EQ(del.SetDword("top", 1), ERROR_SUCCESS);
    // With a null subkey name, the key's subkeys and values are removed while the key stays and
    // can still be opened.
    EXPECT_EQ(RegDeleteTree(del.Get(), nullptr), ERROR_SUCCESS);
    std::vector<std::string> names;
    ASSERT_EQ(del.SubKeyNames(names), ERROR_SUCCESS);
    EXPECT_TRUE(names.empty());
    ASSERT_EQ(del.Values(values), ERROR_SUCCESS);
    EXPECT_TRUE(values.empty());
    RegKey still;
    EXPECT_EQ(still.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del"), ERROR_SUCCESS);

    // Values, and the roots of the hives.
    EXPECT_EQ(del.DeleteValue("nope"), ERROR_FILE_NOT_FOUND);
    // DeleteValue folds the name like every other lookup: "V" deletes "v", and a second delete
    // finds nothing.
    ASSERT_EQ(del.SetDword("v", 1), ERROR_SUCCESS);
    EXPECT_EQ(del.DeleteValue("V"), ERROR_SUCCESS);
    EXPECT_EQ(del.DeleteValue("v"), ERROR_FILE_NOT_FOUND);
    // An empty path names the hive root itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nope"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, HandlesAndPaths)
{
    HKEY k = nullptr;
    // A leading backslash and an empty component between two backslashes are bad paths; a trailing
    // backslash is accepted.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "\\SOFTWARE", 0, KEY_READ, &k), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "A\\\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "A\\B\\", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    // Once closed, the same handle value is rejected by close and by queries alike, as is a null
    // handle.
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE); // closed twice
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(k, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueEx(nullptr, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    // Closing a predefined root handle is accepted.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(Registry, AccessRightsOfAHandle)
{
    Make(HKEY_LOCAL_MACHINE, kProxyKey).SetDword("Port", 1);
    RegKey reader;
    // A KEY_READ handle refuses to set or delete values and to create subkeys below it.
    ASSERT_EQ(reader.Open(HKEY_LOCAL_MACHINE, kProxyKey, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(reader.SetDword("Port", 2), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reader.DeleteValue("Port"), ERROR_ACCESS_DENIED);
    RegKey sub;
    EXPECT_EQ(sub.Create(reader.Get(), "New"), ERROR_ACCESS_DENIED);
    // Create on a key that exists only opens it, so KEY_READ is enough there.
    EXPECT_EQ(sub.Create(HKEY_LOCAL_MACHINE, kProxyKey, KEY_READ), ERROR_SUCCESS); // exists: just opened

    RegKey writer;
    // A handle with only KEY_SET_VALUE may write but not read; the reader opened earlier sees its
    // write through its own handle.
    ASSERT_EQ(writer.Open(HKEY_LOCAL_MACHINE, kProxyKey, KEY_SET_VALUE), ERROR_SUCCESS);
    EXPECT_EQ(writer.SetDword("Port", 3), ERROR_SUCCESS);
    DWORD d;
    EXPECT_EQ(writer.GetDword("Port", d), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reader.DwordOr("Port", 0), 3u);
}

TEST_F(Registry, WideFormsConvertNamesAndStrings)
{
    HKEY k = nullptr;
    // The wide forms take wchar_t names and store them as UTF-8.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wide\\Größe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS);
    const wchar_t text[] = L"Grüße";
    ASSERT_EQ(RegSetValueExW(k, L"Gruß", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
    // The narrow form sees UTF-8.
    char buf[32];
    // Read through the narrow form, "Grüße" is UTF-8: G, r, e one byte each, ü and ß two each,
    // plus NUL, giving 8 bytes.
    DWORD type = 0, size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(k, "Gruß", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);
    EXPECT_STREQ(buf, "Grüße");
    // The wide form sees wchar_t, sizes in bytes.
    size = 0;
    // The wide size is in bytes: sizeof text, six wchar_t including the NUL. The name GRUß also
    // shows that folding applies to wide names.
    ASSERT_EQ(RegQueryValueExW(k, L"GRUß", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof text);
    wchar_t wbuf[16];
    size = sizeof wbuf;
    ASSERT_EQ(RegQueryValueExW(k, L"Gruß", nullptr, &type, reinterpret_cast<BYTE*>(wbuf), &size), ERROR_SUCCESS);
    EXPECT_STREQ(wbuf, text);
    wchar_t name[16];
    // For names the wide forms count in wchar_t, so 16 is the capacity of name.
    DWORD chars = 16;
    ASSERT_EQ(RegEnumValueW(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"Gruß");
    RegCloseKey(k);
    HKEY parent = nullptr;
    // A lowercase wide path opens the parent, whose one subkey reads back in its stored spelling.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\wide", 0, KEY_READ, &parent), ERROR_SUCCESS);
    chars = 16;
    ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"Größe");
    RegCloseKey(parent);
}

TEST_F(Registry, TransactionAppliesAllOrNothing)
{
    RegKey k = Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tx");
    {
        // While tx is begun, writes of this thread through any key join it, including the key made
        // by Make.
        RegTransaction tx;
        ASSERT_EQ(tx.Begin(), ERROR_SUCCESS);
        ASSERT_EQ(k.SetDword("a", 1), ERROR_SUCCESS);
        Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tx\\Sub");
        // a failed call inside leaves the rest of the transaction alone
        EXPECT_EQ(RegDeleteKey(k.Get(), "Missing"), ERROR_FILE_NOT_FOUND);
    } // rolled back
    // Leaving the scope without Commit dropped both the value and the new subkey.
    RegKey sub;
    EXPECT_EQ(sub.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tx\\Sub"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k.DwordOr("a", 0), 0u);

    RegTransaction tx;
    ASSERT_EQ(tx.Begin(), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword("a", 1), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword("b", 2), ERROR_SUCCESS);
    ASSERT_EQ(tx.Commit(), ERROR_SUCCESS);
    // The sum of 3 proves both committed values were kept.
    EXPECT_EQ(k.DwordOr("a", 0) + k.DwordOr("b", 0), 3u);
}

// The database's own file calls go through the call table. A transaction of three values with
// each write of its commit failing once: the commit gives the failure and nothing of it stays,
// an interrupted or short write is gone through and all of it stays; never some of the values.
TEST_F(Registry, CommitUnderEachFaultOfItsWrites)
{
    using sys::Call;
    using sys::Fault;
    RegKey k = Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tx");
    int round = 0;
    // Each call writes three 3000-character values in one transaction, with a letter chosen from
    // the call count (round 2 writes "ccc…"), so every successful round changes all three.
    const auto writeAll = [&k, &round]() -> LONG {
        ++round;
        RegTransaction tx;
        if (LONG rc = tx.Begin())
            return rc;
        for (const char* name : {"a", "b", "c"})
            if (LONG rc = k.SetString(name, std::string(3000, static_cast<char>('a' + round % 26))))
                return rc;
        return tx.Commit();
    };
    // Joins the first letter of each value, or '-' for a missing one; after round 2 it gives
    // "ccc".
    const auto values = [&k] {
        std::string all;
        for (const char* name : {"a", "b", "c"}) {
            std::string v;
            k.GetString(name, v);
            all += v.empty() ? '-' : v[0];
        }
        return all;
    };
    ASSERT_EQ(writeAll(), ERROR_SUCCESS);

    // How many writes one commit makes.
    int writes = 0;
    {
        // A fault that skips 2^20 writes never fires, but counts how many writes on registry.db a
        // commit makes.
        sys::FaultGuard count(Fault::Error(Call::Write, EIO).Skip(1 << 20).On("registry.db"));
        ASSERT_EQ(writeAll(), ERROR_SUCCESS);
        writes = count.Seen();
    }
    // Fewer than 2 counted writes would mean the cases below never touch the commit.
    ASSERT_GE(writes, 2) << "the commit's writes do not go through the call table";

    struct Case {
        Fault fault;
        LONG expected;
    };
    std::vector<Case> cases;
    // Each write position gets five faults: EIO must give ERROR_CANTWRITE, ENOSPC ERROR_DISK_FULL,
    // EINTR and a short write must be gone through to success, and a short write followed by
    // ENOSPC must give ERROR_DISK_FULL.
    for (int skip = 0; skip < writes; ++skip) {
        cases.push_back({Fault::Error(Call::Write, EIO).Skip(skip), ERROR_CANTWRITE});
        cases.push_back({Fault::Error(Call::Write, ENOSPC).Skip(skip), ERROR_DISK_FULL});
        cases.push_back({Fault::Error(Call::Write, EINTR).Skip(skip), ERROR_SUCCESS});
        cases.push_back({Fault::ShortWrite(Call::Write).Skip(skip), ERROR_SUCCESS});
        cases.push_back({Fault::ShortWrite(Call::Write).ThenFail(ENOSPC).Skip(skip), ERROR_DISK_FULL});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(sys::FaultName(c.fault) + " skip " + std::to_string(c.fault.skip));
        // The values before the round are kept so a failed commit can be checked to leave every
        // one of them unchanged.
        const std::string before = values();
        LONG rc = ERROR_SUCCESS;
        {
            sys::FaultGuard guard(c.fault.On("registry.db"));
            rc = writeAll();
            // Fired must be 1, so each case hits its chosen write exactly once.
            EXPECT_EQ(guard.Fired(), 1);
        }
        EXPECT_EQ(rc, c.expected);
        // round was already raised by writeAll, so this is the letter of the failed or kept round.
        const std::string now(3, static_cast<char>('a' + round % 26));
        EXPECT_EQ(values(), rc == ERROR_SUCCESS ? now : before);
        // The next write goes through.
        ASSERT_EQ(writeAll(), ERROR_SUCCESS);
        // The recovery call raised round again, so the expected letter moves on once more.
        EXPECT_EQ(values(), std::string(3, static_cast<char>('a' + round % 26)));
    }
}

// A statement that fails in the middle of a transaction may make SQLite roll the whole
// transaction back itself. The writes after it must not be committed one by one then.
TEST_F(Registry, WritesAfterTheDatabaseDroppedTheTransactionFail)
{
    using sys::Call;
    using sys::Fault;
    RegKey k = Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tx");
    ASSERT_EQ(k.SetDword("old", 1), ERROR_SUCCESS);
    // "first" is written inside the transaction; "old" lies outside it and must survive any
    // outcome.
    RegTransaction tx;
    ASSERT_EQ(tx.Begin(), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword("first", 1), ERROR_SUCCESS);
    // More than the page cache holds: its pages are written out during the statement.
    const std::string big(16 << 20, 'x');
    {
        // Always makes every write to registry.db fail while the 16 MiB value is stored (16 << 20
        // is 16777216 bytes), forcing ENOSPC in the middle of the statement.
        sys::FaultGuard full(Fault::Error(Call::Write, ENOSPC).Always().On("registry.db"));
        EXPECT_EQ(k.SetBinary("big", big.data(), big.size()), ERROR_DISK_FULL);
        EXPECT_GE(full.Fired(), 1);
    }
    // After the failed statement both outcomes are accepted, as long as "first" and "after" stay
    // together.
    const LONG after = k.SetDword("after", 2);
    const LONG commit = tx.Commit();
    // Either the transaction went on (and holds "first" and "after") or it is gone as a whole.
    if (after == ERROR_SUCCESS && commit == ERROR_SUCCESS) {
        EXPECT_EQ(k.DwordOr("first", 0), 1u);
        EXPECT_EQ(k.DwordOr("after", 0), 2u);
    } else {
        EXPECT_NE(commit, ERROR_SUCCESS);
        EXPECT_EQ(k.DwordOr("first", 0), 0u);
        EXPECT_EQ(k.DwordOr("after", 0), 0u);
    }
    EXPECT_EQ(k.DwordOr("old", 0), 1u);
    std::vector<BYTE> none;
    // The value that failed is never stored.
    EXPECT_EQ(k.GetBinary("big", none), ERROR_FILE_NOT_FOUND);
    // A write after the transaction ends must succeed, so the connection is not left inside a
    // dropped transaction.
    EXPECT_EQ(k.SetDword("later", 3), ERROR_SUCCESS);
    EXPECT_EQ(k.DwordOr("later", 0), 3u);
}

TEST_F(Registry, TransactionCoversBothHives)
{
    RegKey m = Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tx");
    RegKey u = Make(HKEY_CURRENT_USER, "SOFTWARE\\Tx");
    // The first round rolls back and must leave neither hive changed; the second commits and must
    // keep both values.
    for (bool commit : {false, true}) {
        RegTransaction tx;
        ASSERT_EQ(tx.Begin(), ERROR_SUCCESS);
        ASSERT_EQ(m.SetDword("m", 1), ERROR_SUCCESS);
        ASSERT_EQ(u.SetDword("u", 2), ERROR_SUCCESS);
        if (commit)
            ASSERT_EQ(tx.Commit(), ERROR_SUCCESS);
        else
            tx.Rollback();
        EXPECT_EQ(m.DwordOr("m", 0), commit ? 1u : 0u);
        EXPECT_EQ(u.DwordOr("u", 0), commit ? 2u : 0u);
    }
}

TEST_F(Registry, FollowsTheMachineRoot)
{
    // The value is written under the fixture's root before a second root takes over.
    Make(HKEY_LOCAL_MACHINE, kProxyKey).SetString("Where", "first");
    {
        // While other lives, the machine database is other.path()/registry.db: the first root's
        // key is not found there, and writing creates that file.
        tsltest::TempRoot other;
        RegKey k;
        EXPECT_EQ(k.Open(HKEY_LOCAL_MACHINE, kProxyKey), ERROR_FILE_NOT_FOUND);
        Make(HKEY_LOCAL_MACHINE, kProxyKey).SetString("Where", "second");
        EXPECT_TRUE(fs::exists(other.path() / "registry.db"));
    }
    // Once other is gone, lookups are back on the fixture's root and find the first value.
    RegKey k;
    ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, kProxyKey), ERROR_SUCCESS);
    EXPECT_EQ(k.StringOr("Where", ""), "first");
    EXPECT_EQ(RegistryDatabasePath(), (root.path() / "registry.db").string());
}

TEST_F(Registry, ConcurrentWritersInTwoProcessesLoseNothing)
{
    // Both children go on writing through this handle, opened before the fork.
    RegKey shared = Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared"); // inherited by the children
    constexpr int kPerChild = 150;
    pid_t pids[2];
    // Each child writes 150 values named c<child>_<i> into Shared and the same name into K0 to K9
    // chosen by i % 10; exit codes 1 and 2 tell which write failed.
    for (int c = 0; c < 2; ++c) {
        pids[c] = fork();
        if (pids[c] == 0) {
            for (int i = 0; i < kPerChild; ++i) {
                std::string name = "c" + std::to_string(c) + "_" + std::to_string(i);
                if (LONG err = shared.SetDword(name, static_cast<DWORD>(i))) {
                    fprintf(stderr, "child %d: write %d failed with %d\n", c, i, err);
                    _exit(1);
                }
                RegKey sub;
                if (sub.Create(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Shared\\K" + std::to_string(i % 10)).c_str()) != 0 ||
                    sub.SetDword(name, 1) != ERROR_SUCCESS)
                    _exit(2);
            }
            _exit(0);
        }
    }
    // Every child must have exited normally with 0 before the counts are checked.
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::vector<RegKey::Value> values;
    ASSERT_EQ(shared.Values(values), ERROR_SUCCESS);
    // 2 × 150 = 300 distinct values: no write of either process may be lost.
    EXPECT_EQ(values.size(), 2u * kPerChild);
    std::vector<std::string> names;
    ASSERT_EQ(shared.SubKeyNames(names), ERROR_SUCCESS);
    EXPECT_EQ(names.size(), 10u);
    RegKey k0;
    ASSERT_EQ(k0.Open(shared.Get(), "K0"), ERROR_SUCCESS);
    ASSERT_EQ(k0.Values(values), ERROR_SUCCESS);
    // K0 gets the i with i % 10 == 0 from each child, 15 apiece, so 30 = 2 × 150 / 10.
    EXPECT_EQ(values.size(), 2u * kPerChild / 10);
}

TEST_F(Registry, SeesWhatAnotherProcessWrites)
{
    RegKey missing;
    // No user hive exists yet, so the open fails; afterwards the parent must find the file the
    // child creates.
    ASSERT_EQ(missing.Open(HKEY_CURRENT_USER, "Software\\X"), ERROR_FILE_NOT_FOUND); // no user hive yet
    RegKey m = Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\X");
    ASSERT_EQ(m.SetDword("v", 1), ERROR_SUCCESS);
    // The child creates the user hive and overwrites the machine value through a new handle; exit
    // codes 1 and 2 tell which hive failed.
    int code = InChild([] {
        RegKey u, k;
        if (u.Create(HKEY_CURRENT_USER, "Software\\X") || u.SetDword("v", 2))
            return 1;
        if (k.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\X", KEY_ALL_ACCESS) || k.SetDword("v", 3))
            return 2;
        return 0;
    });
    ASSERT_EQ(code, 0);
    // The parent's handle, opened before the fork, reads the child's 3, and a new open of
    // HKEY_CURRENT_USER finds the child's 2.
    EXPECT_EQ(m.DwordOr("v", 0), 3u);
    RegKey u;
    ASSERT_EQ(u.Open(HKEY_CURRENT_USER, "Software\\X"), ERROR_SUCCESS);
    EXPECT_EQ(u.DwordOr("v", 0), 2u);
}

TEST_F(Registry, ReadsFollowEveryCommitOfAnotherProcess)
{
    RegKey k = Make(HKEY_LOCAL_MACHINE, kProxyKey);
    ASSERT_EQ(k.SetDword("Port", 0), ERROR_SUCCESS);
    for (DWORD i = 1; i <= 20; ++i) {
        // Each round first reads the present value and looks up a missing one in the parent, then
        // a child writes the next number; a value or a miss kept from before the child's commit
        // would fail the next round.
        ASSERT_EQ(k.DwordOr("Port", 999), i - 1); // read (and keep) the present value
        DWORD d = 0;
        EXPECT_EQ(k.GetDword("Missing", d), ERROR_FILE_NOT_FOUND);
        // In the last round the child also adds "Missing", so a miss the parent looked up earlier
        // must not stick.
        int code = InChild([i] {
            RegKey w;
            if (w.Open(HKEY_LOCAL_MACHINE, kProxyKey, KEY_ALL_ACCESS) || w.SetDword("Port", i))
                return 1;
            if (i == 20 && w.SetDword("Missing", 5))
                return 2;
            return 0;
        });
        ASSERT_EQ(code, 0);
    }
    EXPECT_EQ(k.DwordOr("Port", 999), 20u);
    EXPECT_EQ(k.DwordOr("Missing", 0), 5u);
    // Inside a transaction a read sees this thread's own writes.
    RegTransaction tx;
    // Inside the transaction the thread reads its own uncommitted 21; after rollback it reads the
    // committed 20 again.
    ASSERT_EQ(tx.Begin(), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword("Port", 21), ERROR_SUCCESS);
    EXPECT_EQ(k.DwordOr("Port", 999), 21u);
    tx.Rollback();
    EXPECT_EQ(k.DwordOr("Port", 999), 20u);
}

TEST_F(Registry, KeyLookupsFollowAnotherProcess)
{
    Make(HKEY_LOCAL_MACHINE, "SOFTWARE");
    // A generic lambda that forwards to InChild, used to pass the child bodies below.
    auto inChild = [](auto body) { return InChild(body); };
    for (int round = 0; round < 3; ++round) {
        RegKey k;
        EXPECT_EQ(k.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\A\\B"), ERROR_FILE_NOT_FOUND);
        // The child returns 1 if either the create or the write fails, and 0 otherwise.
        ASSERT_EQ(inChild([round] {
                      RegKey c;
                      return c.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\A\\B") || c.SetDword("round", round) ? 1 : 0;
                  }),
                  0);
        ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\A\\B"), ERROR_SUCCESS);
        EXPECT_EQ(k.DwordOr("round", 99), DWORD(round));
        // A child deletes the tree the parent has open; the parent's handle must then report
        // ERROR_KEY_DELETED, and the next round starts from a missing key again.
        ASSERT_EQ(inChild([] { return RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\A") ? 1 : 0; }), 0);
        DWORD d = 0;
        EXPECT_EQ(k.GetDword("round", d), ERROR_KEY_DELETED);
    }
}

TEST_F(Registry, ThreadsShareOneConnection)
{
    RegKey k = Make(HKEY_LOCAL_MACHINE, "SOFTWARE\\Threads");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Four threads each open their own handle on the shared key and write and read back 100 names
    // of their own.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                RegKey own;
                if (own.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Threads") != 0 ||
                    own.SetDword("t" + std::to_string(t) + "_" + std::to_string(i), i) != 0 ||
                    own.DwordOr("t" + std::to_string(t) + "_" + std::to_string(i), 9999) != DWORD(i))
                    ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    // Every write and read-back across the threads must have succeeded.
    EXPECT_EQ(failures.load(), 0);
    std::vector<RegKey::Value> values;
    ASSERT_EQ(k.Values(values), ERROR_SUCCESS);
    // 4 × 100 = 400 values, one per thread and index.
    EXPECT_EQ(values.size(), 400u);
}

TEST_F(Registry, LockedDatabaseGivesAnErrorAfterTheTimeout)
{
    RegKey k = Make(HKEY_LOCAL_MACHINE, kProxyKey);
    ASSERT_EQ(k.SetDword("Port", 1), ERROR_SUCCESS);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(RegistryDatabasePath().c_str(), &other), SQLITE_OK);
    // A second connection holds an exclusive lock, so every writer must wait for it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The wait is cut to 50 ms through SetRegistryBusyTimeout for the guard's scope, so the
    // blocked write fails quickly.
    tsltest::SeamGuard busyWait(SetRegistryBusyTimeout, std::chrono::milliseconds(50));
    // A write that cannot get the lock in time gives ERROR_BUSY, and the value stays 1.
    EXPECT_EQ(k.SetDword("Port", 2), ERROR_BUSY);
    EXPECT_EQ(k.DwordOr("Port", 0), 1u); // readers go on
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Once the other connection rolls back and closes, the same write goes through.
    EXPECT_EQ(k.SetDword("Port", 2), ERROR_SUCCESS);
    EXPECT_EQ(k.DwordOr("Port", 0), 2u);
}

TEST_F(Registry, CorruptDatabaseIsReportedAndLeftAlone)
{
    // 8192 bytes that are no SQLite database at all stand in the place of the machine file.
    std::string garbage(8192, 'x');
    garbage.replace(0, 20, "not a registry file!");
    fs::path file = root.path() / "registry.db";
    tsltest::WriteFile(file, garbage);
    HKEY k = nullptr;
    // Opening, creating and setting all report ERROR_BADDB, and the file's bytes must stay exactly
    // as written.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &k), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(RegSetValueEx(HKEY_LOCAL_MACHINE, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>("abcd"), 4),
              ERROR_BADDB);
    EXPECT_EQ(tsltest::ReadFile(file), garbage);

    // A valid SQLite database of someone else is not taken over either.
    fs::remove(file);
    // A real SQLite file with only a table of its own must give ERROR_BADDB too.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE notes(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_BADDB);
}

TEST_F(Registry, WritesNeedAWritableDatabase)
{
    {
        // The value is written while the files are still writable; the reader below must see 7.
        RegKey k = Make(HKEY_LOCAL_MACHINE, kProxyKey);
        ASSERT_EQ(k.SetDword("Port", 7), ERROR_SUCCESS);
    }
    // Let the connection go, so the reader meets the files as a writer leaves them.
    {
        // Opening a key under another root makes the process give up its connection to the first
        // file.
        tsltest::TempRoot elsewhere;
        RegKey k;
        k.Open(HKEY_LOCAL_MACHINE, "SOFTWARE");
    }
    // The root gets mode 0755 so another user can enter it; as non-root the database itself is
    // made read-only for all.
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    // Running as root, the child switches to uid 65534 instead, since root could write the file
    // regardless of its mode.
    if (geteuid() != 0)
        fs::permissions(root.path() / "registry.db",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Root may write anything: the reader runs as nobody.
    int code = InChild([] {
        // Each failed step returns its own code from 1 to 8, and 90 means setuid failed.
        if (geteuid() == 0 && setuid(65534) != 0)
            return 90;
        RegKey k;
        if (k.Open(HKEY_LOCAL_MACHINE, kProxyKey) != ERROR_SUCCESS)
            return 1;
        if (k.DwordOr("Port", 0) != 7)
            return 2;
        RegKey w;
        // With a read-only database, any open asking for write rights and every change, including
        // deleting the whole SOFTWARE tree, gives ERROR_ACCESS_DENIED.
        if (w.Open(HKEY_LOCAL_MACHINE, kProxyKey, KEY_WRITE) != ERROR_ACCESS_DENIED)
            return 3;
        if (w.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\New") != ERROR_ACCESS_DENIED)
            return 4;
        if (RegSetValueEx(HKEY_LOCAL_MACHINE, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>("abcd"), 4) !=
            ERROR_ACCESS_DENIED)
            return 5;
        if (RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE") != ERROR_ACCESS_DENIED)
            return 6;
        // HKCU of this user has a file of its own, which the machine's read-only file does
        // not govern: it reads as empty, and it is writable where the user may make its
        // folder (not so for nobody in root's machine root).
        RegKey u;
        if (u.Open(HKEY_CURRENT_USER, "SOFTWARE") != ERROR_FILE_NOT_FOUND)
            return 7;
        // A user running the test may make its hive folder below the root, so the create succeeds;
        // uid 65534 may not write into root's root, so it is refused.
        const DWORD made = u.Create(HKEY_CURRENT_USER, "SOFTWARE\\X");
        if (made != (getuid() == 65534 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS))
            return 8;
        return 0;
    });
    EXPECT_EQ(code, 0);
    // The parent reads 7 after the child, so none of the refused changes touched the file.
    RegKey k;
    ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, kProxyKey), ERROR_SUCCESS);
    EXPECT_EQ(k.DwordOr("Port", 0), 7u);
}

TEST_F(Registry, MissingRootReadsAsEmpty)
{
    tsltest::TempDir dir;
    fs::path blocked = dir.path() / "file";
    // A regular file takes the place of a directory, so the root below it can never be created.
    tsltest::WriteFile(blocked, "x"); // the root cannot be made below a file
    // TSL_ROOT now points below that file: reads find nothing and report not found, while a create
    // cannot make its file and reports access denied.
    setenv("TSL_ROOT", (blocked / "root").c_str(), 1);
    RegKey k;
    EXPECT_EQ(k.Open(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k.Create(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_ACCESS_DENIED);
    // Pointing TSL_ROOT back at the fixture's root makes the same create succeed.
    setenv("TSL_ROOT", root.path().c_str(), 1);
    EXPECT_EQ(k.Create(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_SUCCESS);
}

TEST(RegistryMultiString, BuildAndSplit)
{
    // Each string is stored with its own NUL and the list ends with one more: {"a", "bc"} becomes
    // a\0bc\0\0, six bytes.
    std::vector<BYTE> bytes = MakeMultiString({"a", "bc"});
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("a\0bc\0\0", 6));
    EXPECT_EQ(SplitMultiString(bytes.data(), bytes.size()), (std::vector<std::string>{"a", "bc"}));
    // A last string without its NUL still counts as a string.
    const char unterminated[] = {'x', 0, 'y'};
    EXPECT_EQ(SplitMultiString(reinterpret_cast<const BYTE*>(unterminated), 3), (std::vector<std::string>{"x", "y"}));
    // A null pointer yields no strings, whatever size is given.
    EXPECT_TRUE(SplitMultiString(nullptr, 5).empty());
    // An empty list encodes as a single NUL byte.
    EXPECT_EQ(MakeMultiString({}), std::vector<BYTE>{0});
}
