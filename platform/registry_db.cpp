#include "platform/registry_db.h"

#include "platform/fd.h"
#include "platform/filetime.h"
#include "platform/machine.h"
#include "platform/syscalls.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tsl::reg {

std::atomic<int> g_busyMs{5000};
std::atomic<unsigned> g_forkGeneration{0};

namespace {

constexpr int kSchemaVersion = 1;

// Upper-case folding that does not depend on the process locale: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic, which covers the names the programs use.
char32_t FoldChar(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return c - 32;
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper)
            return (c % 2 == 0) ? c - 1 : c;
        return (c % 2 == 1) ? c - 1 : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
        return c - 32;
    if (c >= 0x430 && c <= 0x44F)
        return c - 32;
    if (c >= 0x450 && c <= 0x45F)
        return c - 80;
    return c;
}

const char* const kSql[kStmtCount] = {
    "SELECT id FROM keys WHERE parent=?1 AND fold=?2",
    "INSERT INTO keys(parent, name, fold, mtime) VALUES(?1, ?2, ?3, ?4)",
    "SELECT parent, mtime FROM keys WHERE id=?1",
    "UPDATE keys SET mtime=?2 WHERE id=?1",
    "SELECT type, data FROM vals WHERE key=?1 AND fold=?2",
    "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data",
    "DELETE FROM vals WHERE key=?1 AND fold=?2",
    "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1",
    "DELETE FROM vals WHERE key=?1",
    "DELETE FROM keys WHERE id=?1",
    "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id) "
    "DELETE FROM vals WHERE key IN t",
    "WITH RECURSIVE t(id) AS (SELECT id FROM keys WHERE parent=?1 UNION ALL "
    "SELECT k.id FROM keys k JOIN t ON k.parent=t.id) DELETE FROM keys WHERE id IN t",
    "SELECT name, mtime FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY rowid LIMIT 1 OFFSET ?2",
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent=?1",
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0) "
    "FROM vals WHERE key=?1",
    "BEGIN",
    "COMMIT",
};

const char* const kSchema = "CREATE TABLE keys("
                            " id INTEGER PRIMARY KEY,"
                            " parent INTEGER NOT NULL," // 0 for the roots of the hives
                            " name TEXT NOT NULL,"      // as created
                            " fold TEXT NOT NULL,"      // upper case, for lookups and the enumeration order
                            " mtime INTEGER NOT NULL,"  // last write, 100 ns since 1601
                            " UNIQUE(parent, fold));"
                            "CREATE TABLE vals("
                            " key INTEGER NOT NULL,"
                            " name TEXT NOT NULL,"
                            " fold TEXT NOT NULL,"
                            " type INTEGER NOT NULL,"
                            " data BLOB NOT NULL,"
                            " UNIQUE(key, fold));"
                            "CREATE INDEX vals_by_key ON vals(key);";

} // namespace

std::string Fold(std::string_view name)
{
    bool ascii = true;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return AsciiUpper(name);
    std::wstring wide = NarrowToWide(name);
    for (wchar_t& c : wide)
        c = static_cast<wchar_t>(FoldChar(static_cast<char32_t>(c)));
    return WideToNarrow(wide);
}

// Splits a subkey path into its names. One trailing backslash is allowed; a leading one or

LONG SplitPath(std::string_view path, std::vector<std::string_view>& names)
{
    names.clear();
    if (path.empty())
        return ERROR_SUCCESS;
    if (path.back() == '\\')
        path.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find('\\', start);
        std::string_view name =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (name.empty())
            return ERROR_BAD_PATHNAME;
        names.push_back(name);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

i64 NowFileTime()
{
    return static_cast<i64>(FileTimeNow());
}

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK;
}

void ReportBadDatabase(const std::string& file, const char* why)
{
    static std::mutex m;
    static std::set<std::string>* reported = new std::set<std::string>;
    std::lock_guard<std::mutex> lock(m);
    if (reported->insert(file).second)
        std::fprintf(stderr, "registry: %s is not a usable registry database (%s); the file is left unchanged\n",
                     file.c_str(), why);
}

sqlite3_stmt* Db::Prepare(Stmt s)
{
    if (!stmts[s])
        sqlite3_prepare_v3(conn, kSql[s], -1, SQLITE_PREPARE_PERSISTENT, &stmts[s], nullptr);
    return stmts[s];
}

int Exec(Db& db, const char* sql)
{
    return sqlite3_exec(db.conn, sql, nullptr, nullptr, nullptr);
}

LONG FindRoot(Db& db, i64 parent, std::string_view name, bool create, i64& id)
{
    std::string fold = Fold(name);
    auto find = [&](bool& found) -> LONG {
        Run r(db, kFindChild);
        r.Bind(1, parent).Bind(2, fold);
        int rc = r.Step();
        found = rc == SQLITE_ROW;
        if (found)
            id = r.Int(0);
        return found || rc == SQLITE_DONE ? ERROR_SUCCESS : db.Error(rc, false);
    };
    bool found = false;
    if (LONG err = find(found))
        return err;
    if (found)
        return ERROR_SUCCESS;
    id = kNoKey;
    if (!create)
        return ERROR_SUCCESS;
    WriteTx tx(db);
    if (LONG err = tx.Begin())
        return err;
    // Another process may have made it while this one waited for the lock.
    if (LONG err = find(found))
        return tx.Fail(err);
    if (!found) {
        Run r(db, kInsertKey);
        r.Bind(1, parent).Bind(2, name).Bind(3, fold).Bind(4, NowFileTime());
        int rc = r.Step();
        if (rc != SQLITE_DONE)
            return tx.Fail(db.Error(rc, true));
        id = sqlite3_last_insert_rowid(db.conn);
    }
    return tx.Commit();
}

// Reads or creates the tables. A file that is not a registry is never written to.
namespace {

LONG PrepareSchema(Db& db)
{
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db.conn,
                                "SELECT (SELECT count(*) FROM sqlite_master),"
                                " (SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','vals')),"
                                " (SELECT user_version FROM pragma_user_version)",
                                -1, &st, nullptr);
    if (rc != SQLITE_OK)
        return db.Error(rc, false);
    rc = sqlite3_step(st);
    i64 all = sqlite3_column_int64(st, 0), ours = sqlite3_column_int64(st, 1), version = sqlite3_column_int64(st, 2);
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW)
        return db.Error(rc, false);
    if (all == 0 && !db.readOnly) {
        WriteTx tx(db);
        if (LONG err = tx.Begin())
            return err;
        // Another process may have made the tables while we waited for the lock.
        sqlite3_prepare_v2(db.conn, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
        rc = st ? sqlite3_step(st) : SQLITE_ERROR;
        all = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        if (all == 0) {
            rc = Exec(db, kSchema);
            if (rc == SQLITE_OK)
                rc = Exec(db, "PRAGMA user_version=1");
            if (rc != SQLITE_OK)
                return tx.Fail(db.Error(rc, true));
        } else if (all < 0) {
            return tx.Fail(ERROR_CANTREAD);
        }
        if (LONG err = tx.Commit())
            return err;
        // Read again what is there now: ours, or what another process made meanwhile.
        return PrepareSchema(db);
    }
    if (all == 0) {
        // An empty file that we may not write: an empty registry.
        return ERROR_SUCCESS;
    }
    if (ours != 2) {
        ReportBadDatabase(db.file, "it holds other tables");
        return ERROR_BADDB;
    }
    if (version > kSchemaVersion) {
        ReportBadDatabase(db.file, "it was made by a newer version");
        return ERROR_BADDB;
    }
    if (db.userHive)
        return FindRoot(db, 0, kCurrentUserRootName, !db.readOnly, db.userRoot);
    return FindRoot(db, 0, kMachineRootName, !db.readOnly, db.machineRoot);
}

bool InWalMode(Db& db)
{
    sqlite3_stmt* st = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(db.conn, "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* mode = sqlite3_column_text(st, 0);
        wal = mode && std::strcmp(reinterpret_cast<const char*>(mode), "wal") == 0;
    }
    sqlite3_finalize(st);
    return wal;
}

} // namespace

std::string UserHiveFolder(const std::string& rootDir, uid_t uid)
{
    return rootDir + "/user-registry/" + std::to_string(uid);
}

std::string UserHiveFile(const std::string& rootDir, uid_t uid)
{
    return UserHiveFolder(rootDir, uid) + "/registry.db";
}

namespace {

// Reports a user hive that is not private once per folder; the hive then reads as empty.
void ReportUnsafeHive(const std::string& folder, const char* why)
{
    static std::mutex m;
    static std::set<std::string>* reported = new std::set<std::string>;
    std::lock_guard<std::mutex> lock(m);
    if (reported->insert(folder).second)
        std::fprintf(stderr, "registry: %s is not used for the user's settings (%s)\n", folder.c_str(), why);
}

// The folder of a user's hive: "user-registry" below the machine root (sticky and open to
// every user, like /tmp, so that each user can make their own folder), then the user's own
// folder, mode 0700. A folder that another user owns, or that others may enter, is refused.
bool PrepareUserFolder(const std::string& file)
{
    const std::string folder = file.substr(0, file.rfind('/'));
    const std::string users = folder.substr(0, folder.rfind('/'));
    struct stat sb;
    if (::lstat(users.c_str(), &sb) != 0) {
        EnsureMachineRoot();
        if (::mkdir(users.c_str(), 0755) == 0)
            ::chmod(users.c_str(), 01777);
    }
    if (::lstat(folder.c_str(), &sb) != 0 && errno == ENOENT)
        ::mkdir(folder.c_str(), 0700);
    if (::lstat(folder.c_str(), &sb) != 0)
        return false;
    if (!S_ISDIR(sb.st_mode) || sb.st_uid != ::geteuid()) {
        ReportUnsafeHive(folder, "it is not a folder of this user");
        return false;
    }
    if ((sb.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        ReportUnsafeHive(folder, "other users may open it");
        return false;
    }
    return true;
}

// Makes the file of a user's hive private before SQLite opens it: SQLite gives its -wal and
// -shm files the mode of the database file.
void MakePrivateFile(const std::string& file)
{
    {
        const UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd)
            return;
        struct stat sb;
        if (::fstat(fd.fd(), &sb) == 0 && sb.st_uid == ::geteuid() && (sb.st_mode & 077) != 0)
            ::fchmod(fd.fd(), 0600);
    }
    struct stat sb;
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string side = file + suffix;
        if (::lstat(side.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_uid == ::geteuid() &&
            (sb.st_mode & 077) != 0)
            ::chmod(side.c_str(), 0600);
    }
}

} // namespace

LONG CopyTree(Db& from, i64 fromId, Db& to, i64 toId)
{
    struct Statement {
        sqlite3_stmt* st = nullptr;
        ~Statement() { sqlite3_finalize(st); }
    };
    Statement vals, keys;
    if (sqlite3_prepare_v2(from.conn, "SELECT name, fold, type, data FROM vals WHERE key=?1 ORDER BY rowid", -1,
                           &vals.st, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(from.conn, "SELECT id, name, fold, mtime FROM keys WHERE parent=?1", -1, &keys.st,
                           nullptr) != SQLITE_OK)
        return from.Error(sqlite3_errcode(from.conn), false);
    sqlite3_bind_int64(vals.st, 1, fromId);
    int rc;
    while ((rc = sqlite3_step(vals.st)) == SQLITE_ROW) {
        Run r(to, kUpsertValue);
        const void* data = sqlite3_column_blob(vals.st, 3);
        r.Bind(1, toId)
            .Bind(2, std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(vals.st, 0))))
            .Bind(3, std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(vals.st, 1))))
            .Bind(4, sqlite3_column_int64(vals.st, 2))
            .BindBlob(5, data, static_cast<std::size_t>(sqlite3_column_bytes(vals.st, 3)));
        if (int wrc = r.Step(); wrc != SQLITE_DONE)
            return to.Error(wrc, true);
    }
    if (rc != SQLITE_DONE)
        return from.Error(rc, false);
    sqlite3_bind_int64(keys.st, 1, fromId);
    while ((rc = sqlite3_step(keys.st)) == SQLITE_ROW) {
        const i64 child = sqlite3_column_int64(keys.st, 0);
        i64 copy = kNoKey;
        {
            Run r(to, kInsertKey);
            r.Bind(1, toId)
                .Bind(2, std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(keys.st, 1))))
                .Bind(3, std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(keys.st, 2))))
                .Bind(4, sqlite3_column_int64(keys.st, 3));
            if (int wrc = r.Step(); wrc != SQLITE_DONE)
                return to.Error(wrc, true);
            copy = sqlite3_last_insert_rowid(to.conn);
        }
        if (LONG err = CopyTree(from, child, to, copy))
            return err;
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : from.Error(rc, false);
}

namespace {

// SQLite makes its file calls itself. Its opens, writes and unlinks go through the platform's
// call table as every other file call does, so that a test can make the registry's writes
// fail as a full or failing volume would.
int TableOpen(const char* path, int flags, int mode)
{
    return sys::Open(path, flags, static_cast<mode_t>(mode));
}

ssize_t TableWrite(int fd, const void* data, std::size_t size)
{
    return sys::Write(fd, data, size);
}

ssize_t TablePwrite(int fd, const void* data, std::size_t size, off_t offset)
{
    return sys::Pwrite(fd, data, size, offset);
}

int TableUnlink(const char* path)
{
    return sys::Unlink(path);
}

// Once, before the first database is opened: SQLite's calls may not be changed while a
// connection uses them.
void RouteSqliteFileCalls()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall || !vfs->xGetSystemCall)
            return;
        const std::pair<const char*, sqlite3_syscall_ptr> calls[] = {
            {"open", reinterpret_cast<sqlite3_syscall_ptr>(&TableOpen)},
            {"write", reinterpret_cast<sqlite3_syscall_ptr>(&TableWrite)},
            {"pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&TablePwrite)},
            {"pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&TablePwrite)},
            {"unlink", reinterpret_cast<sqlite3_syscall_ptr>(&TableUnlink)},
        };
        // Only the calls this build of SQLite makes.
        for (const auto& [name, call] : calls)
            if (vfs->xGetSystemCall(vfs, name))
                vfs->xSetSystemCall(vfs, name, call);
    });
}

} // namespace

LONG OpenDb(const std::string& key, const std::string& file, bool userHive, std::shared_ptr<Db>& out, bool& keep)
{
    RouteSqliteFileCalls();
    auto db = std::make_shared<Db>();
    db->key = key;
    db->file = file;
    db->userHive = userHive;
    keep = true;

    struct stat sb;
    bool exists = ::stat(db->file.c_str(), &sb) == 0;
    bool usable = true;
    if (userHive) {
        // Never a file in a folder that is not the user's own: the hive reads as empty.
        usable = PrepareUserFolder(db->file);
        if (usable)
            MakePrivateFile(db->file);
    } else if (!exists) {
        EnsureMachineRoot();
    }
    db->created = !exists;
    int rc = usable ? sqlite3_open_v2(db->file.c_str(), &db->conn,
                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
                    : SQLITE_CANTOPEN;
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db->conn);
        db->conn = nullptr;
        if (exists && usable)
            return ::access(db->file.c_str(), R_OK) != 0 ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
        rc = sqlite3_open_v2(":memory:", &db->conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            return ERROR_OUTOFMEMORY;
        keep = false;
    }
    sqlite3_extended_result_codes(db->conn, 1);
    sqlite3_busy_timeout(db->conn, g_busyMs.load());
    if (keep) {
        db->readOnly = sqlite3_db_readonly(db->conn, "main") == 1;
        if (!db->readOnly) {
            // Keep the -wal and -shm files when the last connection closes: a reader that
            // may not write the folder can only read a WAL database while they exist.
            int on = 1;
            sqlite3_file_control(db->conn, "main", SQLITE_FCNTL_PERSIST_WAL, &on);
            int jr = Exec(*db, "PRAGMA journal_mode=WAL");
            if ((jr & 0xFF) == SQLITE_NOTADB || (jr & 0xFF) == SQLITE_CORRUPT)
                return db->Error(jr, false);
            Exec(*db, "PRAGMA synchronous=NORMAL");
        }
    } else {
        if (Exec(*db, kSchema) != SQLITE_OK)
            return ERROR_OUTOFMEMORY;
        db->readOnly = true;
    }
    if (LONG err = PrepareSchema(*db))
        return err;
    if (keep && InWalMode(*db))
        db->watch.Open(db->file + "-shm");
    out = std::move(db);
    return ERROR_SUCCESS;
}

} // namespace tsl::reg
