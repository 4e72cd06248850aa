// The job data log: the file holds the last job handed in, whole. It is written on a thread of
// its own, so no connection waits for the disk (the file is flushed to disk on every write).
#pragma once
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace sap {

// Writes the job data log whole (temporary name, then rename), mode 0600. False on failure.
bool writeDataLog(const std::filesystem::path& path, std::string_view job);

// The name of the writer's thread.
inline constexpr const char* kDataLogThreadName = "sap-datalog";

class DataLogWriter {
public:
    using WriteFn = std::function<void(const std::filesystem::path&, std::string_view)>;

    // `write` stands in for writeDataLog (tests hold it back).
    explicit DataLogWriter(WriteFn write = {});
    ~DataLogWriter(); // finish()
    DataLogWriter(const DataLogWriter&) = delete;
    DataLogWriter& operator=(const DataLogWriter&) = delete;

    // Takes the job for `path`: the bytes of `buffer` from `from` on. A job handed in before whose
    // write has not begun is dropped: the file keeps only the latest, so a burst of jobs writes it
    // a few times, not once each.
    void keep(std::filesystem::path path, std::string buffer, std::size_t from = 0);
    // Writes the job it still holds and ends the thread; a later keep starts one again.
    void finish();

private:
    struct Job {
        std::filesystem::path path;
        std::string bytes;
        std::size_t from = 0;
        std::string_view job() const { return std::string_view(bytes).substr(std::min(from, bytes.size())); }
    };
    void run();

    WriteFn write_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> pending_;
    bool running_ = false, stopping_ = false;
    std::thread thread_;
};

} // namespace sap
