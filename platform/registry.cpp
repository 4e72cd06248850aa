#include "platform/registry.h"

#include "platform/filetime.h"
#include "platform/machine.h"
#include "platform/text.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace tsl {
namespace {

using i64 = std::int64_t;

constexpr int kSchemaVersion = 1;
constexpr i64 kNoKey = -1; // a hive root that does not exist yet (read-only database)
constexpr const char* kMachineRootName = "HKEY_LOCAL_MACHINE";
constexpr const char* kUsersRootName = "HKEY_USERS";

std::atomic<int> g_busyMs{5000};
// Bumped in a forked child: a connection inherited over fork must never be used again.
std::atomic<unsigned> g_forkGeneration{0};

// ---------------------------------------------------------------- names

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
// an empty name inside is a bad path.
LONG SplitPath(std::string_view path, std::vector<std::string_view>& parts)
{
    parts.clear();
    if (path.empty())
        return ERROR_SUCCESS;
    if (path.back() == '\\')
        path.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find('\\', start);
        std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        parts.push_back(part);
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

bool WantsWrite(REGSAM access)
{
    return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER)) != 0;
}

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK;
}

// ---------------------------------------------------------------- database

enum Stmt {
    kFindChild,
    kInsertKey,
    kKeyParent,
    kTouchKey,
    kGetValue,
    kUpsertValue,
    kDeleteValue,
    kHasChildren,
    kDeleteKeyValues,
    kDeleteKeyRow,
    kDeleteTreeValues,
    kDeleteTreeKeys,
    kEnumKey,
    kEnumValue,
    kInfoKeys,
    kInfoValues,
    kBeginRead,
    kEndRead,
    kStmtCount
};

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

const char* const kSchema =
    "CREATE TABLE keys("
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

// Reports a database that is not a registry once per file, so that an operator sees why
// every setting reads as missing; the file itself is never touched.
void ReportBadDatabase(const std::string& file, const char* why)
{
    static std::mutex m;
    static std::set<std::string>* reported = new std::set<std::string>;
    std::lock_guard<std::mutex> lock(m);
    if (reported->insert(file).second)
        std::fprintf(stderr, "registry: %s is not a usable registry database (%s); the file is left unchanged\n",
                     file.c_str(), why);
}

// Watches the WAL-index header that SQLite keeps at the start of the "-shm" file: two copies
// of 48 bytes that every commit of any process rewrites (copy 2 first, then copy 1). While
// both read the same as before, nothing was committed since; a torn read (copies differ)
// tells nothing. Lets reads be served from memory without taking SQLite's read lock.
class ChangeWatch {
public:
    using Token = std::array<std::uint32_t, 12>;

    ~ChangeWatch() { Close(); }

    void Open(const std::string& shmFile)
    {
        Close();
        fd_ = ::open(shmFile.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat sb;
        if (fd_ < 0 || ::fstat(fd_, &sb) != 0 || sb.st_size < off_t(kMapped)) {
            Close();
            return;
        }
        void* p = ::mmap(nullptr, kMapped, PROT_READ, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) {
            Close();
            return;
        }
        map_ = static_cast<const std::uint32_t*>(p);
    }

    void Close()
    {
        if (map_)
            ::munmap(const_cast<std::uint32_t*>(map_), kMapped);
        if (fd_ >= 0)
            ::close(fd_);
        map_ = nullptr;
        fd_ = -1;
    }

    // False when there is nothing to watch or a commit is being written.
    bool Read(Token& token) const
    {
        if (!map_)
            return false;
        Token second;
        for (std::size_t i = 0; i < token.size(); ++i)
            token[i] = __atomic_load_n(&map_[i], __ATOMIC_RELAXED);
        std::atomic_thread_fence(std::memory_order_acquire);
        for (std::size_t i = 0; i < second.size(); ++i)
            second[i] = __atomic_load_n(&map_[12 + i], __ATOMIC_RELAXED);
        bool initialised = (token[3] & 0xFF) != 0; // isInit, the first byte after iChange
        return initialised && token == second;
    }

private:
    static constexpr std::size_t kMapped = 96; // both copies
    int fd_ = -1;
    const std::uint32_t* map_ = nullptr;
};

struct CacheKey {
    i64 key;
    std::string fold;
    bool operator==(const CacheKey& o) const { return key == o.key && fold == o.fold; }
};

struct CacheKeyHash {
    std::size_t operator()(const CacheKey& k) const { return std::hash<std::string>()(k.fold) ^ std::size_t(k.key); }
};

struct CachedValue {
    LONG result = ERROR_SUCCESS; // ERROR_SUCCESS or ERROR_FILE_NOT_FOUND
    DWORD type = REG_NONE;
    std::string data;
};

class Db {
public:
    std::string key;  // the machine root it belongs to
    std::string file;
    sqlite3* conn = nullptr;
    bool readOnly = false;
    unsigned generation = g_forkGeneration.load();
    i64 machineRoot = kNoKey;
    i64 usersRoot = kNoKey;
    uid_t userUid = static_cast<uid_t>(-1);
    i64 userRoot = kNoKey;
    int txDepth = 0; // nesting of open write transactions
    sqlite3_stmt* stmts[kStmtCount] = {};
    // Values read since the last commit of any process.
    ChangeWatch watch;
    ChangeWatch::Token cacheToken{};
    bool cacheValid = false;
    std::unordered_map<CacheKey, CachedValue, CacheKeyHash> cache;
    std::unordered_map<CacheKey, i64, CacheKeyHash> children; // kNoKey: no such subkey

    Db() = default;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db() { Close(); }

    void Close()
    {
        for (sqlite3_stmt*& s : stmts) {
            sqlite3_finalize(s);
            s = nullptr;
        }
        if (conn)
            sqlite3_close_v2(conn);
        conn = nullptr;
        watch.Close();
        cache.clear();
        children.clear();
        cacheValid = false;
    }

    // Whether what this process remembers still holds; it is dropped at the first commit of
    // any process. Called before the database is read, so a commit in between shows at the
    // next call. Never inside a write transaction, whose own changes are not committed yet.
    bool CacheFresh()
    {
        ChangeWatch::Token token;
        if (txDepth > 0 || !watch.Read(token))
            return false;
        if (!cacheValid || token != cacheToken) {
            cache.clear();
            children.clear();
            cacheToken = token;
            cacheValid = true;
        }
        return true;
    }

    template <class Map, class V>
    static void Remember(Map& map, CacheKey&& key, V&& value)
    {
        if (map.size() >= 4096)
            map.clear();
        map.emplace(std::move(key), std::forward<V>(value));
    }

    sqlite3_stmt* Prepare(Stmt s)
    {
        if (!stmts[s])
            sqlite3_prepare_v3(conn, kSql[s], -1, SQLITE_PREPARE_PERSISTENT, &stmts[s], nullptr);
        return stmts[s];
    }

    // The Windows number for a failed SQLite call.
    LONG Error(int rc, bool writing)
    {
        switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return ERROR_BUSY;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            ReportBadDatabase(file, sqlite3_errstr(rc));
            return ERROR_BADDB;
        case SQLITE_FULL: return ERROR_DISK_FULL;
        case SQLITE_NOMEM: return ERROR_OUTOFMEMORY;
        case SQLITE_TOOBIG: return ERROR_INVALID_PARAMETER;
        case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
        default: return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
        }
    }
};

// One statement run: binds, steps and resets on scope exit, so a cached statement is
// always ready for the next use.
class Run {
public:
    Run(Db& db, Stmt s) : db_(db), st_(db.Prepare(s)) {}
    ~Run()
    {
        if (st_) {
            sqlite3_reset(st_);
            sqlite3_clear_bindings(st_);
        }
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Run& Bind(int i, i64 v)
    {
        if (st_)
            sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    Run& Bind(int i, std::string_view text)
    {
        if (st_)
            sqlite3_bind_text(st_, i, text.data() ? text.data() : "", static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Run& BindBlob(int i, const void* data, std::size_t size)
    {
        // A null pointer would bind NULL; an empty value is an empty blob. The caller's
        // data outlives the run.
        if (st_)
            sqlite3_bind_blob64(st_, i, size ? data : "", size, SQLITE_STATIC);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step()
    {
        if (!st_)
            return sqlite3_errcode(db_.conn) == SQLITE_OK ? SQLITE_ERROR : sqlite3_errcode(db_.conn);
        return sqlite3_step(st_);
    }
    i64 Int(int col) const { return sqlite3_column_int64(st_, col); }
    std::string Text(int col) const
    {
        const void* p = sqlite3_column_blob(st_, col);
        int n = sqlite3_column_bytes(st_, col);
        return p ? std::string(static_cast<const char*>(p), n) : std::string();
    }

private:
    Db& db_;
    sqlite3_stmt* st_;
};

int Exec(Db& db, const char* sql)
{
    return sqlite3_exec(db.conn, sql, nullptr, nullptr, nullptr);
}

// Several lookups under one read snapshot: every read transaction of a WAL database takes
// and drops a lock, which costs more than the lookup itself.
class ReadTx {
public:
    explicit ReadTx(Db& db) : db_(db)
    {
        if (sqlite3_get_autocommit(db.conn)) {
            Run r(db, kBeginRead);
            active_ = r.Step() == SQLITE_DONE;
        }
    }
    ~ReadTx()
    {
        if (active_) {
            Run r(db_, kEndRead);
            r.Step();
        }
    }
    ReadTx(const ReadTx&) = delete;
    ReadTx& operator=(const ReadTx&) = delete;

private:
    Db& db_;
    bool active_ = false;
};

// A write: BEGIN IMMEDIATE takes the write lock at once, so the busy timeout covers the
// whole wait for another writer; inside a RegTransaction it is a savepoint.
class WriteTx {
public:
    explicit WriteTx(Db& db) : db_(db) {}
    ~WriteTx()
    {
        if (begun_ && !done_)
            Abort();
    }
    WriteTx(const WriteTx&) = delete;
    WriteTx& operator=(const WriteTx&) = delete;

    LONG Begin()
    {
        if (db_.readOnly)
            return ERROR_ACCESS_DENIED;
        nested_ = db_.txDepth > 0;
        int rc = Exec(db_, nested_ ? "SAVEPOINT w" : "BEGIN IMMEDIATE");
        if (rc != SQLITE_OK)
            return db_.Error(rc, true);
        begun_ = true;
        ++db_.txDepth;
        return ERROR_SUCCESS;
    }
    LONG Commit()
    {
        int rc = Exec(db_, nested_ ? "RELEASE w" : "COMMIT");
        if (rc != SQLITE_OK) {
            LONG err = db_.Error(rc, true);
            Abort();
            return err;
        }
        done_ = true;
        --db_.txDepth;
        return ERROR_SUCCESS;
    }
    // Ends the transaction with the error given (after undoing it).
    LONG Fail(LONG err)
    {
        Abort();
        return err;
    }

private:
    void Abort()
    {
        if (done_)
            return;
        Exec(db_, nested_ ? "ROLLBACK TO w; RELEASE w" : "ROLLBACK");
        done_ = true;
        --db_.txDepth;
    }
    Db& db_;
    bool begun_ = false;
    bool done_ = false;
    bool nested_ = false;
};

// Looks up (and with `create` makes) a root row.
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
    if (LONG err = FindRoot(db, 0, kMachineRootName, !db.readOnly, db.machineRoot))
        return err;
    return FindRoot(db, 0, kUsersRootName, !db.readOnly, db.usersRoot);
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

// Opens the database of a machine root. A missing file that cannot be made opens as an
// empty read-only registry in memory, and is not kept, so it is looked for again.
LONG OpenDb(const std::string& key, const std::string& rootDir, std::shared_ptr<Db>& out, bool& keep)
{
    auto db = std::make_shared<Db>();
    db->key = key;
    db->file = rootDir + "/registry.db";
    keep = true;

    struct stat sb;
    bool exists = ::stat(db->file.c_str(), &sb) == 0;
    if (!exists)
        EnsureMachineRoot();
    int rc = sqlite3_open_v2(db->file.c_str(), &db->conn,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db->conn);
        db->conn = nullptr;
        if (exists)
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

// ---------------------------------------------------------------- handles

struct KeyObj {
    std::shared_ptr<Db> db;
    i64 id = kNoKey;
    int depth = 0;          // names below the hive's root
    bool isSoftware = false; // the SOFTWARE key right below a root
    bool machine = true;
    REGSAM access = 0;
};

struct State {
    std::recursive_mutex mutex;
    std::shared_ptr<Db> current;
    std::unordered_map<std::uintptr_t, KeyObj> handles;
    std::uintptr_t next = 0x10000;
    unsigned forkSeen = 0;
};

// Never destroyed: threads that outlive main may still read a setting.
State& Global()
{
    static State* s = new State;
    return *s;
}

void AfterFork()
{
    g_forkGeneration.fetch_add(1);
}

std::string RootKey()
{
    if (const char* env = std::getenv("TSL_ROOT"); env && *env)
        return env;
    return MachineRoot().string();
}

// In a forked child: SQLite shares its file and lock state between the connections to one
// file within a process, so the connections inherited from the parent are closed (this
// process holds none of their locks) before this process opens its own.
void CloseInherited(State& s)
{
    unsigned generation = g_forkGeneration.load();
    if (s.current && s.current->generation != generation) {
        s.current->Close();
        s.current.reset();
    }
    for (auto& [h, obj] : s.handles)
        if (obj.db->generation != generation)
            obj.db->Close();
}

// The database of the present machine root, opened once and reopened only when the root
// changes (or after fork).
LONG CurrentDb(std::shared_ptr<Db>& out)
{
    static std::once_flag atfork;
    std::call_once(atfork, [] { pthread_atfork(nullptr, nullptr, AfterFork); });
    State& s = Global();
    if (s.forkSeen != g_forkGeneration.load()) {
        CloseInherited(s);
        s.forkSeen = g_forkGeneration.load();
    }
    const char* env = std::getenv("TSL_ROOT");
    if (s.current && s.current->generation == g_forkGeneration.load()) {
        if (env && *env ? s.current->key == env : s.current->key == RootKey()) {
            out = s.current;
            return ERROR_SUCCESS;
        }
    }
    if (s.current && s.current->txDepth > 0)
        return ERROR_BUSY; // a transaction is open on the old root
    s.current.reset();
    std::string key = RootKey();
    bool keep = false;
    std::shared_ptr<Db> db;
    if (LONG err = OpenDb(key, MachineRoot().string(), db, keep))
        return err;
    if (keep)
        s.current = db;
    out = std::move(db);
    return ERROR_SUCCESS;
}

bool IsPredefined(HKEY key)
{
    return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER;
}

// The key a handle stands for. Roots that do not exist yet are made when `forWrite`.
LONG Resolve(HKEY key, KeyObj& out, bool forWrite)
{
    if (IsPredefined(key)) {
        out = KeyObj{};
        if (LONG err = CurrentDb(out.db))
            return err;
        Db& db = *out.db;
        out.access = KEY_ALL_ACCESS;
        out.machine = key == HKEY_LOCAL_MACHINE;
        // A root that is missing is looked for again: another process may make it.
        bool create = forWrite && !db.readOnly;
        if (out.machine) {
            if (db.machineRoot == kNoKey)
                if (LONG err = FindRoot(db, 0, kMachineRootName, create, db.machineRoot))
                    return err;
            out.id = db.machineRoot;
            return ERROR_SUCCESS;
        }
        uid_t uid = getuid();
        if (db.userUid != uid) {
            db.userUid = uid;
            db.userRoot = kNoKey;
        }
        if (db.userRoot == kNoKey) {
            if (db.usersRoot == kNoKey)
                if (LONG err = FindRoot(db, 0, kUsersRootName, create, db.usersRoot))
                    return err;
            if (db.usersRoot != kNoKey)
                if (LONG err = FindRoot(db, db.usersRoot, std::to_string(uid), create, db.userRoot))
                    return err;
        }
        out.id = db.userRoot;
        return ERROR_SUCCESS;
    }
    State& s = Global();
    auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == s.handles.end())
        return ERROR_INVALID_HANDLE;
    KeyObj& obj = it->second;
    if (obj.db->generation != g_forkGeneration.load()) {
        // A handle inherited over fork: the same file, through this process's own connection.
        std::shared_ptr<Db> fresh;
        if (LONG err = CurrentDb(fresh))
            return err;
        if (fresh->key != obj.db->key)
            return ERROR_INVALID_HANDLE;
        obj.db = fresh;
    }
    out = obj;
    return ERROR_SUCCESS;
}

// Resolve, for a call that needs the handle opened with `access`.
LONG ResolveFor(HKEY key, REGSAM access, bool forWrite, KeyObj& out)
{
    if (LONG err = Resolve(key, out, forWrite))
        return err;
    return (out.access & access) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

HKEY NewHandle(const KeyObj& obj)
{
    State& s = Global();
    std::uintptr_t h = s.next;
    s.next += 8;
    s.handles.emplace(h, obj);
    return reinterpret_cast<HKEY>(h);
}

// Whether the key row exists (false for a root that does not exist yet).
LONG KeyExists(Db& db, i64 id, bool& exists, i64* parent = nullptr, i64* mtime = nullptr)
{
    exists = false;
    if (id == kNoKey)
        return ERROR_SUCCESS;
    Run r(db, kKeyParent);
    r.Bind(1, id);
    int rc = r.Step();
    if (rc == SQLITE_ROW) {
        exists = true;
        if (parent)
            *parent = r.Int(0);
        if (mtime)
            *mtime = r.Int(1);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : db.Error(rc, false);
}

// Starts a write on a key that must still exist (a handle may outlive its key).
LONG BeginOnLiveKey(WriteTx& tx, Db& db, i64 id)
{
    if (LONG e = tx.Begin())
        return e;
    bool exists = false;
    if (LONG e = KeyExists(db, id, exists))
        return tx.Fail(e);
    if (!exists)
        return tx.Fail(id == kNoKey ? ERROR_ACCESS_DENIED : ERROR_KEY_DELETED);
    return ERROR_SUCCESS;
}

// The result for a lookup below `obj` that found nothing: the key itself may be gone.
LONG MissResult(Db& db, const KeyObj& obj, LONG missing)
{
    if (obj.id == kNoKey)
        return missing;
    bool exists = false;
    if (LONG err = KeyExists(db, obj.id, exists))
        return err;
    return exists ? missing : ERROR_KEY_DELETED;
}

LONG Touch(Db& db, i64 id)
{
    Run r(db, kTouchKey);
    r.Bind(1, id).Bind(2, NowFileTime());
    int rc = r.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : db.Error(rc, true);
}

// Walks a relative path from `obj` to the key it names. With `create`, missing keys are
// made (inside the caller's write transaction). SOFTWARE\Wow6432Node is SOFTWARE.
LONG Walk(Db& db, KeyObj& obj, std::string_view path, bool create, bool* created)
{
    std::vector<std::string_view> parts;
    if (LONG err = SplitPath(path, parts))
        return err;
    bool cacheable = !create && db.CacheFresh();
    for (std::string_view part : parts) {
        std::string fold = Fold(part);
        if (obj.isSoftware && fold == "WOW6432NODE") {
            obj.isSoftware = false;
            continue;
        }
        i64 child = kNoKey;
        if (obj.id != kNoKey) {
            CacheKey ck{obj.id, fold};
            auto known = cacheable ? db.children.find(ck) : db.children.end();
            if (known != db.children.end()) {
                child = known->second;
            } else {
                Run r(db, kFindChild);
                r.Bind(1, obj.id).Bind(2, fold);
                int rc = r.Step();
                if (rc == SQLITE_ROW)
                    child = r.Int(0);
                else if (rc != SQLITE_DONE)
                    return db.Error(rc, false);
                if (cacheable)
                    Db::Remember(db.children, std::move(ck), child);
            }
        }
        if (child == kNoKey) {
            if (!create)
                return MissResult(db, obj, ERROR_FILE_NOT_FOUND);
            if (obj.id == kNoKey)
                return ERROR_ACCESS_DENIED;
            i64 now = NowFileTime();
            Run r(db, kInsertKey);
            r.Bind(1, obj.id).Bind(2, part).Bind(3, fold).Bind(4, now);
            int rc = r.Step();
            if (rc != SQLITE_DONE) {
                return db.Error(rc, true);
            }
            child = sqlite3_last_insert_rowid(db.conn);
            if (LONG err = Touch(db, obj.id))
                return err;
            if (created)
                *created = true;
        }
        obj.id = child;
        ++obj.depth;
        obj.isSoftware = obj.depth == 1 && fold == "SOFTWARE";
    }
    return ERROR_SUCCESS;
}

std::string_view NameOf(const char* name)
{
    return name ? std::string_view(name) : std::string_view();
}

// ---------------------------------------------------------------- shared steps

LONG OpenKey(HKEY key, std::string_view subKey, REGSAM access, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    KeyObj obj;
    if (LONG err = Resolve(key, obj, false))
        return err;
    ReadTx snapshot(*obj.db);
    if (LONG err = Walk(*obj.db, obj, subKey, false, nullptr))
        return err;
    if (obj.id == kNoKey)
        return ERROR_FILE_NOT_FOUND;
    if (access & MAXIMUM_ALLOWED)
        access = obj.db->readOnly ? KEY_READ : KEY_ALL_ACCESS;
    if (WantsWrite(access) && obj.db->readOnly)
        return ERROR_ACCESS_DENIED;
    if (subKey.empty()) {
        bool exists = false;
        if (LONG err = KeyExists(*obj.db, obj.id, exists))
            return err;
        if (!exists)
            return ERROR_KEY_DELETED;
    }
    obj.access = access;
    *result = NewHandle(obj);
    return ERROR_SUCCESS;
}

LONG CreateKey(HKEY key, std::string_view subKey, REGSAM access, PHKEY result, DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    KeyObj parent;
    if (LONG err = Resolve(key, parent, false))
        return err;
    KeyObj obj = parent;
    LONG err = ERROR_SUCCESS;
    {
        ReadTx snapshot(*obj.db);
        err = Walk(*obj.db, obj, subKey, false, nullptr);
    }
    bool created = false;
    if (err == ERROR_FILE_NOT_FOUND || (err == ERROR_SUCCESS && obj.id == kNoKey)) {
        if (!(parent.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        if (LONG e = Resolve(key, parent, true))
            return e;
        Db& db = *parent.db;
        WriteTx tx(db);
        if (LONG e = BeginOnLiveKey(tx, db, parent.id))
            return e;
        obj = parent;
        if (LONG e = Walk(db, obj, subKey, true, &created))
            return tx.Fail(e);
        if (LONG e = tx.Commit())
            return e;
    } else if (err) {
        return err;
    }
    if (obj.id == kNoKey)
        return ERROR_ACCESS_DENIED;
    if (access & MAXIMUM_ALLOWED)
        access = obj.db->readOnly ? KEY_READ : KEY_ALL_ACCESS;
    if (WantsWrite(access) && obj.db->readOnly)
        return ERROR_ACCESS_DENIED;
    obj.access = access;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(obj);
    return ERROR_SUCCESS;
}

// The stored bytes of a value.
LONG QueryRaw(HKEY key, std::string_view name, DWORD& type, std::string& data)
{
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    KeyObj obj;
    if (LONG err = ResolveFor(key, KEY_QUERY_VALUE, false, obj))
        return err;
    Db& db = *obj.db;
    if (obj.id == kNoKey)
        return ERROR_FILE_NOT_FOUND;
    CacheKey ck{obj.id, Fold(name)};
    bool cacheable = db.CacheFresh();
    if (cacheable) {
        if (auto it = db.cache.find(ck); it != db.cache.end()) {
            if (it->second.result == ERROR_SUCCESS) {
                type = it->second.type;
                data = it->second.data;
            }
            return it->second.result;
        }
    }
    CachedValue v;
    {
        Run r(db, kGetValue);
        r.Bind(1, obj.id).Bind(2, ck.fold);
        int rc = r.Step();
        if (rc == SQLITE_ROW) {
            v.type = static_cast<DWORD>(r.Int(0));
            v.data = r.Text(1);
        } else if (rc == SQLITE_DONE) {
            v.result = MissResult(db, obj, ERROR_FILE_NOT_FOUND);
        } else {
            return db.Error(rc, false);
        }
    }
    if (v.result == ERROR_SUCCESS) {
        type = v.type;
        data = v.data;
    }
    LONG result = v.result;
    if (cacheable && (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND))
        Db::Remember(db.cache, std::move(ck), std::move(v));
    return result;
}

LONG SetRaw(HKEY key, std::string_view name, DWORD type, const void* data, std::size_t size)
{
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    KeyObj obj;
    if (LONG err = ResolveFor(key, KEY_SET_VALUE, true, obj))
        return err;
    Db& db = *obj.db;
    WriteTx tx(db);
    if (LONG err = BeginOnLiveKey(tx, db, obj.id))
        return err;
    {
        Run r(db, kUpsertValue);
        r.Bind(1, obj.id).Bind(2, name).Bind(3, Fold(name)).Bind(4, i64(type)).BindBlob(5, data, size);
        int rc = r.Step();
        if (rc != SQLITE_DONE)
            return tx.Fail(db.Error(rc, true));
    }
    if (LONG err = Touch(db, obj.id))
        return tx.Fail(err);
    return tx.Commit();
}

LONG DeleteValueRaw(HKEY key, std::string_view name)
{
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    KeyObj obj;
    if (LONG err = ResolveFor(key, KEY_SET_VALUE, false, obj))
        return err;
    Db& db = *obj.db;
    if (obj.id == kNoKey)
        return db.readOnly ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    WriteTx tx(db);
    if (LONG err = tx.Begin())
        return err;
    Run r(db, kDeleteValue);
    r.Bind(1, obj.id).Bind(2, Fold(name));
    int rc = r.Step();
    if (rc != SQLITE_DONE)
        return tx.Fail(db.Error(rc, true));
    if (sqlite3_changes(db.conn) == 0)
        return tx.Fail(MissResult(db, obj, ERROR_FILE_NOT_FOUND));
    if (LONG err = Touch(db, obj.id))
        return tx.Fail(err);
    return tx.Commit();
}

LONG DeleteKeyRaw(HKEY key, const char* subKey, bool tree)
{
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    KeyObj obj;
    if (LONG err = Resolve(key, obj, false))
        return err;
    std::string_view sub = NameOf(subKey);
    Db& db = *obj.db;
    if (LONG err = Walk(db, obj, sub, false, nullptr))
        return err;
    if (obj.id == kNoKey)
        return ERROR_FILE_NOT_FOUND;
    bool keepSelf = tree && sub.empty();
    if (obj.depth == 0 && !keepSelf)
        return ERROR_ACCESS_DENIED; // the root of a hive stays
    WriteTx tx(db);
    if (LONG err = tx.Begin())
        return err;
    bool exists = false;
    i64 parent = 0;
    if (LONG err = KeyExists(db, obj.id, exists, &parent))
        return tx.Fail(err);
    if (!exists)
        return tx.Fail(sub.empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND);
    if (tree) {
        for (Stmt s : {kDeleteTreeValues, kDeleteTreeKeys}) {
            Run r(db, s);
            r.Bind(1, obj.id);
            if (int rc = r.Step(); rc != SQLITE_DONE)
                return tx.Fail(db.Error(rc, true));
        }
    } else {
        Run r(db, kHasChildren);
        r.Bind(1, obj.id);
        int rc = r.Step();
        if (rc == SQLITE_ROW)
            return tx.Fail(ERROR_ACCESS_DENIED); // Windows refuses a key with subkeys
        if (rc != SQLITE_DONE)
            return tx.Fail(db.Error(rc, false));
        Run v(db, kDeleteKeyValues);
        v.Bind(1, obj.id);
        if (int vrc = v.Step(); vrc != SQLITE_DONE)
            return tx.Fail(db.Error(vrc, true));
    }
    if (!keepSelf) {
        Run r(db, kDeleteKeyRow);
        r.Bind(1, obj.id);
        if (int rc = r.Step(); rc != SQLITE_DONE)
            return tx.Fail(db.Error(rc, true));
        if (LONG err = Touch(db, parent))
            return tx.Fail(err);
    } else if (LONG err = Touch(db, obj.id)) {
        return tx.Fail(err);
    }
    return tx.Commit();
}

// Row `index` of an enumeration of a key's subkeys or values; `take` reads it.
template <class Take>
LONG EnumRow(HKEY key, REGSAM access, Stmt stmt, DWORD index, Take take)
{
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    KeyObj obj;
    if (LONG err = ResolveFor(key, access, false, obj))
        return err;
    Db& db = *obj.db;
    if (obj.id == kNoKey)
        return ERROR_NO_MORE_ITEMS;
    Run r(db, stmt);
    r.Bind(1, obj.id).Bind(2, i64(index));
    int rc = r.Step();
    if (rc == SQLITE_ROW) {
        take(r);
        return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE)
        return db.Error(rc, false);
    return MissResult(db, obj, ERROR_NO_MORE_ITEMS);
}

LONG EnumKeyRaw(HKEY key, DWORD index, std::string& name, i64* mtime)
{
    return EnumRow(key, KEY_ENUMERATE_SUB_KEYS, kEnumKey, index, [&](Run& r) {
        name = r.Text(0);
        if (mtime)
            *mtime = r.Int(1);
    });
}

LONG EnumValueRaw(HKEY key, DWORD index, std::string& name, DWORD& type, std::string& data)
{
    return EnumRow(key, KEY_QUERY_VALUE, kEnumValue, index, [&](Run& r) {
        name = r.Text(0);
        type = static_cast<DWORD>(r.Int(1));
        data = r.Text(2);
    });
}

// Copies a value out the Windows way: the size alone when there is no buffer, the size
// needed and ERROR_MORE_DATA when the buffer is short.
LONG CopyOut(DWORD storedType, std::string_view bytes, DWORD* type, BYTE* data, DWORD* dataSize)
{
    if (type)
        *type = storedType;
    if (!dataSize)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD need = static_cast<DWORD>(bytes.size());
    if (data) {
        if (*dataSize < need) {
            *dataSize = need;
            return ERROR_MORE_DATA;
        }
        if (need)
            std::memcpy(data, bytes.data(), need);
    }
    *dataSize = need;
    return ERROR_SUCCESS;
}

// Copies a name into a buffer of `*chars` characters (with the terminating zero).
template <class Ch>
LONG CopyName(std::basic_string_view<Ch> name, Ch* out, DWORD* chars)
{
    if (!out || !chars)
        return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *chars)
        return ERROR_MORE_DATA;
    std::memcpy(out, name.data(), name.size() * sizeof(Ch));
    out[name.size()] = Ch(0);
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// String data between the stored UTF-8 bytes and wchar_t bytes of the wide calls.
std::string WideBytes(DWORD type, const std::string& stored)
{
    if (!IsStringType(type))
        return stored;
    std::wstring w = NarrowToWide(stored);
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
}

std::string NarrowFromWideBytes(DWORD type, const BYTE* data, DWORD size)
{
    if (!data)
        return {};
    if (!IsStringType(type))
        return std::string(reinterpret_cast<const char*>(data), size);
    std::wstring w(size / sizeof(wchar_t), L'\0');
    std::memcpy(w.data(), data, w.size() * sizeof(wchar_t));
    return WideToNarrow(w);
}

std::string Narrow(const wchar_t* text)
{
    return text ? WideToNarrow(text) : std::string();
}

} // namespace

// ---------------------------------------------------------------- narrow calls

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM access, PHKEY result)
{
    return OpenKey(key, NameOf(subKey), access, result);
}

LONG RegOpenKey(HKEY key, const char* subKey, PHKEY result)
{
    return OpenKey(key, NameOf(subKey), MAXIMUM_ALLOWED, result);
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM access, const void*, PHKEY result,
                    DWORD* disposition)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return CreateKey(key, subKey, access, result, disposition);
}

LONG RegCreateKey(HKEY key, const char* subKey, PHKEY result)
{
    return CreateKey(key, NameOf(subKey), MAXIMUM_ALLOWED, result, nullptr);
}

LONG RegCloseKey(HKEY key)
{
    if (IsPredefined(key))
        return ERROR_SUCCESS;
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    return Global().handles.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegFlushKey(HKEY key)
{
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    KeyObj obj;
    return Resolve(key, obj, false);
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    DWORD stored = 0;
    std::string bytes;
    if (LONG err = QueryRaw(key, NameOf(valueName), stored, bytes))
        return err;
    return CopyOut(stored, bytes, type, data, dataSize);
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    return SetRaw(key, NameOf(valueName), type, data, dataSize);
}

LONG RegDeleteValue(HKEY key, const char* valueName)
{
    return DeleteValueRaw(key, NameOf(valueName));
}

LONG RegDeleteKey(HKEY key, const char* subKey)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return DeleteKeyRaw(key, subKey, false);
}

LONG RegDeleteKeyEx(HKEY key, const char* subKey, REGSAM, DWORD)
{
    return RegDeleteKey(key, subKey);
}

LONG RegDeleteTree(HKEY key, const char* subKey)
{
    return DeleteKeyRaw(key, subKey, true);
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD*, char* className, DWORD* classChars,
                  FILETIME* lastWriteTime)
{
    std::string n;
    i64 mtime = 0;
    if (LONG err = EnumKeyRaw(key, index, n, &mtime))
        return err;
    if (LONG err = CopyName<char>(n, name, nameChars))
        return err;
    if (className && classChars && *classChars)
        className[0] = 0;
    if (classChars)
        *classChars = 0;
    if (lastWriteTime)
        *lastWriteTime = U64ToFileTime(static_cast<std::uint64_t>(mtime));
    return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY key, DWORD index, char* valueName, DWORD* valueNameChars, DWORD*, DWORD* type, BYTE* data,
                  DWORD* dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    std::string n, bytes;
    DWORD stored = 0;
    if (LONG err = EnumValueRaw(key, index, n, stored, bytes))
        return err;
    if (LONG err = CopyName<char>(n, valueName, valueNameChars))
        return err;
    return CopyOut(stored, bytes, type, data, dataSize);
}

LONG RegQueryInfoKey(HKEY key, char* className, DWORD* classChars, DWORD*, DWORD* subKeys, DWORD* maxSubKeyLen,
                     DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen, DWORD* maxValueLen,
                     DWORD* securityDescriptorSize, FILETIME* lastWriteTime)
{
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    KeyObj obj;
    if (LONG err = ResolveFor(key, KEY_QUERY_VALUE, false, obj))
        return err;
    Db& db = *obj.db;
    ReadTx snapshot(db);
    i64 mtime = 0, keyCount = 0, keyLen = 0, valCount = 0, valNameLen = 0, valLen = 0;
    if (obj.id != kNoKey) {
        bool exists = false;
        if (LONG err = KeyExists(db, obj.id, exists, nullptr, &mtime))
            return err;
        if (!exists)
            return ERROR_KEY_DELETED;
        Run k(db, kInfoKeys);
        k.Bind(1, obj.id);
        if (int rc = k.Step(); rc != SQLITE_ROW)
            return db.Error(rc, false);
        keyCount = k.Int(0), keyLen = k.Int(1);
        Run v(db, kInfoValues);
        v.Bind(1, obj.id);
        if (int rc = v.Step(); rc != SQLITE_ROW)
            return db.Error(rc, false);
        valCount = v.Int(0), valNameLen = v.Int(1), valLen = v.Int(2);
    }
    if (className && classChars && *classChars)
        className[0] = 0;
    for (auto [out, v] : {std::pair{classChars, i64(0)}, {subKeys, keyCount}, {maxSubKeyLen, keyLen},
                          {maxClassLen, i64(0)}, {values, valCount}, {maxValueNameLen, valNameLen},
                          {maxValueLen, valLen}, {securityDescriptorSize, i64(0)}})
        if (out)
            *out = static_cast<DWORD>(v);
    if (lastWriteTime)
        *lastWriteTime = U64ToFileTime(static_cast<std::uint64_t>(mtime));
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------- wide calls

LONG RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, PHKEY result)
{
    std::string sub = Narrow(subKey);
    return RegOpenKeyEx(key, subKey ? sub.c_str() : nullptr, options, access, result);
}

LONG RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD reserved, wchar_t*, DWORD options, REGSAM access,
                     const void* security, PHKEY result, DWORD* disposition)
{
    std::string sub = Narrow(subKey);
    return RegCreateKeyEx(key, subKey ? sub.c_str() : nullptr, reserved, nullptr, options, access, security, result,
                          disposition);
}

LONG RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    DWORD stored = 0;
    std::string bytes;
    if (LONG err = QueryRaw(key, Narrow(valueName), stored, bytes))
        return err;
    return CopyOut(stored, WideBytes(stored, bytes), type, data, dataSize);
}

LONG RegSetValueExW(HKEY key, const wchar_t* valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    std::string bytes = NarrowFromWideBytes(type, data, dataSize);
    return SetRaw(key, Narrow(valueName), type, bytes.data(), bytes.size());
}

LONG RegDeleteValueW(HKEY key, const wchar_t* valueName)
{
    return DeleteValueRaw(key, Narrow(valueName));
}

LONG RegDeleteKeyW(HKEY key, const wchar_t* subKey)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return DeleteKeyRaw(key, Narrow(subKey).c_str(), false);
}

LONG RegDeleteTreeW(HKEY key, const wchar_t* subKey)
{
    std::string sub = Narrow(subKey);
    return DeleteKeyRaw(key, subKey ? sub.c_str() : nullptr, true);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* nameChars, DWORD*, wchar_t* className,
                   DWORD* classChars, FILETIME* lastWriteTime)
{
    std::string n;
    i64 mtime = 0;
    if (LONG err = EnumKeyRaw(key, index, n, &mtime))
        return err;
    std::wstring w = NarrowToWide(n);
    if (LONG err = CopyName<wchar_t>(w, name, nameChars))
        return err;
    if (className && classChars && *classChars)
        className[0] = 0;
    if (classChars)
        *classChars = 0;
    if (lastWriteTime)
        *lastWriteTime = U64ToFileTime(static_cast<std::uint64_t>(mtime));
    return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY key, DWORD index, wchar_t* valueName, DWORD* valueNameChars, DWORD*, DWORD* type,
                   BYTE* data, DWORD* dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    std::string n, bytes;
    DWORD stored = 0;
    if (LONG err = EnumValueRaw(key, index, n, stored, bytes))
        return err;
    std::wstring w = NarrowToWide(n);
    if (LONG err = CopyName<wchar_t>(w, valueName, valueNameChars))
        return err;
    return CopyOut(stored, WideBytes(stored, bytes), type, data, dataSize);
}

// ---------------------------------------------------------------- transactions, settings

RegTransaction::~RegTransaction()
{
    Rollback();
}

LONG RegTransaction::Begin()
{
    if (active_)
        return ERROR_INVALID_FUNCTION;
    State& s = Global();
    s.mutex.lock();
    std::shared_ptr<Db> db;
    LONG err = CurrentDb(db);
    if (!err && db->readOnly)
        err = ERROR_ACCESS_DENIED;
    if (!err && db->txDepth > 0)
        err = ERROR_BUSY;
    if (!err) {
        int rc = Exec(*db, "BEGIN IMMEDIATE");
        if (rc != SQLITE_OK)
            err = db->Error(rc, true);
    }
    if (err) {
        s.mutex.unlock();
        return err;
    }
    ++db->txDepth;
    active_ = true;
    return ERROR_SUCCESS;
}

LONG RegTransaction::Commit()
{
    if (!active_)
        return ERROR_INVALID_FUNCTION;
    State& s = Global();
    std::shared_ptr<Db> db = s.current;
    int rc = Exec(*db, "COMMIT");
    if (rc != SQLITE_OK) {
        LONG err = db->Error(rc, true);
        Rollback();
        return err;
    }
    --db->txDepth;
    active_ = false;
    s.mutex.unlock();
    return ERROR_SUCCESS;
}

void RegTransaction::Rollback()
{
    if (!active_)
        return;
    State& s = Global();
    std::shared_ptr<Db> db = s.current;
    Exec(*db, "ROLLBACK");
    --db->txDepth;
    active_ = false;
    s.mutex.unlock();
}

void SetRegistryBusyTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    g_busyMs.store(static_cast<int>(timeout.count()));
    if (Global().current)
        sqlite3_busy_timeout(Global().current->conn, g_busyMs.load());
}

std::string RegistryDatabasePath()
{
    return (MachineRoot() / "registry.db").string();
}

// ---------------------------------------------------------------- RegKey

std::vector<BYTE> MakeMultiString(const std::vector<std::string>& values)
{
    std::vector<BYTE> out;
    for (const std::string& v : values) {
        out.insert(out.end(), v.begin(), v.end());
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

std::vector<std::string> SplitMultiString(const BYTE* data, std::size_t size)
{
    std::vector<std::string> out;
    std::string_view all(reinterpret_cast<const char*>(data), data ? size : 0);
    while (!all.empty()) {
        std::size_t end = all.find('\0');
        std::string_view item = all.substr(0, end);
        if (item.empty())
            break;
        out.emplace_back(item);
        if (end == std::string_view::npos)
            break;
        all.remove_prefix(end + 1);
    }
    return out;
}

RegKey& RegKey::operator=(RegKey&& other) noexcept
{
    if (this != &other) {
        Close();
        key_ = other.Release();
    }
    return *this;
}

LONG RegKey::Open(HKEY parent, std::string_view subKey, REGSAM access)
{
    Close();
    return OpenKey(parent, subKey, access, &key_);
}

LONG RegKey::Create(HKEY parent, std::string_view subKey, REGSAM access, DWORD* disposition)
{
    Close();
    return CreateKey(parent, subKey, access, &key_, disposition);
}

void RegKey::Close()
{
    if (key_)
        RegCloseKey(key_);
    key_ = nullptr;
}

HKEY RegKey::Release()
{
    HKEY k = key_;
    key_ = nullptr;
    return k;
}

LONG RegKey::Query(std::string_view name, DWORD& type, std::vector<BYTE>& data) const
{
    std::string bytes;
    if (LONG err = QueryRaw(key_, name, type, bytes))
        return err;
    data.assign(bytes.begin(), bytes.end());
    return ERROR_SUCCESS;
}

LONG RegKey::GetString(std::string_view name, std::string& out) const
{
    DWORD type = 0;
    std::string bytes;
    if (LONG err = QueryRaw(key_, name, type, bytes))
        return err;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_UNSUPPORTED_TYPE;
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    out = std::move(bytes);
    return ERROR_SUCCESS;
}

namespace {

template <class T>
LONG GetFixed(HKEY key, std::string_view name, DWORD wanted, T& out)
{
    DWORD type = 0;
    std::string bytes;
    if (LONG err = QueryRaw(key, name, type, bytes))
        return err;
    if (type != wanted || bytes.size() != sizeof(T))
        return ERROR_UNSUPPORTED_TYPE;
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) // little-endian, as Windows stores them
        v |= T(static_cast<unsigned char>(bytes[i])) << (8 * i);
    out = v;
    return ERROR_SUCCESS;
}

template <class T>
std::array<BYTE, sizeof(T)> LittleEndian(T v)
{
    std::array<BYTE, sizeof(T)> b{};
    for (std::size_t i = 0; i < sizeof(T); ++i)
        b[i] = static_cast<BYTE>(v >> (8 * i));
    return b;
}

} // namespace

LONG RegKey::GetDword(std::string_view name, DWORD& out) const
{
    return GetFixed(key_, name, REG_DWORD, out);
}

LONG RegKey::GetQword(std::string_view name, std::uint64_t& out) const
{
    return GetFixed(key_, name, REG_QWORD, out);
}

LONG RegKey::GetBinary(std::string_view name, std::vector<BYTE>& out) const
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (LONG err = Query(name, type, data))
        return err;
    if (type != REG_BINARY)
        return ERROR_UNSUPPORTED_TYPE;
    out = std::move(data);
    return ERROR_SUCCESS;
}

LONG RegKey::GetMultiString(std::string_view name, std::vector<std::string>& out) const
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (LONG err = Query(name, type, data))
        return err;
    if (type != REG_MULTI_SZ)
        return ERROR_UNSUPPORTED_TYPE;
    out = SplitMultiString(data.data(), data.size());
    return ERROR_SUCCESS;
}

std::string RegKey::StringOr(std::string_view name, std::string_view fallback) const
{
    std::string v;
    return GetString(name, v) == ERROR_SUCCESS ? v : std::string(fallback);
}

DWORD RegKey::DwordOr(std::string_view name, DWORD fallback) const
{
    DWORD v = 0;
    return GetDword(name, v) == ERROR_SUCCESS ? v : fallback;
}

LONG RegKey::Set(std::string_view name, DWORD type, const void* data, std::size_t size)
{
    if (size > 0xFFFFFFFFu)
        return ERROR_INVALID_PARAMETER;
    return SetRaw(key_, name, type, data, size);
}

LONG RegKey::SetString(std::string_view name, std::string_view value, DWORD type)
{
    std::string bytes(value);
    bytes.push_back('\0'); // stored with its terminating zero, as the programs write them
    return Set(name, type, bytes.data(), bytes.size());
}

LONG RegKey::SetDword(std::string_view name, DWORD value)
{
    auto b = LittleEndian(value);
    return Set(name, REG_DWORD, b.data(), b.size());
}

LONG RegKey::SetQword(std::string_view name, std::uint64_t value)
{
    auto b = LittleEndian(value);
    return Set(name, REG_QWORD, b.data(), b.size());
}

LONG RegKey::SetBinary(std::string_view name, const void* data, std::size_t size)
{
    return Set(name, REG_BINARY, data, size);
}

LONG RegKey::SetMultiString(std::string_view name, const std::vector<std::string>& values)
{
    std::vector<BYTE> bytes = MakeMultiString(values);
    return Set(name, REG_MULTI_SZ, bytes.data(), bytes.size());
}

LONG RegKey::DeleteValue(std::string_view name)
{
    return DeleteValueRaw(key_, name);
}

LONG RegKey::DeleteSubKey(std::string_view subKey)
{
    return DeleteKeyRaw(key_, std::string(subKey).c_str(), false);
}

LONG RegKey::DeleteTree(std::string_view subKey)
{
    return DeleteKeyRaw(key_, std::string(subKey).c_str(), true);
}

LONG RegKey::SubKeyNames(std::vector<std::string>& out) const
{
    out.clear();
    for (DWORD i = 0;; ++i) {
        std::string name;
        LONG err = EnumKeyRaw(key_, i, name, nullptr);
        if (err == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (err)
            return err;
        out.push_back(std::move(name));
    }
}

LONG RegKey::Values(std::vector<Value>& out) const
{
    out.clear();
    for (DWORD i = 0;; ++i) {
        Value v;
        std::string bytes;
        LONG err = EnumValueRaw(key_, i, v.name, v.type, bytes);
        if (err == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (err)
            return err;
        v.data.assign(bytes.begin(), bytes.end());
        out.push_back(std::move(v));
    }
}

} // namespace tsl
