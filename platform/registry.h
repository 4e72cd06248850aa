// The registry: SQLite databases in the machine root, with the Windows calls and their
// results: "registry.db" holds HKEY_LOCAL_MACHINE, and each user's HKEY_CURRENT_USER has a
// private file of its own ("user-registry/<uid>/registry.db", mode 0600). Keys are
// backslash-separated and case-insensitive (the case is kept as created); values are typed
// byte strings. There is one registry view: SOFTWARE\Wow6432Node\X
// names the same key as SOFTWARE\X.
//
// Narrow texts are UTF-8 and are stored as given; the wide (W) forms convert names and
// string data to and from UTF-8.
#pragma once
#include "platform/wintypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tsl {

struct RegKeyHandle;
using HKEY = RegKeyHandle*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

// Predefined keys. HKEY_CLASSES_ROOT and HKEY_USERS are not part of this registry.
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t(0x80000002u));

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM WRITE_DAC = 0x00040000;
inline constexpr REGSAM WRITE_OWNER = 0x00080000;
inline constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000; // all that the database allows
inline constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
inline constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// RegCreateKeyEx options and dispositions. Volatile keys are kept like any other key.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// The Windows calls. Every result is a Windows error number (ERROR_SUCCESS on success):
// 2 for a missing key or value, 5 for a write where the database cannot be written (or
// the handle lacks the right), 234 when a buffer is short (the size needed is returned),
// 259 past the end of an enumeration, 1009 for a database file that is not a registry,
// 1018 for a handle whose key was deleted, 170 when another process holds the database
// locked beyond the busy timeout.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, char* className, DWORD options, REGSAM access,
                    const void* security, PHKEY result, DWORD* disposition);
LONG RegCreateKey(HKEY key, const char* subKey, PHKEY result);
LONG RegCloseKey(HKEY key);
// With data null and size given: the size. With a short buffer: ERROR_MORE_DATA and the size.
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
LONG RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValue(HKEY key, const char* valueName);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some); an empty name
// deletes the key of the handle itself.
LONG RegDeleteKey(HKEY key, const char* subKey);
// Deletes a key with everything below it; a null or empty name deletes everything below
// the handle's key and its values, keeping the key.
LONG RegDeleteTree(HKEY key, const char* subKey);
// Subkeys in the order of their upper-case names, values in the order they were created;
// both are stable while the key does not change.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD* reserved, char* className,
                  DWORD* classChars, FILETIME* lastWriteTime);
LONG RegEnumValue(HKEY key, DWORD index, char* valueName, DWORD* valueNameChars, DWORD* reserved, DWORD* type,
                  BYTE* data, DWORD* dataSize);
LONG RegQueryInfoKey(HKEY key, char* className, DWORD* classChars, DWORD* reserved, DWORD* subKeys, DWORD* maxSubKeyLen,
                     DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen, DWORD* maxValueLen,
                     DWORD* securityDescriptorSize, FILETIME* lastWriteTime);

// Wide forms: names and string data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_LINK) are
// wchar_t, sizes in bytes of wchar_t.
LONG RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD reserved, wchar_t* className, DWORD options, REGSAM access,
                     const void* security, PHKEY result, DWORD* disposition);
LONG RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
LONG RegSetValueExW(HKEY key, const wchar_t* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* nameChars, DWORD* reserved, wchar_t* className,
                   DWORD* classChars, FILETIME* lastWriteTime);
LONG RegEnumValueW(HKEY key, DWORD index, wchar_t* valueName, DWORD* valueNameChars, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize);

// Everything written through the calls of this thread between Begin and Commit is applied
// together or not at all (an import, a settings page), in each of the two files; the
// machine's file commits first. Begin fails with 5 when neither file can be written. Other
// threads wait for the end; the destructor rolls back what was not committed.
class RegTransaction {
public:
    RegTransaction() = default;
    ~RegTransaction();
    RegTransaction(const RegTransaction&) = delete;
    RegTransaction& operator=(const RegTransaction&) = delete;

    LONG Begin();
    LONG Commit();
    void Rollback();

private:
    bool active_ = false;
};

// How long a write waits for another process's write to end before giving up with
// ERROR_BUSY (default 5 s). A seam for tests; returns the wait it replaced.
std::chrono::milliseconds SetRegistryBusyTimeout(std::chrono::milliseconds timeout);

// A seam for tests: called on the writing thread after each value this process has set (the
// value's name), inside a transaction before it commits; a test may end the process there to
// see what a crash in the middle of a group of writes leaves. Null: none. Returns the one
// set before.
using RegistryWriteObserver = std::function<void(std::string_view valueName)>;
RegistryWriteObserver SetRegistryWriteObserver(RegistryWriteObserver observer);

// The database file of HKEY_LOCAL_MACHINE in the present machine root, and that of the
// calling user's HKEY_CURRENT_USER.
std::string RegistryDatabasePath();
std::string UserRegistryDatabasePath();

// A convenience layer over the calls: an owned key handle with typed getters and setters.
// Getters return ERROR_FILE_NOT_FOUND for a missing value and ERROR_UNSUPPORTED_TYPE (1630)
// for a value of another type or size.
class RegKey {
public:
    RegKey() = default;
    explicit RegKey(HKEY owned) : key_(owned) {}
    ~RegKey() { Close(); }
    RegKey(RegKey&& other) noexcept : key_(other.Release()) {}
    RegKey& operator=(RegKey&& other) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    LONG Open(HKEY parent, std::string_view subKey, REGSAM access = KEY_READ);
    LONG Create(HKEY parent, std::string_view subKey, REGSAM access = KEY_READ | KEY_WRITE,
                DWORD* disposition = nullptr);
    void Close();
    HKEY Get() const { return key_; }
    HKEY Release();
    explicit operator bool() const { return key_ != nullptr; }

    // The raw value.
    LONG Query(std::string_view name, DWORD& type, std::vector<BYTE>& data) const;
    // REG_SZ or REG_EXPAND_SZ (not expanded), without the terminating zeros.
    LONG GetString(std::string_view name, std::string& out) const;
    LONG GetDword(std::string_view name, DWORD& out) const;
    LONG GetQword(std::string_view name, std::uint64_t& out) const;
    LONG GetBinary(std::string_view name, std::vector<BYTE>& out) const;
    LONG GetMultiString(std::string_view name, std::vector<std::string>& out) const;
    // The value, or the fallback when it is missing or of another type.
    std::string StringOr(std::string_view name, std::string_view fallback) const;
    DWORD DwordOr(std::string_view name, DWORD fallback) const;

    LONG Set(std::string_view name, DWORD type, const void* data, std::size_t size);
    LONG SetString(std::string_view name, std::string_view value, DWORD type = REG_SZ);
    LONG SetDword(std::string_view name, DWORD value);
    LONG SetQword(std::string_view name, std::uint64_t value);
    LONG SetBinary(std::string_view name, const void* data, std::size_t size);
    LONG SetMultiString(std::string_view name, const std::vector<std::string>& values);
    LONG DeleteValue(std::string_view name);
    LONG DeleteTree(std::string_view subKey);

    struct Value {
        std::string name;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };
    // All subkey names and all values, in enumeration order.
    LONG SubKeyNames(std::vector<std::string>& out) const;
    LONG Values(std::vector<Value>& out) const;

private:
    HKEY key_ = nullptr;
};

// Builds the bytes of a REG_MULTI_SZ value (each text, a zero, a final zero) and splits
// them again (empty texts end the list, as on Windows).
std::vector<BYTE> MakeMultiString(const std::vector<std::string>& values);
std::vector<std::string> SplitMultiString(const BYTE* data, std::size_t size);

} // namespace tsl
