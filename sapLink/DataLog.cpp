#include "sapLink/DataLog.h"

#include "platform/atomicfile.h"
#include "platform/syscalls.h"
#include "sapLink/Connection.h"

#include <pthread.h>

namespace sap {

bool writeDataLog(const std::filesystem::path& path, std::string_view job)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return tsl::WriteFileAtomic(path.string(), job, 0600) == 0; // a copy of a print job
}

DataLogWriter::DataLogWriter(WriteFn write) : write_(std::move(write))
{
    if (!write_)
        write_ = [](const std::filesystem::path& path, std::string_view job) { writeDataLog(path, job); };
}

DataLogWriter::~DataLogWriter()
{
    finish();
}

void DataLogWriter::keep(std::filesystem::path path, std::string buffer, std::size_t from)
{
    std::string dropped;
    std::optional<Job> here; // written by the caller when no thread can be started
    {
        std::lock_guard lock(mutex_);
        if (pending_)
            dropped = std::move(pending_->bytes);
        pending_ = Job{std::move(path), std::move(buffer), from};
        if (!running_) {
            if (thread_.joinable()) // it has left its loop: the join does not wait for the lock
                thread_.join();
            // The thread waits for the lock held here.
            if (tsl::sys::StartThread(thread_, [this] { run(); }) == 0) {
                stopping_ = false;
                running_ = true;
            } else {
                here = std::move(pending_);
                pending_.reset();
            }
        }
    }
    wake_.notify_one();
    BufferPool::received().give(std::move(dropped));
    if (here) {
        write_(here->path, here->job());
        BufferPool::received().give(std::move(here->bytes));
    }
}

void DataLogWriter::finish()
{
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        thread = std::move(thread_);
    }
    wake_.notify_one();
    if (thread.joinable())
        thread.join();
}

void DataLogWriter::run()
{
    pthread_setname_np(pthread_self(), kDataLogThreadName); // seen in ps -L and in tests
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_)
            break;
        Job job = std::move(*pending_);
        pending_.reset();
        lock.unlock();
        write_(job.path, job.job());
        BufferPool::received().give(std::move(job.bytes)); // the next connection's receive buffer
        lock.lock();
    }
    running_ = false;
}

} // namespace sap
