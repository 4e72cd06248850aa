// The registry's database layer: one SQLite file holding keys and values, its statements,
// transactions, and how a file is opened and checked. Knows nothing of handles.
#pragma once
#include "platform/registry.h"
#include "platform/registry_shm.h"

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace tsl::reg {

using i64 = std::int64_t;

inline constexpr i64 kNoKey = -1; // a hive root that does not exist yet (read-only database)
inline constexpr const char* kMachineRootName = "HKEY_LOCAL_MACHINE";
inline constexpr const char* kCurrentUserRootName = "HKEY_CURRENT_USER";
// The machine database's tree of user hives from before each user had a file of their own;
// read once to move a user's keys into their file.
inline constexpr const char* kUsersRootName = "HKEY_USERS";

extern std::atomic<int> g_busyMs;
// Bumped in a forked child: a connection inherited over fork must never be used again.
extern std::atomic<unsigned> g_forkGeneration;

// Upper-case form of a name, for lookups and the enumeration order (independent of the locale).
std::string Fold(std::string_view name);
// Splits a subkey path into its names. One trailing backslash is allowed; a leading one or
// an empty name inside is a bad path.
LONG SplitPath(std::string_view path, std::vector<std::string_view>& names);
i64 NowFileTime();
bool IsStringType(DWORD type);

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

// Reports a database that is not a registry once per file, so that an operator sees why
// every setting reads as missing; the file itself is never touched.
void ReportBadDatabase(const std::string& file, const char* why);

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
    std::string key; // the machine root it belongs to
    std::string file;
    sqlite3* conn = nullptr;
    bool readOnly = false;
    unsigned generation = g_forkGeneration.load();
    bool userHive = false; // one user's HKEY_CURRENT_USER, else the machine's database
    bool created = false;  // this connection made the file
    i64 machineRoot = kNoKey;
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

    // The statement, prepared at its first use and kept.
    sqlite3_stmt* Prepare(Stmt s);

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
        case SQLITE_NOTADB: ReportBadDatabase(file, sqlite3_errstr(rc)); return ERROR_BADDB;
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

int Exec(Db& db, const char* sql);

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
        // A RegTransaction that SQLite has rolled back itself (a full volume, an I/O error in
        // a statement): a savepoint would begin a transaction of its own and commit this
        // write alone. It fails, and so does the commit of the whole.
        if (nested_ && sqlite3_get_autocommit(db_.conn))
            return ERROR_CANTWRITE;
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
LONG FindRoot(Db& db, i64 parent, std::string_view name, bool create, i64& id);
// Opens a database file: the machine's (HKEY_LOCAL_MACHINE) or, with `userHive`, one user's
// (HKEY_CURRENT_USER, in a private folder, mode 0600). A missing file that cannot be made opens
// as an empty read-only registry in memory, and is not kept, so it is looked for again.
LONG OpenDb(const std::string& key, const std::string& file, bool userHive, std::shared_ptr<Db>& out, bool& keep);
// The file of a user's hive below a machine root, and its folder.
std::string UserHiveFolder(const std::string& rootDir, uid_t uid);
std::string UserHiveFile(const std::string& rootDir, uid_t uid);
// Copies the keys and values below `fromId` of one database to below `toId` of another
// (inside the caller's write transaction on `to`).
LONG CopyTree(Db& from, i64 fromId, Db& to, i64 toId);

} // namespace tsl::reg
