// printf-style formatting that is type-safe: every argument carries its type, so a format
// and its arguments can never disagree into undefined behaviour. The output is what the
// same format gives with matching arguments on Windows: "%d" and "%ld" are 32-bit, "%I64d"
// and "%lld" 64-bit; "%s" takes any narrow or wide text and "%S" too (Windows swaps their
// meaning between narrow and wide formats; here the argument's own type decides).
// A text where a number is asked for, or a number where a text is asked for, is printed as
// itself; a missing argument prints nothing.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tsl {

struct FormatArg {
    enum class Kind { Int, UInt, Double, Narrow, Wide, Pointer };
    Kind kind = Kind::Int;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    const void* p = nullptr;
    std::string_view s;
    std::wstring_view ws;
};

namespace detail {

template <class T>
FormatArg MakeFormatArg(const T& v)
{
    FormatArg a;
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        a.kind = FormatArg::Kind::Int, a.i = v ? 1 : 0;
    } else if constexpr (std::is_enum_v<D>) {
        a.kind = FormatArg::Kind::Int, a.i = static_cast<long long>(v);
    } else if constexpr (std::is_same_v<D, wchar_t> || std::is_same_v<D, char16_t> || std::is_same_v<D, char32_t>) {
        a.kind = FormatArg::Kind::Int, a.i = static_cast<long long>(v);
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = FormatArg::Kind::Int, a.i = v;
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = FormatArg::Kind::UInt, a.u = v;
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = FormatArg::Kind::Double, a.d = static_cast<double>(v);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<D, std::nullptr_t>) {
        if constexpr (std::is_pointer_v<T>) {
            a.kind = FormatArg::Kind::Narrow;
            a.s = v ? std::string_view(v) : std::string_view("(null)");
        } else {
            a.kind = FormatArg::Kind::Narrow, a.s = std::string_view(v);
        }
    } else if constexpr (std::is_convertible_v<const T&, std::wstring_view> && !std::is_same_v<D, std::nullptr_t>) {
        if constexpr (std::is_pointer_v<T>) {
            a.kind = FormatArg::Kind::Wide;
            a.ws = v ? std::wstring_view(v) : std::wstring_view(L"(null)");
        } else {
            a.kind = FormatArg::Kind::Wide, a.ws = std::wstring_view(v);
        }
    } else if constexpr (std::is_pointer_v<D> || std::is_same_v<D, std::nullptr_t>) {
        a.kind = FormatArg::Kind::Pointer, a.p = static_cast<const void*>(v);
    } else {
        static_assert(sizeof(T) == 0, "type cannot be formatted");
    }
    return a;
}

} // namespace detail

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args);
std::wstring FormatArgs(std::wstring_view format, std::span<const FormatArg> args);
// The same output appended to `out`, so that a reused buffer needs no new allocation.
void FormatArgsTo(std::string& out, std::string_view format, std::span<const FormatArg> args);
void FormatArgsTo(std::wstring& out, std::wstring_view format, std::span<const FormatArg> args);

// The arguments of an argument list already started (va_list), read in the order and with the
// types that the format's conversions name on Windows: "%d" and "%ld" int, "%I64d" and "%lld"
// 64-bit, "%Id" and "%zd" pointer-sized, "%s" a text of the format's own width and "%S" of the
// other, "%hs" narrow, "%ls" and "%ws" wide, "%c" int, "%p" a pointer, "%f" a double, and a
// "*" width or precision an int. A null text reads "(null)". Texts stay where the caller keeps
// them: use the list while they live. The caller's list is left as it was (read from a copy).
std::vector<FormatArg> ArgsFromList(std::string_view format, va_list args);
std::vector<FormatArg> ArgsFromList(std::wstring_view format, va_list args);

template <class... A>
std::string Format(std::string_view format, const A&... args)
{
    const FormatArg list[sizeof...(A) + 1] = {detail::MakeFormatArg(args)..., FormatArg{}};
    return FormatArgs(format, std::span<const FormatArg>(list, sizeof...(A)));
}

template <class... A>
std::wstring Format(std::wstring_view format, const A&... args)
{
    const FormatArg list[sizeof...(A) + 1] = {detail::MakeFormatArg(args)..., FormatArg{}};
    return FormatArgs(format, std::span<const FormatArg>(list, sizeof...(A)));
}

template <class... A>
void FormatTo(std::string& out, std::string_view format, const A&... args)
{
    const FormatArg list[sizeof...(A) + 1] = {detail::MakeFormatArg(args)..., FormatArg{}};
    FormatArgsTo(out, format, std::span<const FormatArg>(list, sizeof...(A)));
}

template <class... A>
void FormatTo(std::wstring& out, std::wstring_view format, const A&... args)
{
    const FormatArg list[sizeof...(A) + 1] = {detail::MakeFormatArg(args)..., FormatArg{}};
    FormatArgsTo(out, format, std::span<const FormatArg>(list, sizeof...(A)));
}

// Overloads for literals, so that Format("...", ...) and Format(L"...", ...) pick a side.
template <class... A>
std::string Format(const char* format, const A&... args)
{
    return Format(std::string_view(format), args...);
}

template <class... A>
std::wstring Format(const wchar_t* format, const A&... args)
{
    return Format(std::wstring_view(format), args...);
}

} // namespace tsl
