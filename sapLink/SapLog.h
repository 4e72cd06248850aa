// The SAP link writes its log through this small interface: the program installs the file
// logger, tests install a recorder. Levels are the logger's: 0 plain, 1 header, 2 error,
// 4 info, 5 debug.
#pragma once
#include "platform/format.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sap {

class SapLog {
public:
    virtual ~SapLog() = default;

    template <class... A>
    void debug(std::string_view fmt, const A&... args)
    {
        write(5, tsl::Format(fmt, args...));
    }
    template <class... A>
    void info(std::string_view fmt, const A&... args)
    {
        write(4, tsl::Format(fmt, args...));
    }
    template <class... A>
    void error(std::string_view fmt, const A&... args)
    {
        write(2, tsl::Format(fmt, args...));
    }
    template <class... A>
    void log(int level, std::string_view fmt, const A&... args)
    {
        write(level, tsl::Format(fmt, args...));
    }

    // One message at a level; may throw on file errors (callers catch at thread level).
    virtual void write(int level, const std::string& text) = 0;

    // A line made now and written later, with the time it was made at.
    struct Pending {
        int level = 0;
        std::string text;
        std::int64_t seconds = 0;
        int milliseconds = 0;
    };
    // Whether a line at the level would be written at all.
    virtual bool enabled(int) const { return true; }
    // Gives a pending line the time of now (in this log's clock).
    virtual void stamp(Pending&) const {}
    // Writes pending lines in their order; by default one by one.
    virtual void writeLines(const std::vector<Pending>& lines)
    {
        for (const Pending& line : lines)
            write(line.level, line.text);
    }
};

// The lines of one request, kept and handed to another log together at flush() and at the
// end of the request, so that they cost one write instead of one each. Each line keeps the
// time it was made at. One thread only.
class RequestLog : public SapLog {
public:
    explicit RequestLog(SapLog& target) : target_(target) {}
    // Flushes; an error of the log goes to stderr, since a destructor must not throw.
    ~RequestLog() override;
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    void write(int level, const std::string& text) override;
    bool enabled(int level) const override { return target_.enabled(level); }
    void stamp(Pending& line) const override { target_.stamp(line); }
    // Hands the kept lines to the target log (may throw as the target does).
    void flush();

private:
    SapLog& target_;
    std::vector<Pending> lines_;
};

// Keeps every line in memory; used by tests and as a sink before the file is set up.
class MemoryLog : public SapLog {
public:
    struct Line {
        int level;
        std::string text;
    };
    void write(int level, const std::string& text) override;
    std::vector<Line> lines() const;
    // True when some line at the level (or any level with -1) equals the text.
    bool has(const std::string& text, int level = -1) const;
    // Number of lines that contain the text.
    int count(const std::string& part) const;
    std::string joined() const;

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// Discards everything.
class NullLog : public SapLog {
public:
    void write(int, const std::string&) override {}
};

// Replaces every "tslRouterSession=<value>" in a text by "tslRouterSession=***" so that
// a logged reply header never shows the session.
std::string maskSessionCookies(std::string text);

} // namespace sap
