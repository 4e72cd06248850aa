/*
 * Keeps a process-wide table of registered resource modules, each a name and a span of
 * ResourceEntry records; a module handle is the address of its ResourceModule, owned by the table
 * until unregistered. Lookups resolve the handle (null means the current resource handle, else the
 * first module), collect entries matching type and name, then pick one by language, loosely
 * through ChooseLanguage or strictly for FindResourceEx. A found HRSRC points at the entry itself,
 * which LoadResource, LockResource and SizeofResource just read. Strings come from RT_STRING
 * blocks of little-endian UTF-16.
 */
#include "platform/uibase/resources.h"

#include "platform/lasterror.h"
#include "platform/locale.h"
#include "platform/text.h"

#include <algorithm>
#include <cwctype>
#include <memory>
#include <mutex>
#include <vector>

namespace tsl::ui {

struct ResourceModule {
    std::string name;
    // A view of the caller's array; the entries are not copied.
    std::span<const ResourceEntry> entries;
};

namespace {

struct ModuleTable {
    std::mutex mutex;
    // unique_ptr keeps each module at a fixed address while the vector changes, so handles stay
    // valid until their own module is removed.
    std::vector<std::unique_ptr<ResourceModule>> modules; // in registration order
    // Set by AfxSetResourceHandle without a check; Resolve uses it only while it is still
    // registered.
    HINSTANCE current = nullptr;
};

// Never destroyed: a module may unregister from a static destructor after main returns.
ModuleTable& Table()
{
    static ModuleTable* table = new ModuleTable;
    return *table;
}

bool Registered(ModuleTable& t, HINSTANCE module)
{
    return std::any_of(t.modules.begin(), t.modules.end(), [&](auto& m) { return m.get() == module; });
}

// The module a call means: the given one when it is registered, the resource handle for null.
HINSTANCE Resolve(HINSTANCE module)
{
    ModuleTable& t = Table();
    std::lock_guard lock(t.mutex);
    if (!module) {
        if (t.current && Registered(t, t.current))
            return t.current;
        // Without a usable current handle: the first module registered, or null when the table is
        // empty.
        return t.modules.empty() ? nullptr : t.modules.front().get();
    }
    // An unregistered handle resolves to null, which Find reports as
    // ERROR_RESOURCE_DATA_NOT_FOUND.
    return Registered(t, module) ? module : nullptr;
}

// "#123" names ordinal 123, as on Windows.
bool ParseOrdinalText(LPCWSTR text, WORD& ordinal)
{
    if (text[0] != L'#' || text[1] == 0)
        return false;
    unsigned value = 0;
    for (LPCWSTR p = text + 1; *p; ++p) {
        if (*p < L'0' || *p > L'9')
            return false;
        value = value * 10 + unsigned(*p - L'0');
        // Checked after every digit, so the value cannot overflow: "#123" builds 1, 12, 123, while
        // "#65536" fails.
        if (value > 0xFFFF)
            return false;
    }
    ordinal = WORD(value);
    return true;
}

bool Matches(WORD entryId, const wchar_t* entryName, LPCWSTR query)
{
    WORD ordinal = 0;
    if (IS_INTRESOURCE(query))
        return !entryName && entryId == RESOURCE_ORDINAL(query);
    if (ParseOrdinalText(query, ordinal))
        return !entryName && entryId == ordinal;
    if (!entryName)
        return false;
    const wchar_t* a = entryName;
    const wchar_t* b = query;
    // Compares case-insensitively; the loop stops at the shorter text, and the final check makes
    // "ABC" fail against "ABCD".
    for (; *a && *b; ++a, ++b)
        if (std::towupper(wint_t(*a)) != std::towupper(wint_t(*b)))
            return false;
    return *a == 0 && *b == 0;
}

// The resources of one type and name, in registration order; the reason when there are none.
std::vector<const ResourceEntry*> Candidates(HINSTANCE module, LPCWSTR name, LPCWSTR type, DWORD& error)
{
    std::vector<const ResourceEntry*> found;
    if (!name || !type) {
        error = ERROR_INVALID_PARAMETER;
        return found;
    }
    bool typeSeen = false;
    for (const ResourceEntry& e : module->entries) {
        if (!Matches(e.typeId, e.typeName, type))
            continue;
        typeSeen = true;
        if (Matches(e.nameId, e.name, name))
            found.push_back(&e);
    }
    // Tells a name missing from an existing type apart from a type the module lacks.
    if (found.empty())
        error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
    return found;
}

const ResourceEntry* ChooseLanguage(const std::vector<const ResourceEntry*>& c, LANGID wanted)
{
    auto exact = [&](LANGID lang) -> const ResourceEntry* {
        for (auto* e : c)
            if (e->language == lang)
                return e;
        return nullptr;
    };
    // Among entries with primary language `p`, the one with the lowest language id.
    auto primary = [&](WORD p) -> const ResourceEntry* {
        const ResourceEntry* best = nullptr;
        for (auto* e : c)
            if (PRIMARYLANGID(e->language) == p && (!best || e->language < best->language))
                best = e;
        return best;
    };
    const ResourceEntry* e = exact(wanted);
    // Example: wanting 0x0C07 with entries 0x0407 and 0x0409 finds no exact match, then 0x0407 by
    // its primary language; a neutral primary language skips this step.
    if (!e && PRIMARYLANGID(wanted) != LANG_NEUTRAL)
        e = primary(PRIMARYLANGID(wanted));
    if (!e)
        e = exact(0);
    if (!e)
        e = exact(MAKELANGID(LANG_ENGLISH, 2));
    if (!e)
        e = primary(LANG_ENGLISH);
    if (!e)
        e = *std::min_element(c.begin(), c.end(), [](auto* a, auto* b) { return a->language < b->language; });
    return e;
}

HRSRC Find(HINSTANCE module, LPCWSTR type, LPCWSTR name, LANGID language, bool strict)
{
    HINSTANCE m = Resolve(module);
    if (!m) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    DWORD error = 0;
    auto c = Candidates(m, name, type, error);
    if (c.empty()) {
        SetLastError(error);
        return nullptr;
    }
    // Strict matching for FindResourceEx: the exact language, then the first entry in registration
    // order with the same primary language, where ChooseLanguage takes the lowest id.
    if (!strict)
        return ChooseLanguage(c, language);
    for (auto* e : c)
        if (e->language == language)
            return e;
    for (auto* e : c)
        if (PRIMARYLANGID(e->language) == PRIMARYLANGID(language))
            return e;
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return nullptr;
}

// The UTF-16 units of string `id`, or null when its block or entry is missing.
const BYTE* FindString(HINSTANCE module, UINT id, size_t& units)
{
    units = 0;
    if (id > 0xFFFF) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Example: id 35 is entry 3 of block 3. When the block is missing, FindResource has already
    // set the error.
    HRSRC block = FindResource(module, MAKEINTRESOURCE(id / 16 + 1), RT_STRING);
    if (!block)
        return nullptr;
    const BYTE* p = block->data;
    size_t left = block->size;
    // Each entry is a 16-bit little-endian unit count followed by that many UTF-16 units; the walk
    // skips the entries before the wanted one and stops on data that ends early.
    for (UINT i = 0; i <= id % 16; ++i) {
        if (left < 2)
            break;
        size_t len = size_t(p[0] | (p[1] << 8));
        p += 2;
        left -= 2;
        if (len * 2 > left)
            break;
        if (i == id % 16) {
            // A zero-length entry still returns a non-null pointer, so it counts as found with
            // empty text.
            units = len;
            return p;
        }
        p += len * 2;
        left -= len * 2;
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

std::wstring StringAt(const BYTE* p, size_t units)
{
    std::u16string text(units, u'\0');
    for (size_t i = 0; i < units; ++i)
        text[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
    return FromUtf16(text);
}

} // namespace

HINSTANCE RegisterResourceModule(const char* moduleName, std::span<const ResourceEntry> entries)
{
    ModuleTable& t = Table();
    std::lock_guard lock(t.mutex);
    auto m = std::make_unique<ResourceModule>();
    m->name = moduleName ? moduleName : "";
    m->entries = entries;
    // Each call adds a new module, even for a name already registered.
    t.modules.push_back(std::move(m));
    return t.modules.back().get();
}

void UnregisterResourceModule(HINSTANCE module)
{
    ModuleTable& t = Table();
    std::lock_guard lock(t.mutex);
    // Cleared first so later null handles fall back to the first module; erasing then destroys the
    // module object itself.
    if (t.current == module)
        t.current = nullptr;
    std::erase_if(t.modules, [&](auto& m) { return m.get() == module; });
}

HINSTANCE GetResourceModule(const char* moduleName)
{
    ModuleTable& t = Table();
    std::lock_guard lock(t.mutex);
    for (auto& m : t.modules)
        if (moduleName && m->name == moduleName)
            return m.get();
    return nullptr;
}

std::string GetResourceModuleName(HINSTANCE module)
{
    ModuleTable& t = Table();
    std::lock_guard lock(t.mutex);
    return Registered(t, module) ? module->name : std::string();
}

HINSTANCE AfxGetResourceHandle()
{
    return Resolve(nullptr);
}

void AfxSetResourceHandle(HINSTANCE module)
{
    ModuleTable& t = Table();
    std::lock_guard lock(t.mutex);
    t.current = module;
}

HRSRC FindResource(HINSTANCE module, LPCWSTR name, LPCWSTR type)
{
    // Find takes the type before the name, the reverse of this function's parameters.
    return Find(module, type, name, GetThreadUILanguage(), false);
}

HRSRC FindResourceEx(HINSTANCE module, LPCWSTR type, LPCWSTR name, LANGID language)
{
    if (language == 0)
        return Find(module, type, name, GetThreadUILanguage(), false);
    return Find(module, type, name, language, true);
}

// The entry's bytes are already in memory, so loading hands back the found entry itself as the
// HGLOBAL.
HGLOBAL LoadResource(HINSTANCE, HRSRC resource)
{
    if (!resource) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return resource;
}

const void* LockResource(HGLOBAL loaded)
{
    // A pointer into the registered data, valid as long as those entries are.
    return loaded ? static_cast<const ResourceEntry*>(loaded)->data : nullptr;
}

DWORD SizeofResource(HINSTANCE, HRSRC resource)
{
    return resource ? resource->size : 0;
}

LANGID ResourceLanguage(HRSRC resource)
{
    return resource ? resource->language : 0;
}

std::span<const BYTE> ResourceBytes(HINSTANCE module, LPCWSTR name, LPCWSTR type)
{
    HRSRC r = FindResource(module, name, type);
    if (!r)
        return {};
    return {r->data, r->size};
}

std::wstring LoadStringText(HINSTANCE module, UINT id, bool* found)
{
    size_t units = 0;
    const BYTE* p = FindString(module, id, units);
    if (found)
        *found = p != nullptr;
    return p ? StringAt(p, units) : std::wstring();
}

std::string LoadStringNarrow(HINSTANCE module, UINT id, bool* found)
{
    return WideToNarrow(LoadStringText(module, id, found));
}

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size)
{
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring text = LoadStringText(module, id);
    // Keeps room for the terminator: with size 4 and "Hello" it copies "Hel" and returns 3.
    size_t n = std::min(text.size(), size_t(size - 1));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return int(n);
}

int LoadStringA(HINSTANCE module, UINT id, char* buffer, int size)
{
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text = LoadStringNarrow(module, id);
    size_t n = std::min(text.size(), size_t(size - 1));
    // Never end inside a UTF-8 sequence: back up over continuation bytes.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    // Example: "aé" is bytes 61 C3 A9; with size 3, n starts at 2, text[2] is a continuation byte,
    // so only "a" is copied and 1 is returned.
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return int(n);
}

} // namespace tsl::ui
