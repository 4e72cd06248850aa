/*
 * Checks that CLoggerRouterLog hands the model's entries to a ZEL::CLogger writing to a file in a
 * temporary directory: one formatted entry logged directly, and the two-line entry the model
 * writes when its lock cannot be taken in time. The file is read back only after the logger has
 * closed it.
 */
#include "test_root.h"

#include "tslRouterAdmin/core/LoggerRouterLog.h"
#include "tslRouterAdmin/core/RouterModel.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

TEST(LoggerRouterLog, EntriesReachTheFileLogger)
{
    tsltest::TempDir dir;
    ZEL::CLogger logger;
    logger.SetPath(dir.path().string());
    logger.SetFileName("router.log");
    logger.SetEncoding(1);
    logger.SetLevel(5);
    logger.Open();
    CLoggerRouterLog log(logger);
    log.Log(1, "UPDATE(-%d) %d", 3, 10061);

    // A lock time-out entry has two lines.
    CtslRouterModel model(nullptr, &log);
    model.SetTimings(ModelTimings{std::chrono::milliseconds(10)});
    std::promise<void> held, release;
    std::thread holder([&] {
        // The holder thread takes the model lock as locker 6 and keeps it until `release` is set,
        // so the main thread's attempt meets a held lock.
        CModelLock lock(model, 6);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    // With the 10 ms timing set above, locker 2 gives up while the holder still owns the lock; the
    // failed attempt produces the two lines checked below.
    EXPECT_FALSE(model.Lock(2));
    release.set_value();
    holder.join();
    // The holder has been joined first, so no further lock entries can reach the logger once it is
    // closed.
    logger.CloseFile();

    const std::string text = tsltest::ReadFile(dir.path() / "router.log");
    EXPECT_NE(text.find("UPDATE(-3) 10061"), std::string::npos);
    EXPECT_NE(text.find("Database already locked (2)"), std::string::npos);
    EXPECT_NE(text.find("Last locker = 6"), std::string::npos);
}

} // namespace
