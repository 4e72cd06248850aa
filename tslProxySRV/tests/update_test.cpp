// The update of the cached item lists against the central-server simulator: "$$valid.txt",
// the greeting and its retry schedule, the depth-first download, install and abort, the hourly
// wait and the forced passes.
#include "peers/tslServerSim/ServerSim.h"
#include "peers/tslsimtree/TreeBuilder.h"
#include "platform/syscalls.h"
#include "testing/ports/refusing_port.h"
#include "testing/temp_root.h"
#include "testing/wait.h"
#include "tslCommon/ItemsIO.h"
#include "tslProxySRV/Update.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

using namespace proxy;

namespace {

// The folder lists here are /, A, A/A1, B and itemstmp, the five in kDepthFirst. The .. item is
// passed over, and itemstmp is a folder whose name matches the temporary list name.
const char* kTree = R"(item / B B name.de=B
item / A A name.de=A
item / obj O name.de=O
item / itemstmp itemstmp name.de=T
item / ROT .. name.de=Up
item /A/ A1 A1 name.de=A1
item /A/ obj x.xml name.de=X
item /B/ obj y.xml name.de=Y
)";

constexpr std::int64_t kDbSeconds = 1765000000; // 2025-12-06 05:46:40 UTC

std::uint64_t FileTime(std::int64_t seconds)
{
    // Unix seconds to FILETIME ticks: 11644473600 seconds separate the FILETIME epoch from the
    // Unix one, and each second is 10,000,000 ticks of 100 ns.
    return (static_cast<std::uint64_t>(seconds) + 11644473600ull) * 10000000ull;
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // Each search resumes one past the last hit, so overlapping matches are counted too.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = dir_.path() / "server";
        cache_ = dir_.path() / "cache";
        tslsimtree::BuildTree(kTree, server_);
        fs::create_directories(cache_);
        options_.root = server_;
        options_.commandIdleMs = 100;
        options_.commandWaitMs = 3000;
        // The time the simulator reports in its greeting; tests move it forward to make a pass
        // necessary.
        options_.databaseTime = FileTime(kDbSeconds);
        log_.SetPath(dir_.path().string());
        log_.SetFileName("proxy.log");
        log_.SetLevel(6);
        context_.mark = L"U";
    }
    void TearDown() override
    {
        if (sim_)
            sim_->Stop();
    }

    void StartSim()
    {
        sim_ = std::make_unique<tslsim::CServerSim>(options_);
        ASSERT_EQ(sim_->Start(), 0u);
    }
    // A new update object (as after a restart); `pause` is the code seam of its waits.
    CItemListUpdate& MakeUpdate(std::function<void(std::chrono::milliseconds)> pause = {},
                                const std::function<void(UpdateSetup&)>& adjust = {})
    {
        UpdateSetup s;
        s.cachePath = cache_.string() + "/";
        s.serverName = "127.0.0.1";
        // Without a simulator the port is 1; the test that runs without one sets its own port
        // through adjust.
        s.serverPort = sim_ ? sim_->Port() : 1;
        s.version[0] = 1;
        s.log = &log_;
        s.updateContext = &context_;
        s.itemsSemaphore = &semaphore_;
        // A short lock time-out makes the busy-semaphore install give up quickly.
        s.lockTimeoutMs = 20;
        s.access.firstWaitMs = 3000;
        s.access.bodyWaitMs = 3000;
        s.access.connectWaitMs = 3000;
        // The default pause returns at once, so retry and hourly waits cost no time unless a test
        // counts them or stops there.
        s.pause = pause ? std::move(pause) : [](std::chrono::milliseconds) {};
        if (adjust)
            adjust(s);
        // Replacing update_ destroys the object an earlier call returned, so a reference kept from
        // that call must not be used afterwards.
        update_ = std::make_unique<CItemListUpdate>(std::move(s));
        return *update_;
    }
    // The GETF paths the simulator was asked for, in order.
    std::vector<std::string> Fetched() const
    {
        std::vector<std::string> out;
        for (const std::string& c : sim_->Commands())
            if (c.rfind("GETF ", 0) == 0)
                out.push_back(c);
        return out;
    }
    std::vector<std::string> Files(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(cache_))
            if (e.path().filename() == name)
                out.push_back(fs::relative(e.path(), cache_).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string LogText()
    {
        // The log is closed first so that everything written so far is in the file before it is
        // read.
        log_.CloseFile();
        return tsltest::ReadFile(dir_.path() / "proxy.log");
    }
    // Snapshot of every installed list.
    std::map<std::string, std::string> Lists() const
    {
        std::map<std::string, std::string> out;
        for (const std::string& f : Files("$$items.xml"))
            out[f] = tsltest::ReadFile(cache_ / f);
        return out;
    }
    // Serves "GETF /B/$$items.xml" with `failure`, everything else as usual.
    void FailListOfB(std::function<void(tslsim::CSession&)> failure)
    {
        // The default GETF handler is captured so that every other path is served unchanged.
        auto normal = tslsim::DefaultHandlers().at("GETF");
        sim_->SetHandler("GETF", [normal, failure](tslsim::CSession& s) {
            if (s.arg(0) == "/B/$$items.xml")
                failure(s);
            else
                normal(s);
        });
    }

    tsltest::TempDir dir_;
    fs::path server_, cache_;
    tslsim::SimOptions options_;
    std::unique_ptr<tslsim::CServerSim> sim_;
    ZEL::CLogger log_;
    ZEL::CLogContext context_;
    // The items semaphore the update must take before installing lists; a test holds it to make
    // the install time out.
    ZEL::CSemaphore semaphore_{1, 1};
    std::unique_ptr<CItemListUpdate> update_;
};

// Depth first: a folder's subfolders are fetched before its next sibling, so A/A1 comes before B.
const std::vector<std::string> kDepthFirst = {
    "GETF /$$items.xml en ",   "GETF /A/$$items.xml en ",        "GETF /A/A1/$$items.xml en ",
    "GETF /B/$$items.xml en ", "GETF /itemstmp/$$items.xml en ",
};

} // namespace

TEST_F(UpdateTest, FirstPassFetchesDepthFirstAndInstalls)
{
    StartSim();
    CItemListUpdate* self = nullptr;
    // A ten-second pause is one step of the hourly wait, so stopping there ends the thread after
    // exactly one pass.
    CItemListUpdate& update = MakeUpdate([&](std::chrono::milliseconds ms) {
        if (ms == std::chrono::seconds(10))
            self->StopUpdate(); // the hourly wait
    });
    // self is set only now because the pause lambda had to be built before the object existed.
    self = &update;
    update.UpdateThread();

    EXPECT_EQ(Fetched(), kDepthFirst);
    // Only file names change at the install: the folder "itemstmp" keeps its name.
    EXPECT_EQ(Files("$$items.xml"), (std::vector<std::string>{"$$items.xml", "A/$$items.xml", "A/A1/$$items.xml",
                                                              "B/$$items.xml", "itemstmp/$$items.xml"}));
    EXPECT_TRUE(Files("$$itemstmp.xml").empty());
    EXPECT_FALSE(fs::exists(cache_ / "items"));
    // The valid file records the greeting's database time once the lists are installed.
    EXPECT_EQ(tsltest::ReadFile(cache_ / "$$valid.txt"), "U 2025-12-06 05:46:40\n");
    EXPECT_TRUE(update.IsCacheValid());
    EXPECT_EQ(update.LastUpdateTime(), kDbSeconds);
    EXPECT_EQ(update.GetServerDbTime(), FileTime(kDbSeconds));
    ZEL::CItemList root;
    root.Load(cache_.string() + "/", "$$items.xml"); // still signed

    const std::string log = LogText();
    EXPECT_NE(log.find("Update: $$valid.txt not available"), std::string::npos);
    EXPECT_NE(log.find("Update connected to tessaline server '127.0.0.1:"), std::string::npos);
    EXPECT_NE(log.find("LastChange = 2025-12-06 05:46:40 UTC; LastUpdate=1970-01-01 00:00:00 UTC"), std::string::npos);
    EXPECT_NE(log.find("Update from tessaline Server database successful"), std::string::npos);
    EXPECT_NE(log.find("asking 'GETF /A/A1/$$items.xml en '"), std::string::npos);
    EXPECT_NE(log.find("Update next try in 1 hour"), std::string::npos);
    EXPECT_NE(log.find("Update thread stopped"), std::string::npos);
    EXPECT_EQ(log.find("/../"), std::string::npos); // the item ".." is passed over
}

TEST_F(UpdateTest, SameDatabaseTimeIsNotNecessaryOneSecondLaterFetches)
{
    StartSim();
    // The first object fetches all five lists and writes $$valid.txt.
    ASSERT_TRUE(MakeUpdate().RunPass());
    ASSERT_EQ(Fetched().size(), 5u);

    // After a restart "$$valid.txt" carries the last update.
    CItemListUpdate& again = MakeUpdate();
    // A new object knows nothing about the cache until ReadValidFile. With the file present it
    // starts out valid, with the stored last update.
    again.ReadValidFile();
    EXPECT_TRUE(again.IsCacheValid());
    // The greeting reports the same database time as the last update, so no list is fetched.
    ASSERT_TRUE(again.RunPass());
    EXPECT_EQ(Fetched().size(), 5u);
    EXPECT_NE(LogText().find("Update is not necessary"), std::string::npos);

    // One second later in the simulator is enough to make the next pass fetch all five lists
    // again.
    options_.databaseTime = FileTime(kDbSeconds + 1);
    sim_->SetOptions(options_);
    ASSERT_TRUE(again.RunPass());
    EXPECT_EQ(Fetched().size(), 10u);
    EXPECT_EQ(again.LastUpdateTime(), kDbSeconds + 1);
    EXPECT_EQ(tsltest::ReadFile(cache_ / "$$valid.txt"), "U 2025-12-06 05:46:41\n");
}

TEST_F(UpdateTest, AnAbortedPassLeavesTheOldListsAndNoTemporaryFiles)
{
    StartSim();
    ASSERT_TRUE(MakeUpdate().RunPass());
    const auto before = Lists();
    const std::string validBefore = tsltest::ReadFile(cache_ / "$$valid.txt");
    const std::string listOfB = tsltest::ReadFile(server_ / "B/$$items.xml");

    struct Case {
        const char* what;
        std::function<void(tslsim::CSession&)> failure;
        const char* logged;
    };
    // Four ways the list of B can fail: a 550 refusal, a body cut off by a dropped connection,
    // text that no longer matches its signature, and a list with no signature.
    const std::vector<Case> cases = {
        {"refused", [](tslsim::CSession& s) { s.Reply("550 2 /B/$$items.xml"); },
         "Update has no accesss to '/B/\\$$items.xml'; Error 1,"},
        {"cut short",
         [](tslsim::CSession& s) {
             s.Reply("200 5000 P 0,0");
             s.Send("<tsl-items");
             s.Drop();
         },
         "Update has no accesss to '/B/\\$$items.xml'; Error 1,"},
        {"altered",
         [listOfB](tslsim::CSession& s) {
             std::string text = listOfB;
             text.replace(text.find(">Y<"), 3, ">Z<");
             s.ReplyBody('P', 0, text);
         },
         "Update can't read '/B//$$itemstmp.xml'"},
        {"unsigned", [](tslsim::CSession& s) { s.ReplyBody('P', 0, "<?xml version=\"1.0\"?><tsl-items/>"); },
         "Update can't read '/B//$$itemstmp.xml'"},
    };
    std::int64_t seconds = kDbSeconds;
    for (const Case& c : cases) {
        FailListOfB(c.failure);
        // Each case moves the database time on by one second, so the pass is needed even after the
        // earlier ones.
        options_.databaseTime = FileTime(++seconds);
        sim_->SetOptions(options_);
        CItemListUpdate& update = MakeUpdate();
        update.ReadValidFile();
        ASSERT_TRUE(update.RunPass());
        // One failed list aborts the whole pass: the last update stays at the first pass's time
        // and nothing downloaded is kept.
        EXPECT_EQ(update.LastUpdateTime(), kDbSeconds) << c.what;
        EXPECT_TRUE(update.Downloads().empty()) << c.what;
        EXPECT_TRUE(Files("$$itemstmp.xml").empty()) << c.what;
        EXPECT_EQ(Lists(), before) << c.what;
        EXPECT_EQ(tsltest::ReadFile(cache_ / "$$valid.txt"), validBefore) << c.what;
        const std::string log = LogText();
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
        EXPECT_NE(log.find("Update from tessaline Server database aborted"), std::string::npos) << c.what;
    }
}

TEST_F(UpdateTest, ABusySemaphoreAbortsTheInstallAndTheNextPassFetchesAgain)
{
    StartSim();
    CItemListUpdate& update = MakeUpdate();
    // The test holds the items semaphore across the first pass, so the install waits lockTimeoutMs
    // and gives up.
    ASSERT_FALSE(semaphore_.Lock(0));
    ASSERT_TRUE(update.RunPass());
    semaphore_.Unlock();
    EXPECT_TRUE(Files("$$itemstmp.xml").empty());
    // The downloaded temporary lists are removed as well, so the cache stays as empty as before.
    EXPECT_TRUE(Files("$$items.xml").empty());
    EXPECT_FALSE(fs::exists(cache_ / "$$valid.txt"));
    EXPECT_FALSE(update.IsCacheValid());
    EXPECT_EQ(update.LastUpdateTime(), 0);
    EXPECT_NE(LogText().find("Update timeout while locking"), std::string::npos);

    // With the semaphore free, the next pass fetches all five lists again, 10 GETF commands in
    // total.
    ASSERT_TRUE(update.RunPass());
    EXPECT_EQ(Fetched().size(), 10u);
    EXPECT_EQ(Files("$$items.xml").size(), 5u);
    EXPECT_TRUE(update.IsCacheValid());
}

TEST_F(UpdateTest, AListThatCannotTakeItsNameIsLoggedAndTheOthersAreInstalled)
{
    StartSim();
    CItemListUpdate& update = MakeUpdate();
    {
        // Only the rename onto B's list fails, and only once; the guard removes the fault when the
        // block closes.
        tsl::sys::FaultGuard denied(tsl::sys::Fault::Error(tsl::sys::Call::Rename, EACCES).On("/B/$$items.xml"));
        ASSERT_TRUE(update.RunPass());
        EXPECT_EQ(denied.Fired(), 1);
    }
    // The other four lists are installed while B keeps its temporary file, and the cache still
    // counts as valid.
    EXPECT_EQ(Files("$$items.xml"),
              (std::vector<std::string>{"$$items.xml", "A/$$items.xml", "A/A1/$$items.xml", "itemstmp/$$items.xml"}));
    EXPECT_EQ(Files("$$itemstmp.xml"), std::vector<std::string>{"B/$$itemstmp.xml"});
    EXPECT_TRUE(update.IsCacheValid());
    const std::string b = (cache_ / "B").string();
    EXPECT_NE(LogText().find("Update failed renameing " + b + "/$$itemstmp.xml to " + b + "/$$items.xml with error 5"),
              std::string::npos)
        << LogText();
}

TEST_F(UpdateTest, ValidFileContents)
{
    struct Case {
        std::optional<std::string> contents;
        bool valid;
        std::int64_t lastUpdate;
        const char* logged;
    };
    // Only U, one space and an existing date and time are accepted. A leading space, a day that
    // does not exist, hour 24, a five-digit year, control bytes (logged as dots) or a leading zero
    // byte (logged as empty) all leave the cache invalid with a last update of 0.
    const std::vector<Case> cases = {
        {"U 2026-12-16 05:06:07\n", true, 1797397567, "Update: file $$valid.txt (U 2026-12-16 05:06:07.)"},
        {" U 2026-12-16 05:06:07\n", false, 0, "Update: format $$valid.txt ( U 2026-12-16 05:06:07) error"},
        {"U 2024-02-29 23:59:59\n", true, 1709251199, "Update: file $$valid.txt (U 2024-02-29 23:59:59.)"},
        {"U 2026-02-29 00:00:00\n", false, 0, "Update: format $$valid.txt (U 2026-02-29 00:00:00.) error"},
        {"U 2026-12-16 24:00:00\n", false, 0, "error"},
        {"U 70000-01-01 00:00:0\n", false, 0, "Update: format $$valid.txt (U 70000-01-01 00:00:0.) error"},
        {std::string("U 2026\x01\x1b\xff-16 05:06:07\n", 22), false, 0,
         "Update: format $$valid.txt (U 2026...-16 05:06:07.) error"},
        {std::string("\0U 2026-12-16 05:06:07\n", 23), false, 0, "Update: format $$valid.txt () error"},
        {"", false, 0, "Update: format $$valid.txt () error"},
        {std::nullopt, false, 0, "Update: $$valid.txt not available"},
    };
    for (const Case& c : cases) {
        // Each case starts without a valid file; a file that stays absent logs a message of its
        // own.
        fs::remove(cache_ / "$$valid.txt");
        if (c.contents)
            tsltest::WriteFile(cache_ / "$$valid.txt", *c.contents);
        CItemListUpdate& update = MakeUpdate();
        update.ReadValidFile();
        const std::string what = c.contents.value_or("(none)");
        EXPECT_EQ(update.IsCacheValid(), c.valid) << what;
        EXPECT_EQ(update.LastUpdateTime(), c.lastUpdate) << what;
        const std::string log = LogText();
        EXPECT_NE(log.find(c.logged), std::string::npos) << what << "\n" << log;
        // The log is deleted after each case, so the next search sees only that case's messages.
        fs::remove(dir_.path() / "proxy.log");
    }
}

TEST_F(UpdateTest, GreetingRetriesGrowAndFallSilent)
{
    options_.refuse = true;
    StartSim();
    std::map<int, int> steps; // failure number -> one-second steps waited after it
    CItemListUpdate* self = nullptr;
    CItemListUpdate& update = MakeUpdate([&](std::chrono::milliseconds ms) {
        // Every retry wait runs in one-second steps, so a longer wait shows up as more steps.
        ASSERT_EQ(ms, std::chrono::seconds(1));
        // The number of refused connections so far is the number of the failure being waited
        // after.
        const int failures = sim_->ConnectionCount();
        ++steps[failures];
        if (failures == 35)
            self->StopUpdate();
    });
    self = &update;
    update.UpdateThread();

    for (int n = 1; n <= 34; ++n) {
        // The wait grows with the failure count: 1 second up to failure 10, then 10 up to 16, 60
        // up to 26, 300 up to 30 and 900 after that. Failure 12, for instance, waits 10 steps.
        const int expected = n <= 10 ? 1 : n <= 16 ? 10 : n <= 26 ? 60 : n <= 30 ? 300 : 900;
        EXPECT_EQ(steps[n], expected) << "after failure " << n;
    }
    // Stopping in the first step after failure 35 ends the wait at once.
    EXPECT_EQ(steps[35], 1);
    const std::string log = LogText();
    const std::string server = "tessaline server '127.0.0.1:" + std::to_string(sim_->Port()) + "'";
    EXPECT_EQ(Count(log, server + ", try it again"), 17u); // failures 1 and 10 to 25
    EXPECT_EQ(Count(log, server + "\n"), 3u);              // 26 to 28
    EXPECT_EQ(Count(log, server + ", stopp logging this error"), 1u);
    EXPECT_NE(log.find("Update stopped while waiting for tessaline server connection"), std::string::npos);
    // A stop during the connection wait ends the thread without the normal stop message.
    EXPECT_EQ(log.find("Update thread stopped"), std::string::npos);
}

TEST_F(UpdateTest, DownloadRetriesFiveTimesThenAborts)
{
    StartSim();
    int pauses = 0;
    CItemListUpdate& update = MakeUpdate([&](std::chrono::milliseconds ms) {
        if (ms == std::chrono::seconds(2))
            ++pauses;
    });
    options_.refuse = true;
    sim_->SetOptions(options_);
    // A refused list fetch returns -1 after five attempts, with a two-second pause between each
    // pair of attempts, four pauses in all.
    EXPECT_EQ(update.FetchItemList("/"), -1);
    EXPECT_EQ(pauses, 4);
    const std::string log = LogText();
    // Only the first retry and the final abort are logged.
    EXPECT_EQ(Count(log, "', try it again"), 1u);
    EXPECT_EQ(Count(log, "', abort"), 1u);
}

TEST_F(UpdateTest, NoteServerTime)
{
    StartSim();
    CItemListUpdate& update = MakeUpdate();
    update.SetServerDbTime(FileTime(kDbSeconds));
    // Half a second later (5,000,000 ticks) is still the same second. Because the cache is not
    // valid the update is forced, but the stored time is not raised.
    update.NoteServerTime(FileTime(kDbSeconds) + 5000000); // same second, cache not valid
    EXPECT_TRUE(update.IsForced());
    EXPECT_EQ(update.GetServerDbTime(), FileTime(kDbSeconds));
    update.NoteServerTime(FileTime(kDbSeconds)); // forced already: nothing more
    // A later second raises the stored time and is logged as forced by timestamp.
    update.NoteServerTime(FileTime(kDbSeconds + 1));
    EXPECT_EQ(update.GetServerDbTime(), FileTime(kDbSeconds + 1));
    update.NoteServerTime(FileTime(kDbSeconds - 100)); // an older greeting never moves it back
    EXPECT_EQ(update.GetServerDbTime(), FileTime(kDbSeconds + 1));
    const std::string log = LogText();
    EXPECT_EQ(Count(log, "Update forced by invalid state"), 1u);
    EXPECT_EQ(Count(log, "Update forced by timestamp"), 1u);
}

TEST_F(UpdateTest, AChangeDuringAPassIsFetchedByTheNextOne)
{
    StartSim();
    CItemListUpdate* self = nullptr;
    auto normal = tslsim::DefaultHandlers().at("GETF");
    bool changed = false;
    sim_->SetHandler("GETF", [&, normal](tslsim::CSession& s) {
        if (!changed && s.arg(0) == "/B/$$items.xml") {
            changed = true;
            options_.databaseTime = FileTime(kDbSeconds + 60);
            sim_->SetOptions(options_);
            // Calling NoteServerTime while a pass runs leaves the update forced for the next pass.
            self->NoteServerTime(FileTime(kDbSeconds + 60));
        }
        normal(s);
    });
    int hourly = 0;
    CItemListUpdate& update = MakeUpdate([&](std::chrono::milliseconds ms) {
        if (ms == std::chrono::seconds(10))
            ++hourly;
    });
    self = &update;
    update.ReadValidFile();
    ASSERT_TRUE(update.RunPass());
    EXPECT_EQ(update.LastUpdateTime(), kDbSeconds); // its own greeting's time
    EXPECT_TRUE(update.IsForced());
    EXPECT_EQ(hourly, 0); // the hourly wait ended at once
    ASSERT_TRUE(update.RunPass());
    EXPECT_EQ(Fetched().size(), 10u);
    EXPECT_EQ(update.LastUpdateTime(), kDbSeconds + 60);
    // The second pass finds nothing newer and waits a whole hour: 360 steps of ten seconds.
    EXPECT_EQ(hourly, 360);
}

TEST_F(UpdateTest, StopEndsAGreetingConnectThatWouldStillWait)
{
    tsltest::BlackholePort blackhole; // takes no connection: the connect waits its time-out
    CItemListUpdate& update = MakeUpdate({}, [&](UpdateSetup& s) {
        s.serverPort = blackhole.port();
        // A minute-long connect wait, so the thread can end early only if StopUpdate breaks off
        // the connect.
        s.access.connectWaitMs = 60000;
    });
    std::atomic<bool> ended{false};
    std::thread thread([&] {
        update.UpdateThread();
        ended = true;
    });
    // The log line shows the greeting has begun before the stop is sent.
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        return tsltest::ReadFile(dir_.path() / "proxy.log").find("Update database structure initiated") !=
               std::string::npos;
    }));
    update.StopUpdate();
    EXPECT_TRUE(tsltest::WaitUntil([&] { return ended.load(); }));
    thread.join();
    EXPECT_NE(LogText().find("Update stopped while waiting for tessaline server connection"), std::string::npos);
}

TEST_F(UpdateTest, HourlyWaitWithInjectedClock)
{
    StartSim();
    CItemListUpdate* self = nullptr;
    int hourly = 0;
    CItemListUpdate& update = MakeUpdate([&](std::chrono::milliseconds ms) {
        if (ms != std::chrono::seconds(10))
            return;
        // 360 steps make one hour; the 361st is the first step of the wait after the second pass.
        if (++hourly == 361)
            self->StopUpdate();
    });
    self = &update;
    update.UpdateThread();
    EXPECT_EQ(hourly, 361);
    EXPECT_EQ(sim_->ConnectionCount(), 1 + 5 + 1); // greeting, five lists, the next hour's greeting
    const std::string log = LogText();
    EXPECT_EQ(Count(log, "Update database structure initiated"), 2u);
    EXPECT_EQ(Count(log, "Update is not necessary"), 1u);
    EXPECT_NE(log.find("Update thread stopped"), std::string::npos);
}

TEST_F(UpdateTest, ASessionEndsTheRealHourlyWaitAndStopEndsTheThread)
{
    StartSim();
    // Real waits this time: the thread sleeps on its condition.
    UpdateSetup real;
    real.cachePath = cache_.string() + "/";
    real.serverName = "127.0.0.1";
    // No pause function is set, so the waits here sleep until a server time or a stop wakes them.
    real.serverPort = sim_->Port();
    real.log = &log_;
    real.itemsSemaphore = &semaphore_;
    real.access.firstWaitMs = 3000;
    CItemListUpdate update(real);
    std::thread thread([&] { update.UpdateThread(); });
    EXPECT_TRUE(tsltest::WaitUntil([&] { return update.IsCacheValid(); }));
    options_.databaseTime = FileTime(kDbSeconds + 1);
    sim_->SetOptions(options_);
    // A newer server time wakes the hourly wait, so the second pass runs without waiting an hour.
    update.NoteServerTime(FileTime(kDbSeconds + 1));
    EXPECT_TRUE(tsltest::WaitUntil([&] { return update.LastUpdateTime() == kDbSeconds + 1; }));
    // StopUpdate wakes the wait again and lets the thread return.
    update.StopUpdate();
    thread.join();
    EXPECT_EQ(Fetched().size(), 10u);
    EXPECT_NE(LogText().find("Update thread stopped"), std::string::npos);
}

// "$$valid.txt" holds a time that exists: the calendar decides the last day of each month.
TEST(ValidText, OnlyDatesThatExist)
{
    // ParseValidText returns Unix seconds, or -1 unless the text is U, a space and an existing
    // date and time with two-digit fields. 2023 has no leap day, April has 30 days and hour 24 is
    // rejected.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"U 2025-12-06 05:46:40", 1765000000}, {"U 2024-02-29 00:00:00", 1709164800}, {"U 2023-02-29 00:00:00", -1},
        {"U 2024-04-31 00:00:00", -1},         {"U 2024-04-30 24:00:00", -1},         {"U 2024-4-30 00:00:00", -1},
        {"X 2024-04-30 00:00:00", -1},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(ParseValidText(text), seconds) << text;
}
