/*
 * Maps HKEY values to key rows in the SQLite databases and carries out the registry calls on them.
 * Each public call takes the global recursive mutex, resolves its handle (a predefined root or an
 * entry in the shared handle table) to a database and key id, walks the subkey path, then reads
 * under a ReadTx or writes under a WriteTx. Connections live in `State` slots shared by every
 * handle; after a fork they are detected by their generation and swapped for this process's own
 * connections the next time they are used. Reads consult the per-database caches, which stay valid
 * only until any process commits.
 */
#include "platform/registry_handles.h"

#include "platform/machine.h"

#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

namespace tsl::reg {

// Never destroyed: threads that outlive main may still read a setting.
State& Global()
{
    static State* s = new State;
    return *s;
}

// Runs in the forked child through pthread_atfork and only bumps the counter; the inherited
// connections are closed later, by the first CurrentDb or Resolve that sees the new generation.
void AfterFork()
{
    g_forkGeneration.fetch_add(1);
}

std::string RootKey()
{
    // A non-empty TSL_ROOT wins; CurrentDb compares this string with a slot's `key` to decide
    // whether the cached connection still belongs to the current root.
    if (const char* env = std::getenv("TSL_ROOT"); env && *env)
        return env;
    return MachineRoot().string();
}

// In a forked child: SQLite shares its file and lock state between the connections to one
// file within a process, so the connections inherited from the parent are closed (this
// process holds none of their locks) before this process opens its own.
void CloseInherited(State& s)
{
    // The slots are reset so that CurrentDb opens anew. A handle keeps its closed Db, whose stale
    // `generation` is what lets Resolve rebind it later.
    unsigned generation = g_forkGeneration.load();
    for (std::shared_ptr<Db>* slot : {&s.current, &s.user})
        if (*slot && (*slot)->generation != generation) {
            (*slot)->Close();
            slot->reset();
        }
    for (auto& [h, obj] : s.handles)
        if (obj.db->generation != generation)
            obj.db->Close();
}

namespace {

std::string UserKey()
{
    // The root key and the uid joined by a newline; for example root "/r" and uid 1000 give
    // "/r\n1000". A change of either one makes CurrentDb open another user connection.
    return RootKey() + "\n" + std::to_string(getuid());
}

// A hive file made now takes over what the machine's database still holds of this user
// (HKEY_USERS\<uid>, where the user's settings lived before), and that tree leaves the
// machine's file when it may be written.
void MoveEarlierHive(Db& user)
{
    // Only a hive file that this connection has just made, that is writable and that has its root
    // row takes part in the move.
    if (!user.created || user.readOnly || user.userRoot == kNoKey)
        return;
    std::shared_ptr<Db> machine;
    i64 users = kNoKey, earlier = kNoKey;
    // Any failure, or a machine database without HKEY_USERS or without this uid below it, leaves
    // the new user file empty and reports nothing.
    if (CurrentDb(false, machine) || FindRoot(*machine, 0, kUsersRootName, false, users) || users == kNoKey)
        return;
    if (FindRoot(*machine, users, std::to_string(getuid()), false, earlier) || earlier == kNoKey)
        return;
    {
        // The snapshot gives the copy one consistent view of the machine file. The block ends it
        // before the WriteTx below, because SQLite cannot begin a write transaction while a read
        // transaction is still open.
        ReadTx snapshot(*machine);
        WriteTx tx(user);
        // If the copy or its commit fails, the user transaction rolls back in its destructor and
        // the tree stays in the machine file.
        if (tx.Begin() || CopyTree(*machine, earlier, user, user.userRoot) || tx.Commit())
            return;
    }
    if (machine->readOnly)
        return;
    WriteTx tx(*machine);
    if (tx.Begin())
        return;
    // Removes the tree's values and descendant keys, then the key's own values and its row, all
    // bound to the same id. A failed step returns without committing, so the WriteTx destructor
    // rolls back every deletion.
    for (Stmt st : {kDeleteTreeValues, kDeleteTreeKeys, kDeleteKeyValues, kDeleteKeyRow}) {
        Run r(*machine, st);
        r.Bind(1, earlier);
        if (r.Step() != SQLITE_DONE)
            return;
    }
    tx.Commit();
}

} // namespace

LONG CurrentDb(bool userHive, std::shared_ptr<Db>& out)
{
    static std::once_flag atfork;
    // The child handler is registered only once per process.
    std::call_once(atfork, [] { pthread_atfork(nullptr, nullptr, AfterFork); });
    State& s = Global();
    // `forkSeen` records the last generation whose inherited connections were closed, so
    // CloseInherited runs once per fork.
    if (s.forkSeen != g_forkGeneration.load()) {
        CloseInherited(s);
        s.forkSeen = g_forkGeneration.load();
    }
    std::shared_ptr<Db>& slot = userHive ? s.user : s.current;
    if (slot && slot->generation == g_forkGeneration.load()) {
        const char* env = std::getenv("TSL_ROOT");
        // A live slot is reused only while its key matches the current root, so changing TSL_ROOT
        // or the uid at run time opens a different database.
        bool same = userHive ? slot->key == UserKey() : env && *env ? slot->key == env : slot->key == RootKey();
        if (same) {
            out = slot;
            return ERROR_SUCCESS;
        }
    }
    // Replacing the connection would orphan the transaction that is open on it, so the call fails
    // instead.
    if (slot && slot->txDepth > 0)
        return ERROR_BUSY; // a transaction is open on the old root
    slot.reset();
    const std::string root = MachineRoot().string();
    const std::string key = userHive ? UserKey() : RootKey();
    const std::string file = userHive ? UserHiveFile(root, getuid()) : root + "/registry.db";
    bool keep = false;
    std::shared_ptr<Db> db;
    if (LONG err = OpenDb(key, file, userHive, db, keep))
        return err;
    // A connection that is not kept (the in-memory fallback) is still returned to the caller, but
    // the next call looks for the file again.
    if (keep)
        slot = db;
    if (userHive)
        MoveEarlierHive(*db);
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
    // Predefined roots are built anew on each call with full access; the root's id is cached in
    // the Db once it is found.
    if (IsPredefined(key)) {
        out = KeyObj{};
        out.machine = key == HKEY_LOCAL_MACHINE;
        if (LONG err = CurrentDb(!out.machine, out.db))
            return err;
        Db& db = *out.db;
        out.access = KEY_ALL_ACCESS;
        // A root that is missing is looked for again: another process may make it.
        bool create = forWrite && !db.readOnly;
        i64& root = out.machine ? db.machineRoot : db.userRoot;
        if (root == kNoKey)
            if (LONG err = FindRoot(db, 0, out.machine ? kMachineRootName : kCurrentUserRootName, create, root))
                return err;
        out.id = root;
        return ERROR_SUCCESS;
    }
    State& s = Global();
    auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == s.handles.end())
        return ERROR_INVALID_HANDLE;
    KeyObj& obj = it->second;
    // Rebinds the stored handle in the table itself, so later calls skip this step. A handle whose
    // root key has changed since the fork becomes invalid.
    if (obj.db->generation != g_forkGeneration.load()) {
        // A handle inherited over fork: the same file, through this process's own connection.
        std::shared_ptr<Db> fresh;
        if (LONG err = CurrentDb(!obj.machine, fresh))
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
    // Any overlap is enough: a handle opened with KEY_READ passes a check for KEY_QUERY_VALUE,
    // because KEY_READ includes that bit.
    return (out.access & access) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

HKEY NewHandle(const KeyObj& obj)
{
    State& s = Global();
    std::uintptr_t h = s.next;
    // `next` only grows, so no handle value is ever issued twice within the process.
    s.next += 8;
    s.handles.emplace(h, obj);
    return reinterpret_cast<HKEY>(h);
}

// Whether the key row exists (false for a root that does not exist yet).
LONG KeyExists(Db& db, i64 id, bool& exists, i64* parent, i64* mtime)
{
    exists = false;
    // A root that does not exist yet is reported as missing without a query.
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
    // No row means the key was deleted; any other code becomes a read error.
    return rc == SQLITE_DONE ? ERROR_SUCCESS : db.Error(rc, false);
}

// Starts a write on a key that must still exist (a handle may outlive its key).
LONG BeginOnLiveKey(WriteTx& tx, Db& db, i64 id)
{
    // The transaction begins before the existence check, so the check and the write that follows
    // see the same locked state.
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
    // Tells "nothing found below a live key" (returns `missing`) apart from "the handle's key
    // itself is gone" (returns ERROR_KEY_DELETED).
    if (obj.id == kNoKey)
        return missing;
    bool exists = false;
    if (LONG err = KeyExists(db, obj.id, exists))
        return err;
    return exists ? missing : ERROR_KEY_DELETED;
}

LONG Touch(Db& db, i64 id)
{
    // Sets the key's last-write time to now. It runs on the parent when a child is added or
    // removed, and on the key when its values change.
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
    // Creating walks run inside a write transaction, where CacheFresh would fail anyway; they
    // always query the database.
    bool cacheable = !create && db.CacheFresh();
    for (std::string_view part : parts) {
        std::string fold = Fold(part);
        // Wow6432Node is skipped only directly below a depth-1 SOFTWARE key, and the flag is
        // cleared, so "SOFTWARE\Wow6432Node\Wow6432Node" resolves to SOFTWARE\Wow6432Node.
        if (obj.isSoftware && fold == "WOW6432NODE") {
            obj.isSoftware = false;
            continue;
        }
        i64 child = kNoKey;
        if (obj.id != kNoKey) {
            CacheKey ck{obj.id, fold};
            // Misses are cached as kNoKey too, so a repeated lookup of an absent subkey costs no
            // query.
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
            // No key can be created below a root that still does not exist.
            if (obj.id == kNoKey)
                return ERROR_ACCESS_DENIED;
            i64 now = NowFileTime();
            Run r(db, kInsertKey);
            // The key stores both the name as given and its folded form; lookups match on the
            // fold, so names compare without regard to case.
            r.Bind(1, obj.id).Bind(2, part).Bind(3, fold).Bind(4, now);
            int rc = r.Step();
            if (rc != SQLITE_DONE) {
                return db.Error(rc, true);
            }
            child = sqlite3_last_insert_rowid(db.conn);
            // The parent's write time changes when a child is added, inside the same transaction.
            if (LONG err = Touch(db, obj.id))
                return err;
            if (created)
                *created = true;
        }
        obj.id = child;
        ++obj.depth;
        // Marks SOFTWARE only one level below a root; depth counts the levels walked from that
        // root.
        obj.isSoftware = obj.depth == 1 && fold == "SOFTWARE";
    }
    return ERROR_SUCCESS;
}

namespace {

bool WantsWrite(REGSAM access)
{
    return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER)) != 0;
}

std::string_view NameOf(const char* name)
{
    return name ? std::string_view(name) : std::string_view();
}

} // namespace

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
    // An empty path runs no query in Walk, so the key's own row must be checked here; a non-empty
    // path has already found its final row.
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
        // The read-only walk ends its snapshot before any WriteTx begins; a key that already
        // exists never takes the write lock.
        ReadTx snapshot(*obj.db);
        err = Walk(*obj.db, obj, subKey, false, nullptr);
    }
    bool created = false;
    // Either a name along the path is missing, or the path is empty and the root does not exist
    // yet.
    if (err == ERROR_FILE_NOT_FOUND || (err == ERROR_SUCCESS && obj.id == kNoKey)) {
        if (!(parent.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        // Resolving again with `forWrite` makes a missing root, if the database can be written.
        if (LONG e = Resolve(key, parent, true))
            return e;
        Db& db = *parent.db;
        WriteTx tx(db);
        if (LONG e = BeginOnLiveKey(tx, db, parent.id))
            return e;
        // The walk restarts from the parent inside the write lock, because another process may
        // have made part of the path in the meantime. `created` is set only if this walk inserted
        // a key.
        obj = parent;
        if (LONG e = Walk(db, obj, subKey, true, &created))
            return tx.Fail(e);
        if (LONG e = tx.Commit())
            return e;
    } else if (err) {
        return err;
    }
    // Still kNoKey here: a read-only database whose root is missing, opened with an empty subkey.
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
            // A cached miss returns ERROR_FILE_NOT_FOUND and leaves `type` and `data` untouched.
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
    // Only success and not-found are remembered; ERROR_KEY_DELETED and database errors are looked
    // up again on every call.
    if (cacheable && (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND))
        Db::Remember(db.cache, std::move(ck), std::move(v));
    return result;
}

LONG SetRaw(HKEY key, std::string_view name, DWORD type, const void* data, std::size_t size)
{
    // A null pointer with size zero is allowed and is stored as an empty value.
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
        // The blob is bound without a copy, so `data` must stay valid until this Run ends at the
        // close of the block.
        r.Bind(1, obj.id).Bind(2, name).Bind(3, Fold(name)).Bind(4, i64(type)).BindBlob(5, data, size);
        int rc = r.Step();
        if (rc != SQLITE_DONE)
            return tx.Fail(db.Error(rc, true));
    }
    if (LONG err = Touch(db, obj.id))
        return tx.Fail(err);
    if (LONG err = tx.Commit())
        return err;
    // Runs only after a successful commit.
    NoteValueWritten(name);
    return ERROR_SUCCESS;
}

LONG DeleteValueRaw(HKEY key, std::string_view name)
{
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    KeyObj obj;
    if (LONG err = ResolveFor(key, KEY_SET_VALUE, false, obj))
        return err;
    Db& db = *obj.db;
    // The root is not created for a delete: a read-only database refuses, while a writable one has
    // no such value.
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
    // No row changed means no such value; MissResult reports ERROR_KEY_DELETED instead if the key
    // itself is gone.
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
    // A null subkey is treated as an empty path, which names the handle's own key.
    std::string_view sub = NameOf(subKey);
    Db& db = *obj.db;
    if (LONG err = Walk(db, obj, sub, false, nullptr))
        return err;
    if (obj.id == kNoKey)
        return ERROR_FILE_NOT_FOUND;
    // A tree delete of the handle's own key empties it but keeps the key. For example,
    // (HKEY_CURRENT_USER, nullptr, tree) clears the hive and keeps its root row.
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
        // Removing a key updates its parent's write time; emptying a kept key updates the key's
        // own time instead.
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
    // A root that does not exist yet enumerates as empty.
    if (obj.id == kNoKey)
        return ERROR_NO_MORE_ITEMS;
    Run r(db, stmt);
    r.Bind(1, obj.id).Bind(2, i64(index));
    // Each index is read with a separate run of the statement, outside any ReadTx.
    int rc = r.Step();
    if (rc == SQLITE_ROW) {
        take(r);
        return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE)
        return db.Error(rc, false);
    // Past the last row, the result is ERROR_NO_MORE_ITEMS while the key still exists and
    // ERROR_KEY_DELETED once it is gone.
    return MissResult(db, obj, ERROR_NO_MORE_ITEMS);
}

LONG EnumKeyRaw(HKEY key, DWORD index, std::string& name, i64* mtime)
{
    return EnumRow(key, KEY_ENUMERATE_SUB_KEYS, kEnumKey, index, [&](Run& r) {
        // Column 0 holds the subkey's name and column 1 its last-write time.
        name = r.Text(0);
        if (mtime)
            *mtime = r.Int(1);
    });
}

LONG EnumValueRaw(HKEY key, DWORD index, std::string& name, DWORD& type, std::string& data)
{
    return EnumRow(key, KEY_QUERY_VALUE, kEnumValue, index, [&](Run& r) {
        // Columns 0, 1 and 2 hold the value's name, its type and its stored bytes.
        name = r.Text(0);
        type = static_cast<DWORD>(r.Int(1));
        data = r.Text(2);
    });
}

} // namespace tsl::reg
