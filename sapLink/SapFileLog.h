// The link's log file: one file per local day ("tsl4sap-%Y-%m-%d.log"), lines of a level mark,
// the local time with its zone offset directly behind it, a blank and the message; the header
// block at the top of every new file; every line also on stderr.
#pragma once
#include "sapLink/SapLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace sap {

class SapFileLog : public SapLog {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit SapFileLog(std::filesystem::path folder, std::string pattern = "tsl4sap-%Y-%m-%d.log",
                        Clock clock = [] { return std::chrono::system_clock::now(); });
    ~SapFileLog() override;

    // Levels 0..n are written.
    void setLevel(int n) { maxLevel_ = n; }
    void setEcho(bool echo) { echo_ = echo; }
    // One header line (CR and LF removed).
    void addHeader(const std::string& line);
    // Opens the file and writes the header when it is new. Throws ZEL::ZELException on failure.
    void open();
    void write(int level, const std::string& text) override;
    std::filesystem::path fileName() const;

private:
    void checkFile(bool forceHeader);
    void writeLine(const std::string& line);
    std::string prefix(int level) const;

    std::filesystem::path folder_;
    std::string pattern_;
    Clock clock_;
    int maxLevel_ = 5;
    bool echo_ = false;
    std::string header_;
    std::recursive_mutex mutex_;
    std::FILE* file_ = nullptr;
    std::tm openTime_{};
    std::tm now_{};
    std::filesystem::path path_;
};

} // namespace sap
