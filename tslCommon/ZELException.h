// The error record thrown by the common library's logger and synchronisation wrappers:
// a numeric code (0 for every thrower of the suite) and a wide text.
#pragma once
#include "platform/format.h"
#include "platform/text.h"

#include <exception>
#include <string>

namespace ZEL {

class ZELException : public std::exception {
public:
    // A narrow format is widened first and then used as a wide format.
    template <class... A>
    explicit ZELException(std::string_view format, const A&... args)
        : ZELException(0, tsl::Format(std::wstring_view(tsl::NarrowToWide(format)), args...))
    {
    }
    template <class... A>
    explicit ZELException(std::wstring_view format, const A&... args) : ZELException(0, tsl::Format(format, args...))
    {
    }
    template <class... A>
    explicit ZELException(const char* format, const A&... args) : ZELException(std::string_view(format), args...)
    {
    }
    template <class... A>
    explicit ZELException(const wchar_t* format, const A&... args) : ZELException(std::wstring_view(format), args...)
    {
    }

    int Code() const noexcept { return code_; }
    const std::wstring& Text() const noexcept { return text_; }
    const char* what() const noexcept override { return narrow_.c_str(); }

private:
    ZELException(int code, std::wstring text) : code_(code), text_(std::move(text)), narrow_(tsl::WideToNarrow(text_))
    {
    }

    int code_;
    std::wstring text_;
    std::string narrow_;
};

} // namespace ZEL
