/*
 * Checks that CLoggerRouterLog writes through a ZEL::CGuardedLogger: a formatted entry and the
 * two-line lock time-out entry of CtslRouterModel reach the file. An entry whose file cannot be
 * opened is dropped, and the guard reports it only once, even when it is logged from another
 * thread. Entries written after the directory appears reach the file again.
 */
#include "test_root.h"

#include "tslRouterClient/LoggerRouterLog.h"
#include "tslRouterClient/RouterModel.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace router;

TEST(LoggerRouterLog, EntriesReachTheFileLogger)
{
    tsltest::TempDir dir;
    ZEL::CGuardedLogger<> logger;
    logger.SetPath(dir.path().string());
    logger.SetFileName("router.log");
    logger.SetEncoding(1);
    logger.SetLevel(5);
    logger.Open();
    CLoggerRouterLog log(logger);
    log.Log(1, "UPDATE(-%d) %d", 3, 10061);

    // A lock time-out entry has two lines.
    CtslRouterModel model(nullptr, &log);
    // A 10 ms lock time-out lets Lock(2) fail quickly while the other thread holds the lock.
    model.SetTimings(ModelTimings{std::chrono::milliseconds(10)});
    std::promise<void> held, release;
    std::thread holder([&] {
        CModelLock lock(model, 6);
        // The held promise makes sure locker 6 owns the model before the main thread tries, so the
        // failure is certain and not a race.
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    // The failed attempt logs both the requesting locker (2) and the last locker (6), which the
    // file checks below look for.
    EXPECT_FALSE(model.Lock(2));
    release.set_value();
    holder.join();
    // The file is closed before it is read back.
    logger.CloseFile();

    const std::string text = tsltest::ReadFile(dir.path() / "router.log");
    EXPECT_NE(text.find("UPDATE(-3) 10061"), std::string::npos);
    EXPECT_NE(text.find("Database already locked (2)"), std::string::npos);
    EXPECT_NE(text.find("Last locker = 6"), std::string::npos);
}

// An entry whose file cannot be opened is dropped and reported once, on any thread.
TEST(LoggerRouterLog, AFileThatCannotBeOpenedCostsTheEntryOnly)
{
    tsltest::TempDir dir;
    ZEL::CGuardedLogger<> logger;
    // The logs directory is not created, so every open fails until the directory is created
    // further down.
    logger.SetPath((dir.path() / "logs").string());
    logger.SetFileName("router.log");
    logger.SetLevel(5);
    logger.Guard().SetStderr(false);
    std::vector<std::string> reports;
    // Reports are collected rather than printed, so the test can count them.
    logger.Guard().SetReport([&reports](const std::string& text) { reports.push_back(text); });
    CLoggerRouterLog log(logger);
    std::thread reader([&log] {
        for (int i = 0; i < 5; ++i)
            EXPECT_NO_THROW(log.Log(1, "EventThread recv error %d", i));
    });
    reader.join();
    // Five failed entries produce one report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("router.log"), std::string::npos) << reports[0];

    std::filesystem::create_directories(dir.path() / "logs");
    log.Log(2, "back");
    EXPECT_NE(tsltest::ReadFile(dir.path() / "logs" / "router.log").find("back"), std::string::npos);
    // A successful write after recovery adds no report.
    EXPECT_EQ(reports.size(), 1u);
}

} // namespace
