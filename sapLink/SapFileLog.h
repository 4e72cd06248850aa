// The link's log file through the suite's logger in its SAP variant: one file per local day
// ("tsl4sap-%Y-%m-%d.log"), lines of a level mark, the local time with its zone offset
// directly behind it, a blank and the message; the header block at the top of every new file;
// every line also on stderr.
#pragma once
#include "sapLink/SapLog.h"
#include "tslCommon/LogGuard.h"
#include "tslCommon/Logger.h"

#include <filesystem>
#include <string>

namespace sap {

// The marks of levels 0 to 6 (blank, ";", "#", "-", blanks), with five blanks behind them.
inline constexpr char kLevelMarks[] = " ;#-        ";

class SapFileLog : public SapLog {
public:
    // clock: a code seam for tests (the system clock by default).
    explicit SapFileLog(const std::filesystem::path& folder, const std::string& pattern = "tsl4sap-%Y-%m-%d.log",
                        ZEL::LogClock clock = ZEL::SystemLogTime);

    void setEcho(bool echo) { logger_.SetEcho(echo); }
    // One header line (CR and LF removed).
    void addHeader(const std::string& line) { logger_.AddHeader("%s", line); }
    // Opens the file and writes the header. Throws ZEL::ZELException on failure (the start
    // needs its log); later writes never throw.
    void open() { logger_.Open(); }
    void write(int level, const std::string& text) override;
    bool enabled(int level) const override { return level >= 0 && logger_.IsLevelEnabled(level); }
    void stamp(Pending& line) const override;
    // One lock and one write for all the lines (and one for their echo).
    void writeLines(const std::vector<Pending>& lines) override;
    std::wstring fileName() const { return logger_.GetFileName(); }
    ZEL::CLogger& logger() { return logger_; }
    // Failures of the file after it was opened: reported once each, the line dropped.
    int failedWrites() const { return guard_.ReportCount(); }

private:
    ZEL::CLogger logger_{ZEL::LoggerVariant::SapLink};
    const ZEL::LogClock clock_;
    // A full or lost log volume costs lines, never a connection or the link.
    ZEL::CLogGuard guard_{logger_, "tsl4sapServer"};
};

} // namespace sap
