/*
 * Adapts the suite's CLogger to the SapLog interface: the constructor sets the folder, name
 * pattern, level, marks, echo, size limits and clock once. Later writes go through guard_, so a
 * file failure after opening is counted in failedWrites() instead of thrown. Batched lines keep
 * the time that stamp() gave them and are converted to wide text for the logger.
 */
#include "sapLink/SapFileLog.h"

namespace sap {

SapFileLog::SapFileLog(const std::filesystem::path& folder, const std::string& pattern, ZEL::LogClock clock)
    : clock_(clock ? clock : ZEL::LogClock(ZEL::SystemLogTime))
{
    logger_.SetPath(folder.string());
    logger_.SetFileName(pattern);
    logger_.SetLevel(5);
    logger_.SetLevelMarks(kLevelMarks);
    logger_.SetMakeFolder(true); // made at start; made again when it is lost while running
    logger_.SetEncoding(3);
    logger_.SetEcho(true);
    logger_.SetErrorsOnlyLimit(10LL << 30);
    logger_.SetStopLimit(5LL << 30);
    logger_.SetMaxSize(0);
    logger_.SetCheckInterval(100);
    // The logger and stamp() read the same clock, so lines written at once and lines stamped
    // earlier share one time base.
    logger_.SetClock(clock_);
}

void SapFileLog::write(int level, const std::string& text)
{
    guard_([&] { logger_.Log(level, "%s", text); });
}

void SapFileLog::stamp(Pending& line) const
{
    const ZEL::LogTime now = clock_();
    line.seconds = now.seconds;
    line.milliseconds = now.milliseconds;
}

void SapFileLog::writeLines(const std::vector<Pending>& lines)
{
    std::vector<ZEL::CLogger::BatchLine> batch(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        batch[i].level = lines[i].level;
        batch[i].time = {lines[i].seconds, lines[i].milliseconds};
        batch[i].text = tsl::NarrowToWide(lines[i].text);
    }
    guard_([&] { logger_.LogBatch(batch); });
}

} // namespace sap
