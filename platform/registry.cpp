// The registry calls, narrow and wide, their transactions and settings, over the handle layer.
#include "platform/registry.h"

#include "platform/filetime.h"
#include "platform/machine.h"
#include "platform/registry_handles.h"
#include "platform/text.h"

#include <cstring>
#include <type_traits>
#include <utility>
#include <unistd.h>

namespace tsl {

using namespace reg;

namespace {

// A null name becomes an empty view, so null and "" reach the raw calls alike.
std::string_view NameOf(const char* name)
{
    return name ? std::string_view(name) : std::string_view();
}

// Copies a value out the Windows way: the size alone when there is no buffer, the size
// needed and ERROR_MORE_DATA when the buffer is short.
LONG CopyOut(DWORD storedType, std::string_view bytes, DWORD* type, BYTE* data, DWORD* dataSize)
{
    // The type is reported even when the copy fails. Without dataSize, a data buffer is an error
    // and a null one just asks for the type. A 10-byte value with *dataSize 8 gets *dataSize 10
    // and ERROR_MORE_DATA, with nothing copied; with data null, only *dataSize is set.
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
    // *chars counts the terminating zero on input and leaves it out on success. "Run" fits *chars
    // 4 and sets it to 3, while *chars 3 returns ERROR_MORE_DATA and leaves *chars as it was.
    if (!out || !chars)
        return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *chars)
        return ERROR_MORE_DATA;
    std::memcpy(out, name.data(), name.size() * sizeof(Ch));
    out[name.size()] = Ch(0);
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// One step of a subkey enumeration in the caller's characters; keys have no class here.
template <class Ch>
LONG EnumKeyAs(HKEY key, DWORD index, Ch* name, DWORD* nameChars, Ch* className, DWORD* classChars,
               FILETIME* lastWriteTime)
{
    // The raw call yields a UTF-8 name. Wide callers get it converted first, so the size check
    // counts wchar_t units. The class comes back empty: its first character is zeroed when there
    // is room, and its length is set to 0.
    std::string n;
    i64 mtime = 0;
    if (LONG err = EnumKeyRaw(key, index, n, &mtime))
        return err;
    LONG err = ERROR_SUCCESS;
    if constexpr (std::is_same_v<Ch, char>)
        err = CopyName<char>(n, name, nameChars);
    else
        err = CopyName<wchar_t>(NarrowToWide(n), name, nameChars);
    if (err)
        return err;
    if (className && classChars && *classChars)
        className[0] = 0;
    if (classChars)
        *classChars = 0;
    if (lastWriteTime)
        *lastWriteTime = U64ToFileTime(static_cast<std::uint64_t>(mtime));
    return ERROR_SUCCESS;
}

// String data between the stored UTF-8 bytes and wchar_t bytes of the wide calls.
std::string WideBytes(DWORD type, const std::string& stored)
{
    // Non-string types pass through unchanged; string data becomes sizeof(wchar_t) bytes per
    // converted character.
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
    // size is cut down to whole wchar_t units, so stray trailing bytes are dropped.
    std::wstring w(size / sizeof(wchar_t), L'\0');
    std::memcpy(w.data(), data, w.size() * sizeof(wchar_t));
    return WideToNarrow(w);
}

std::string Narrow(const wchar_t* text)
{
    // Null becomes empty. The wide key calls test the original pointer, so a null subkey still
    // reaches the narrow call as null.
    return text ? WideToNarrow(text) : std::string();
}

} // namespace

// ---------------------------------------------------------------- narrow calls

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM access, PHKEY result)
{
    return OpenKey(key, NameOf(subKey), access, result);
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM access, const void*, PHKEY result,
                    DWORD* disposition)
{
    // Unlike RegCreateKey, which turns a null subkey into an empty name with MAXIMUM_ALLOWED, this
    // call refuses a null subkey. The class, options and security arguments are ignored.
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
    // Closing a predefined root succeeds without effect. Any other handle is erased from the table
    // under the lock, and one not found there gives ERROR_INVALID_HANDLE.
    if (IsPredefined(key))
        return ERROR_SUCCESS;
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    return Global().handles.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
    // Checked before the query, so a bad call reads nothing.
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
    // RegDeleteKey refuses a null subkey; RegDeleteTree passes it on unchanged.
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return DeleteKeyRaw(key, subKey, false);
}

LONG RegDeleteTree(HKEY key, const char* subKey)
{
    return DeleteKeyRaw(key, subKey, true);
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD*, char* className, DWORD* classChars,
                  FILETIME* lastWriteTime)
{
    return EnumKeyAs(key, index, name, nameChars, className, classChars, lastWriteTime);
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
    // The name is copied before the data, so a short name buffer returns ERROR_MORE_DATA with no
    // type or data written.
    if (LONG err = CopyName<char>(n, valueName, valueNameChars))
        return err;
    return CopyOut(stored, bytes, type, data, dataSize);
}

LONG RegQueryInfoKey(HKEY key, char* className, DWORD* classChars, DWORD*, DWORD* subKeys, DWORD* maxSubKeyLen,
                     DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen, DWORD* maxValueLen,
                     DWORD* securityDescriptorSize, FILETIME* lastWriteTime)
{
    // The lock and one ReadTx cover the existence check and both count queries.
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    KeyObj obj;
    if (LONG err = ResolveFor(key, KEY_QUERY_VALUE, false, obj))
        return err;
    Db& db = *obj.db;
    ReadTx snapshot(db);
    i64 mtime = 0, keyCount = 0, keyLen = 0, valCount = 0, valNameLen = 0, valLen = 0;
    // A handle resolved to kNoKey leaves every count and length, and the time, at zero.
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
    // Writes each requested output. The class length, longest class and security descriptor size
    // are always 0, and the counts are cast to DWORD.
    for (auto [out, v] : {std::pair{classChars, i64(0)},
                          {subKeys, keyCount},
                          {maxSubKeyLen, keyLen},
                          {maxClassLen, i64(0)},
                          {values, valCount},
                          {maxValueNameLen, valNameLen},
                          {maxValueLen, valLen},
                          {securityDescriptorSize, i64(0)}})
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
    // Null stays null rather than becoming "", so RegOpenKeyEx sees the caller's choice.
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
    // String data is converted to wchar_t bytes before CopyOut, so buffer sizes and the returned
    // size count wide bytes.
    return CopyOut(stored, WideBytes(stored, bytes), type, data, dataSize);
}

LONG RegSetValueExW(HKEY key, const wchar_t* valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    // Null data with a nonzero size is refused. String data is stored in the same UTF-8 form the
    // narrow calls write.
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    std::string bytes = NarrowFromWideBytes(type, data, dataSize);
    return SetRaw(key, Narrow(valueName), type, bytes.data(), bytes.size());
}

LONG RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* nameChars, DWORD*, wchar_t* className,
                   DWORD* classChars, FILETIME* lastWriteTime)
{
    return EnumKeyAs(key, index, name, nameChars, className, classChars, lastWriteTime);
}

LONG RegEnumValueW(HKEY key, DWORD index, wchar_t* valueName, DWORD* valueNameChars, DWORD*, DWORD* type, BYTE* data,
                   DWORD* dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    std::string n, bytes;
    DWORD stored = 0;
    if (LONG err = EnumValueRaw(key, index, n, stored, bytes))
        return err;
    std::wstring w = NarrowToWide(n);
    // Works as RegEnumValue does, but the name's size check counts wchar_t units.
    if (LONG err = CopyName<wchar_t>(w, valueName, valueNameChars))
        return err;
    return CopyOut(stored, WideBytes(stored, bytes), type, data, dataSize);
}

// ---------------------------------------------------------------- transactions, settings

RegTransaction::~RegTransaction()
{
    // An uncommitted transaction is rolled back; after Commit or Rollback this does nothing.
    Rollback();
}

// A transaction covers both files that can be written: the machine's and the user's hive.
// Each commits whole; the machine's commits first.
LONG RegTransaction::Begin()
{
    // The global mutex is locked here and held until Commit or Rollback, so other threads wait at
    // any call that takes it. The machine's database is taken first, then the user's. One already
    // inside a transaction gives ERROR_BUSY, read-only ones are left out, and none writable gives
    // ERROR_ACCESS_DENIED.
    if (active_)
        return ERROR_INVALID_FUNCTION;
    State& s = Global();
    s.mutex.lock();
    std::vector<std::shared_ptr<Db>> dbs;
    LONG err = ERROR_SUCCESS;
    for (bool userHive : {false, true}) {
        std::shared_ptr<Db> db;
        if (LONG e = CurrentDb(userHive, db)) {
            err = e;
            break;
        }
        if (db->txDepth > 0) {
            err = ERROR_BUSY;
            break;
        }
        if (!db->readOnly)
            dbs.push_back(std::move(db));
    }
    if (!err && dbs.empty())
        err = ERROR_ACCESS_DENIED;
    std::size_t begun = 0;
    for (; !err && begun < dbs.size(); ++begun)
        if (int rc = Exec(*dbs[begun], "BEGIN IMMEDIATE"); rc != SQLITE_OK)
            err = dbs[begun]->Error(rc, true);
    if (err) {
        // begun is one past the failed database, because ++begun runs after the failing Exec. If
        // the second BEGIN fails, begun is 2 and only the first database is rolled back.
        for (std::size_t i = 0; i + 1 < begun; ++i)
            Exec(*dbs[i], "ROLLBACK");
        s.mutex.unlock();
        return err;
    }
    // txDepth marks each database as inside this transaction, which a second Begin checks.
    for (auto& db : dbs)
        ++db->txDepth;
    s.transaction = std::move(dbs);
    active_ = true;
    return ERROR_SUCCESS;
}

LONG RegTransaction::Commit()
{
    if (!active_)
        return ERROR_INVALID_FUNCTION;
    State& s = Global();
    // Databases leave the list as each commits, so if a later COMMIT fails, Rollback undoes only
    // those still listed.
    while (!s.transaction.empty()) {
        std::shared_ptr<Db> db = s.transaction.front();
        if (int rc = Exec(*db, "COMMIT"); rc != SQLITE_OK) {
            LONG err = db->Error(rc, true);
            Rollback();
            return err;
        }
        --db->txDepth;
        s.transaction.erase(s.transaction.begin());
    }
    active_ = false;
    s.mutex.unlock();
    return ERROR_SUCCESS;
}

void RegTransaction::Rollback()
{
    if (!active_)
        return;
    State& s = Global();
    // ROLLBACK results are ignored, and the mutex taken in Begin is released here as well.
    for (auto& db : s.transaction) {
        Exec(*db, "ROLLBACK");
        --db->txDepth;
    }
    s.transaction.clear();
    active_ = false;
    s.mutex.unlock();
}

namespace {

RegistryWriteObserver& WriteObserver()
{
    // Created on first use and never freed.
    static RegistryWriteObserver* observer = new RegistryWriteObserver;
    return *observer;
}

} // namespace

RegistryWriteObserver SetRegistryWriteObserver(RegistryWriteObserver observer)
{
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    // The old observer is returned. The exchange runs under the lock, so it never overlaps
    // NoteValueWritten.
    return std::exchange(WriteObserver(), std::move(observer));
}

void reg::NoteValueWritten(std::string_view name)
{
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    // The observer runs with the registry lock held. The mutex is recursive, so the observer may
    // call registry functions on the same thread.
    if (const RegistryWriteObserver& observer = WriteObserver())
        observer(name);
}

std::chrono::milliseconds SetRegistryBusyTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard<std::recursive_mutex> lock(Global().mutex);
    // The new limit is stored in g_busyMs and applied at once to both open connections; the
    // previous limit is returned.
    const std::chrono::milliseconds previous(g_busyMs.exchange(static_cast<int>(timeout.count())));
    for (const auto& db : {Global().current, Global().user})
        if (db && db->conn)
            sqlite3_busy_timeout(db->conn, g_busyMs.load());
    return previous;
}

std::string RegistryDatabasePath()
{
    return (MachineRoot() / "registry.db").string();
}

std::string UserRegistryDatabasePath()
{
    // The user's hive file depends on the machine root and on the real user id of the process.
    return UserHiveFile(MachineRoot().string(), getuid());
}

} // namespace tsl
