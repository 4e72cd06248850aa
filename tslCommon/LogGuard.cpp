#include "tslCommon/LogGuard.h"

#include "tslCommon/ProcessUtils.h"
#include "platform/text.h"

#include <cstdio>

namespace ZEL {

namespace {

void AppendEscape(std::string& out, unsigned char byte)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// Length of the valid UTF-8 sequence at the start of `s` (2 to 4), or 0.
std::size_t SequenceLength(std::string_view s)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < n || b(1) < low || b(1) > high)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF)
            return 0;
    return n;
}

} // namespace

std::string EscapeLogText(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = c >= 0x80 ? SequenceLength(bytes.substr(i)) : 0;
        // C2 80..C2 9F are the C1 controls.
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F;
        if (n == 0 || c1) {
            AppendEscape(out, c);
            if (c1)
                AppendEscape(out, static_cast<unsigned char>(bytes[i + 1]));
            i += c1 ? 2 : 1;
            continue;
        }
        out.append(bytes.substr(i, n));
        i += n;
    }
    return out;
}

CLogGuard::CLogGuard(const CLogger& log, std::string eventSource) : log_(log), eventSource_(std::move(eventSource)) {}

void CLogGuard::SetEventSource(std::string eventSource)
{
    std::lock_guard<std::mutex> hold(lock_);
    eventSource_ = std::move(eventSource);
}

void CLogGuard::SetReport(Report report)
{
    std::lock_guard<std::mutex> hold(lock_);
    report_ = std::move(report);
}

void CLogGuard::SetStderr(bool on)
{
    std::lock_guard<std::mutex> hold(lock_);
    stderr_ = on;
}

void CLogGuard::Failed(const char* error) noexcept
{
    try {
        std::lock_guard<std::mutex> hold(lock_);
        // One report per failure: the lines after it fail the same way and stay quiet, and
        // so does the same failure coming back after good lines (a rotation that fails at
        // every size test). The text names the file, so a new file's failure is reported.
        if (error == lastError_)
            return;
        lastError_ = error;
        std::string file = tsl::WideToNarrow(log_.GetFileName());
        if (file.empty())
            file = "(none)";
        const std::string text = "Log file '" + file + "' can't be written, its lines are dropped: " + error;
        reports_.fetch_add(1, std::memory_order_relaxed);
        if (stderr_)
            std::fprintf(stderr, "%s\n", text.c_str());
        if (!eventSource_.empty())
            GetNamedEventLog(tsl::NarrowToWide(eventSource_)).ReportError(0, L"%s", tsl::NarrowToWide(text));
        if (report_)
            report_(text);
    } catch (...) {
        // Nowhere left to tell it.
    }
}

} // namespace ZEL
