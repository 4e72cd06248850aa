// The registry's handles: the table of open keys, which database a predefined key stands for,
// walking a path, and the steps that the narrow and wide calls share.
#pragma once
#include "platform/registry_db.h"

#include <mutex>
#include <unordered_map>

namespace tsl::reg {

struct KeyObj {
    std::shared_ptr<Db> db;
    i64 id = kNoKey;
    int depth = 0;           // names below the hive's root
    bool isSoftware = false; // the SOFTWARE key right below a root
    bool machine = true;
    REGSAM access = 0;
};

struct State {
    std::recursive_mutex mutex;
    std::shared_ptr<Db> current;                  // the machine's database
    std::shared_ptr<Db> user;                     // the calling user's hive
    std::vector<std::shared_ptr<Db>> transaction; // what an open RegTransaction covers
    std::unordered_map<std::uintptr_t, KeyObj> handles;
    std::uintptr_t next = 0x10000;
    unsigned forkSeen = 0;
};

// Never destroyed: threads that outlive main may still read a setting.
State& Global();
// The machine's database of the present machine root, or with `userHive` the calling user's
// hive there; opened once and reopened only when the root or the user changes (or after fork).
LONG CurrentDb(bool userHive, std::shared_ptr<Db>& out);
bool IsPredefined(HKEY key);
// The key a handle stands for. Roots that do not exist yet are made when `forWrite`.
LONG Resolve(HKEY key, KeyObj& out, bool forWrite);
// Resolve, for a call that needs the handle opened with `access`.
LONG ResolveFor(HKEY key, REGSAM access, bool forWrite, KeyObj& out);
// Whether the key row exists (false for a root that does not exist yet).
LONG KeyExists(Db& db, i64 id, bool& exists, i64* parent = nullptr, i64* mtime = nullptr);

// The steps of the calls, on UTF-8 names and the stored bytes.
LONG OpenKey(HKEY key, std::string_view subKey, REGSAM access, PHKEY result);
LONG CreateKey(HKEY key, std::string_view subKey, REGSAM access, PHKEY result, DWORD* disposition);
LONG QueryRaw(HKEY key, std::string_view name, DWORD& type, std::string& data);
LONG SetRaw(HKEY key, std::string_view name, DWORD type, const void* data, std::size_t size);
// Tells the test seam of a value written (registry.cpp).
void NoteValueWritten(std::string_view name);
LONG DeleteValueRaw(HKEY key, std::string_view name);
LONG DeleteKeyRaw(HKEY key, const char* subKey, bool tree);
LONG EnumKeyRaw(HKEY key, DWORD index, std::string& name, i64* mtime);
LONG EnumValueRaw(HKEY key, DWORD index, std::string& name, DWORD& type, std::string& data);

} // namespace tsl::reg
