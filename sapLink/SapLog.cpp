/*
 * Implements the batching, recording and masking helpers of the SAP log. RequestLog keeps a
 * request's enabled lines, each stamped at once through its target, and hands them over in one
 * writeLines call at flush() or destruction. MemoryLog keeps every line under a mutex so that
 * tests can look lines up. maskSessionCookies hides cookie values before a reply is logged.
 */
#include "sapLink/SapLog.h"

#include <cstdio>
#include <exception>

namespace sap {

RequestLog::~RequestLog()
{
    try {
        flush();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tsl4sapServer: log lines of a request lost: %s\n", e.what());
    }
}

void RequestLog::write(int level, const std::string& text)
{
    // Lines at a disabled level are dropped here, so they are never stamped or kept until the
    // flush.
    if (!target_.enabled(level))
        return;
    Pending& line = lines_.emplace_back();
    line.level = level;
    line.text = text;
    // The line is stamped now and not at flush, so the written time is the time the line was made.
    target_.stamp(line);
}

void RequestLog::flush()
{
    if (lines_.empty())
        return;
    std::vector<Pending> lines;
    // The swap empties lines_ before the target writes. If writeLines throws, the destructor finds
    // nothing left and does not write the same lines a second time.
    lines.swap(lines_);
    target_.writeLines(lines);
}

void MemoryLog::write(int level, const std::string& text)
{
    std::lock_guard lock(mutex_);
    lines_.push_back({level, text});
}

std::vector<MemoryLog::Line> MemoryLog::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

bool MemoryLog::has(const std::string& text, int level) const
{
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
        if (l.text == text && (level < 0 || l.level == level))
            return true;
    return false;
}

int MemoryLog::count(const std::string& part) const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& l : lines_)
        if (l.text.find(part) != std::string::npos)
            ++n;
    return n;
}

std::string MemoryLog::joined() const
{
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& l : lines_)
        all += std::to_string(l.level) + " " + l.text + "\n";
    return all;
}

std::string maskSessionCookies(std::string text)
{
    static constexpr std::string_view kName = "tslRouterSession=";
    std::size_t pos = 0;
    while ((pos = text.find(kName, pos)) != std::string::npos) {
        std::size_t start = pos + kName.size();
        std::size_t end = start;
        // The value ends at ';', CR, LF or the end of the text.
        while (end < text.size() && text[end] != ';' && text[end] != '\r' && text[end] != '\n')
            ++end;
        text.replace(start, end - start, "***");
        // For example, "tslRouterSession=abc; x" becomes "tslRouterSession=***; x". The search
        // resumes after the three stars, so the replaced part is not searched again.
        pos = start + 3;
    }
    return text;
}

} // namespace sap
