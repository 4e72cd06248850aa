// tsl::RegKey and the REG_MULTI_SZ helpers, over the handle layer.
#include "platform/registry.h"

#include "platform/registry_handles.h"

#include <array>

namespace tsl {

using namespace reg;

// Each string is followed by one zero, and the list ends with one more. For example, {"a","bc"}
// gives 'a' 0 'b' 'c' 0 0, and an empty list gives the single byte 0. An empty item writes a zero
// pair, which SplitMultiString reads as the end.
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

// Reading stops at the first empty item, which is the closing zero pair, or at the end of the
// data. A last item without its zero is still taken, and null data yields an empty list.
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

// The self-check keeps a self-move from closing its own handle. Release empties `other`, so only
// this object will close the handle.
RegKey& RegKey::operator=(RegKey&& other) noexcept
{
    if (this != &other) {
        Close();
        key_ = other.Release();
    }
    return *this;
}

// Any handle already held is closed before OpenKey writes the new one into key_.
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

// Trailing zeros are stripped, so a value written by SetString with its terminator reads back
// without it. REG_EXPAND_SZ text is returned unexpanded.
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

// The stored type must equal `wanted` and the size must be exactly sizeof(T). For example, DWORD
// bytes 01 02 00 00 give 0x201.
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

// Low byte first: 0x12345678 becomes 78 56 34 12, the layout GetFixed reads back.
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

// Any failure, including a missing value or a value of another type, yields the fallback.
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

// Sizes above 32 bits are refused before they reach SetRaw.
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

// The copy gives DeleteKeyRaw a zero-terminated name.
LONG RegKey::DeleteTree(std::string_view subKey)
{
    return DeleteKeyRaw(key_, std::string(subKey).c_str(), true);
}

// Indexes count up from 0 until ERROR_NO_MORE_ITEMS. Any other error is returned with `out`
// holding the names read so far.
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

// Enumerates the same way as SubKeyNames, copying each value's bytes into its Value.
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
