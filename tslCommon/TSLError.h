// The error record of the XML layer and the document classes: a code and a narrow text.
// Thrown and caught by value.
#pragma once
#include "platform/format.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace ZEL {

class CTSLError {
public:
    // The longest formatted part a record keeps; longer output is cut on a character boundary.
    static constexpr size_t kMaxFormatted = 127;

    explicit CTSLError(int code) : code_(code), text_("no exception text") {}

    template <class... A>
    CTSLError(int code, std::string_view format, const A&... args)
        : code_(code), text_(Cut(tsl::Format(format, args...)))
    {
    }

    // Code 0.
    template <class F, class... A>
    requires(!std::is_integral_v<std::remove_cvref_t<F>> &&
             std::is_convertible_v<const F&, std::string_view>) explicit CTSLError(const F& format, const A&... args)
        : CTSLError(0, std::string_view(format), args...)
    {
    }

    // The formatted text, two line feeds, then `extra` (which is kept whole).
    template <class... A>
    static CTSLError WithDetails(int code, std::string_view extra, std::string_view format, const A&... args)
    {
        CTSLError e(code, format, args...);
        e.text_ += "\n\n";
        e.text_ += extra;
        return e;
    }

    int Code() const noexcept { return code_; }
    const std::string& Text() const noexcept { return text_; }

private:
    static std::string Cut(std::string text);

    int code_;
    std::string text_;
};

} // namespace ZEL
