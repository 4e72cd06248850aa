#include "sapLink/SapFileLog.h"

#include "tslCommon/ZELException.h"

#include <cerrno>

namespace sap {

namespace {

constexpr char kMarks[] = " ;#-   ";

std::string strip(std::string text)
{
    std::erase(text, '\r');
    std::erase(text, '\n');
    return text;
}

std::string timeText(const char* pattern, const std::tm& t)
{
    char buf[260];
    std::size_t n = std::strftime(buf, sizeof buf, pattern, &t);
    return std::string(buf, n);
}

} // namespace

SapFileLog::SapFileLog(std::filesystem::path folder, std::string pattern, Clock clock)
    : folder_(std::move(folder)), pattern_(std::move(pattern)), clock_(std::move(clock))
{
}

SapFileLog::~SapFileLog()
{
    if (file_)
        std::fclose(file_);
}

void SapFileLog::addHeader(const std::string& line)
{
    if (!header_.empty())
        header_ += '\n';
    header_ += strip(line);
}

std::filesystem::path SapFileLog::fileName() const
{
    return path_;
}

std::string SapFileLog::prefix(int level) const
{
    char mark = kMarks[level < 0 ? 0 : (level > 6 ? 6 : level)];
    return std::string(1, mark) + timeText("%Y-%m-%d %H:%M:%S", now_) + timeText("%z", now_) + " ";
}

void SapFileLog::writeLine(const std::string& line)
{
    std::string l = strip(line);
    l += '\n';
    if (std::fwrite(l.data(), 1, l.size(), file_) != l.size() || std::fflush(file_) != 0)
        throw ZEL::ZELException("unable to write logfile '%s', errno=%d", path_.string(), errno);
    if (echo_) {
        std::fwrite(l.data(), 1, l.size(), stderr);
        std::fflush(stderr);
    }
}

void SapFileLog::checkFile(bool forceHeader)
{
    std::time_t t = std::chrono::system_clock::to_time_t(clock_());
    localtime_r(&t, &now_);
    if (file_ && (now_.tm_year != openTime_.tm_year || now_.tm_yday != openTime_.tm_yday ||
                  now_.tm_hour != openTime_.tm_hour)) {
        std::fclose(file_);
        file_ = nullptr;
    }
    bool header = forceHeader;
    if (!file_) {
        openTime_ = now_;
        if (folder_.empty() || pattern_.size() < 3)
            throw ZEL::ZELException("No logfile path/name defined");
        path_ = folder_ / timeText(pattern_.c_str(), now_);
        file_ = std::fopen(path_.c_str(), "a+");
        if (!file_)
            throw ZEL::ZELException("unable to open logfile '%s' with mode '%s', errno=%d", path_.string(), "a+", errno);
        std::fseek(file_, 0, SEEK_END);
        if (std::ftell(file_) < 4) {
            if (std::ftell(file_) == 0)
                std::fputs("\xEF\xBB\xBF", file_); // a new file starts with its byte-order mark
            header = true;
        }
    }
    if (header) {
        std::size_t start = 0;
        while (start <= header_.size()) {
            std::size_t end = header_.find('\n', start);
            std::string piece = header_.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!piece.empty())
                writeLine(prefix(1) + piece);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
}

void SapFileLog::open()
{
    std::lock_guard lock(mutex_);
    checkFile(true);
}

void SapFileLog::write(int level, const std::string& text)
{
    if (level > maxLevel_)
        return;
    std::lock_guard lock(mutex_);
    checkFile(false);
    if (level == 0)
        writeLine("");
    writeLine(prefix(level) + text);
}

} // namespace sap
