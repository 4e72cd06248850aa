// The service class in one process: OnInit and the log configuration, the user controls, Run's
// connect loop with an injected pause, the offline copy, and the ordered shutdown.
#include "proxy_fixture.h"

#include "peers/tslsimtree/TreeBuilder.h"
#include "platform/eventlog.h"
#include "platform/syscalls.h"
#include "platform/winerror.h"
#include "tslCommon/Paths.h"
#include "tslProxySRV/CtslService.h"

#include "testing/seam.h"

#include <algorithm>
#include <fstream>

using namespace proxy;
using namespace ZEL;

namespace {

// Reads the event log from disk on every call and returns each record's event id in record order,
// so a count covers every event written to that log so far.
std::vector<tsl::DWORD> EventIds()
{
    std::vector<tsl::DWORD> ids;
    for (const auto& r : tsl::ReadEventLog(tsl::EventLogPath()).records)
        ids.push_back(r.eventId);
    return ids;
}

// Counts how many times one event id occurs; the tests use it with the EVMSG_ constants to check
// that an event was reported exactly as often as expected.
int Count(const std::vector<tsl::DWORD>& ids, tsl::DWORD id)
{
    return static_cast<int>(std::count(ids.begin(), ids.end(), id));
}

// The next search starts one character after the last match, so overlapping matches count: "aa"
// occurs twice in "aaa".
int CountText(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// Records a non-fatal failure that names the missing text, so an ordering check built on two
// positions shows which line was never logged.
std::size_t At(const std::string& log, const std::string& what)
{
    const std::size_t pos = log.find(what);
    EXPECT_NE(pos, std::string::npos) << what;
    return pos;
}

// Each test gets a temporary root holding a tree folder and a logs folder, a simulated central
// server over that tree, the proxy's registry parameters, and reset process-wide proxy state.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_ = root_.path() / "tree";
        logs_ = root_.path() / "logs";
        fs::create_directories(tree_);
        fs::create_directories(logs_);
        // The proxy object in the tree advertises this port, and RunAndStop treats a listener
        // bound to it as proof that Run is serving.
        proxyPort_ = tsltest::ListenablePort();
        // Builds three proxy objects: proxy1 is complete, noport has no Port property and
        // badport's port 70000 is above 65535; WrongOrMissingObjectStopsTheService uses the last
        // two.
        tslsimtree::BuildTree("object /PRX/proxy1 class=proxy\nproperties\nstring Port " + std::to_string(proxyPort_) +
                                  "\nstring IP 127.0.0.1\nstring MAC 00-11-22-33-44-55\n"
                                  "object /PRX/noport class=proxy\nproperties\nstring IP 10.0.0.1\n"
                                  "object /PRX/badport class=proxy\nproperties\nstring Port 70000\n",
                              tree_);
        tslsim::SimOptions o;
        o.root = tree_;
        sim_ = std::make_unique<tslsim::CServerSim>(o);
        // Start returns 0 on success; without a running simulator no test can reach the server.
        ASSERT_EQ(sim_->Start(), 0u);

        // The trailing 4 is the log level the tests later find as "loglevel=4" in the banner and
        // as the old value in "LogLevel changed from 4".
        WriteProxyParameters(key_, sim_->Port(), "proxy1", root_.path() / "cache", logs_, 4);
        key_.SetString("ObjName", "Proxy One");
        // State that one test may leave behind is reset here: the server's database time, the
        // saved object block and the program version.
        SetServerDbTime(0);
        ObjectBlock().Clear();
        Program().version[0] = 9;
        Program().version[1] = 8;
        Program().version[2] = 7;
        Program().version[3] = 6;
        ResetUpstreamWindow();
        // Closing the main log makes the next OnInit open its file in this test's logs folder
        // rather than in the last test's.
        MainLog().CloseFile();
    }

    void TearDown() override
    {
        // sim_ is null only when SetUp failed before it was made; tests that stop it earlier still
        // reach this call.
        if (sim_)
            sim_->Stop();
        MainLog().CloseFile();
    }

    std::string Log() const
    {
        // Joins the text of every file in the logs folder, so a line is found even after a
        // rotation has moved it into another file.
        std::string all;
        if (fs::exists(logs_))
            for (const auto& e : fs::directory_iterator(logs_))
                all += tsltest::ReadFile(e.path());
        return all;
    }

    std::unique_ptr<CtslService> MakeService(CtslService::RunTiming timing = {})
    {
        // Every timing is set before OnInit and Run, since Run reads them while it works.
        auto svc = std::make_unique<CtslService>();
        svc->m_bIsDebug = 1; // statuses as traces, no service manager
        // Short waits let the main, worker and statistics loops notice a stop within about a tenth
        // of a second, and a zero stop-report pause keeps OnStop quick.
        timing.stopReportPauseMs = 0;
        timing.mainLoopWaitMs = 50;
        timing.workerWaitMs = 100;
        timing.statisticsWaitMs = 100;
        // The update thread is not waited for at shutdown: in one test process it would still
        // log while the next test configures the log. parts_wiring_test runs them.
        timing.withUpdateAndStatistics = false;
        // Three seconds per access step is enough for the local simulator, and a refused port
        // fails well before it.
        timing.access.firstWaitMs = 3000;
        timing.access.bodyWaitMs = 3000;
        timing.access.connectWaitMs = 3000;
        svc->SetRunTiming(std::move(timing));
        return svc;
    }

    // Runs the service until the listener serves, then stops it.
    void RunAndStop(CtslService& svc, const std::function<void()>& whileRunning = {})
    {
        // Run blocks until OnStop, so it runs on its own thread while this one waits for the
        // listener and drives clients.
        std::thread run([&] { svc.Run(); });
        // The fault text for a failed wait includes the whole log, which usually shows why the
        // listener never came up.
        ASSERT_TRUE(tsltest::WaitUntil([&] { return ListenerPort() == proxyPort_; })) << Log();
        if (whileRunning)
            whileRunning();
        // OnStop must come before join; joining first would wait forever for a Run that nobody
        // stops.
        svc.OnStop();
        run.join();
    }

    // One run online leaves the offline copy of the object; then the server goes away and its
    // port refuses.
    void LeaveACopyAndTakeTheServerAway()
    {
        {
            // The inner scope destroys this service before the simulator stops, so only the saved
            // copy of the object remains.
            auto svc = MakeService();
            ASSERT_TRUE(svc->OnInit());
            RunAndStop(*svc);
        }
        sim_->Stop();
        // From here every connect to the server is refused at once instead of waiting out a
        // time-out.
        key_.SetDword("ServerPort", refusing_.port());
    }

    tsltest::TempRoot root_;
    // Stays open for the whole test so that its port keeps refusing connections.
    tsltest::RefusingPort refusing_;
    fs::path tree_, logs_;
    std::uint16_t proxyPort_ = 0;
    std::unique_ptr<tslsim::CServerSim> sim_;
    // The proxy's Parameters key: tests change its values between runs, and OnInit and user
    // control 130 read them again.
    tsl::RegKey key_;
};

TEST_F(ServiceTest, OnlineRunServesAndShutsDownInOrder)
{
    auto svc = MakeService();
    ASSERT_TRUE(svc->OnInit());
    // Written after OnInit but before Run, so the file is fetched from the server on demand
    // through GETF.
    WriteTreeFile(tree_ / "ROT" / "r.xml", "router", 0x01DA000000000001ull);
    RunAndStop(*svc, [&] {
        const BodyReply r = SplitReply(Ask(proxyPort_, "GETF /ROT/r.xml\r\n"));
        EXPECT_EQ(r.body, "router");
    });
    const std::string log = Log();
    EXPECT_NE(log.find("=========== tslProxy - V9.8.7 (build 6 A) loglevel=4"), std::string::npos) << log;
    EXPECT_NE(log.find("Proxy object name: 'Proxy One'"), std::string::npos);
    EXPECT_NE(log.find("Connected to tessaline server '127.0.0.1:" + std::to_string(sim_->Port()) + "'"),
              std::string::npos);
    // The order tested here: the stop request is logged first, then the listener ends, then the
    // object is saved for the last time, and the final status comes after that.
    EXPECT_LT(At(log, "SERVICE: Stop"), At(log, "Proxy Server stopped"));
    EXPECT_LT(At(log, "Proxy Server stopped"), log.rfind("Object data saved"));
    EXPECT_LT(log.rfind("Object data saved"), log.rfind("SetStatus(1)"));
    // Saved after the fetch and at the stop, both as lines of Run.
    EXPECT_EQ(CountText(log, "Object data saved"), 2) << log;
    EXPECT_EQ(CountText(log, "R Object data saved"), 2) << log;
    // The temporary download file must not be left in the cache once the fetch has finished.
    EXPECT_FALSE(fs::exists(root_.path() / "cache" / "tmp.xml"));

    std::array<std::uint8_t, kObjectBlockSize> bytes{};
    // The offline copy is read back from the registry and must pass its soundness check with the
    // object block seed.
    ASSERT_EQ(LoadObjectBlock(kProxyParametersKey, kObjectValueName, bytes), 0);
    const ProxyObjectBlock block = ProxyObjectBlock::FromBytes(bytes);
    EXPECT_TRUE(block.IsSound(ObjectBlockSeed()));
    EXPECT_EQ(block.port, std::to_string(proxyPort_));
    EXPECT_EQ(block.mac, "00-11-22-33-44-55");
    EXPECT_EQ(block.serverName, "tslServerSim");
    EXPECT_EQ(block.scrambled, 1);
    // SetUp reset the database time to 0, so a non-zero value here can only have come from the
    // server during this run.
    EXPECT_NE(block.DatabaseTime(), 0u);
}

TEST_F(ServiceTest, StartRemovesWhatKilledFillsLeftAndNothingElse)
{
    const fs::path cache = root_.path() / "cache", outside = root_.path() / "outside";
    // Each file gets the text "partial", like a download that was cut off.
    const auto write = [](const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "partial";
    };
    // Today's form (the hidden name, a long one cut) and the earlier one without the dot.
    const fs::path leftovers[] = {cache / "ROT" / ".r.xml:fill.Ab12Cd",
                                  cache / "ROT" / ("." + std::string(200, 'n') + ":fill.Lo12Ng"),
                                  cache / "ROT" / "r.xml:fill.Ab12Cd", cache / "ROT" / "$$DEV" / "d.xml:fill.ZZ99zz"};
    // Expected to stay: a finished file, a tag of three characters, a name with text after the
    // tag, a bare tag with no name before it, a name without ":fill.", and files outside the
    // cache.
    const fs::path kept[] = {
        cache / "ROT" / "r.xml", cache / "ROT" / "n:fill.abc",    cache / "ROT" / "x:fill.Ab12Cd.bak",
        cache / ":fill.Ab12Cd",  cache / "ROT" / ".r.xml.Ab12Cd", outside / "o.xml:fill.Qw12Er",
        outside / "target"};
    for (const auto& p : leftovers)
        write(p);
    for (const auto& p : kept)
        write(p);
    // outside/o.xml:fill.Qw12Er can be reached through this link and must still survive.
    fs::create_directory_symlink(outside, cache / "linked");                     // a linked folder is not entered
    fs::create_symlink(outside / "target", cache / "ROT" / "l.xml:fill.Lk12Lk"); // a link is not removed

    auto svc = MakeService();
    ASSERT_TRUE(svc->OnInit());
    RunAndStop(*svc);
    for (const auto& p : leftovers)
        EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    for (const auto& p : kept)
        EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_symlink(cache / "ROT" / "l.xml:fill.Lk12Lk"));
    // Four is the size of the leftovers array; the kept files and the link are not counted.
    EXPECT_NE(Log().find("R Removed 4 unfinished cache downloads"), std::string::npos) << Log();
}

TEST_F(ServiceTest, ValidCopyAndRefusedServerStartsOfflineAtOnce)
{
    // Leaves a valid saved copy behind and a server port that refuses connections.
    ASSERT_NO_FATAL_FAILURE(LeaveACopyAndTakeTheServerAway());
    auto svc = MakeService();
    ASSERT_TRUE(svc->OnInit());
    RunAndStop(*svc, [&] {
        std::string greeting;
        EXPECT_EQ(Ask(proxyPort_, "USEV\r\n", &greeting), "200 OK\r\n");
        // The server name in the greeting comes from the saved copy, because no server answered
        // during this run.
        EXPECT_NE(greeting.find(" tslServerSim "), std::string::npos) << greeting;
    });
    const std::string log = Log();
    // Only one refused try is logged: the valid copy ends the connect loop at once, with a single
    // unreachable event.
    EXPECT_EQ(CountText(log, "R No access to tessaline server"), 1);
    EXPECT_NE(log.find("Abort connecting to server because of valid object data"), std::string::npos);
    EXPECT_EQ(Count(EventIds(), EVMSG_SERVER_UNREACHABLE), 1);
}

// Offline from its copy, so that the listener's is the run's first thread start.
TEST_F(ServiceTest, WorkerThatCannotStartIsLoggedWithTheSystemText)
{
    ASSERT_NO_FATAL_FAILURE(LeaveACopyAndTakeTheServerAway());
    auto svc = MakeService();
    ASSERT_TRUE(svc->OnInit());
    std::thread run;
    {
        // The fault makes a thread start fail with EAGAIN while the guard is alive; leaving the
        // scope lets later thread starts succeed.
        tsl::sys::FaultGuard guard(tsl::sys::Fault::Error(tsl::sys::Call::ThreadStart, EAGAIN));
        run = std::thread([&] { svc->Run(); });
        // The guard is left only after the first start has failed; with the copy in place that
        // start is the listener's.
        ASSERT_TRUE(tsltest::WaitUntil([&] { return guard.Fired() == 1; })) << Log();
    }
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        // 11 is EAGAIN's value on Linux, logged together with the system's text for it.
        return Log().find("Can't start the listener thread: errno=11 (Resource temporarily unavailable)") !=
               std::string::npos;
    })) << Log();
    // Run keeps going after the failed start and still has to be stopped.
    svc->OnStop();
    run.join();
}

TEST_F(ServiceTest, ConnectScheduleAndEventsWithoutACopy)
{
    sim_->Stop();
    key_.SetDword("ServerPort", refusing_.port());
    std::vector<int> pauses;
    CtslService::RunTiming timing;
    // Records each pause Run asks for; returning true on the 35th pause acts as a stop request
    // during that wait.
    timing.connectPause = [&](int seconds) {
        pauses.push_back(seconds);
        return pauses.size() == 35;
    };
    auto svc = MakeService(timing);
    ASSERT_TRUE(svc->OnInit());
    // Called on this thread, because the pause hook itself ends Run.
    svc->Run();

    std::vector<int> expected;
    for (int n = 1; n <= 35; ++n)
        expected.push_back(n <= 10 ? 1 : n <= 16 ? 10 : n <= 26 ? 60 : 300);
    EXPECT_EQ(pauses, expected);
    const std::string log = Log();
    EXPECT_NE(log.find("Can't read object data"), std::string::npos);
    EXPECT_EQ(CountText(log, "try it again"), 17); // tries 1 and 10 to 25
    EXPECT_EQ(CountText(log, "stopp logging this error"), 1);
    EXPECT_NE(log.find("Service stopped while waiting for tessaline server connection"), std::string::npos);
    const auto ids = EventIds();
    // Without a copy, 35 tries report the server unreachable twice, once as still unreachable,
    // once as the last such report, and the stop while connecting once.
    EXPECT_EQ(Count(ids, EVMSG_SERVER_UNREACHABLE), 2);
    EXPECT_EQ(Count(ids, EVMSG_SERVER_STILL_UNREACHABLE), 1);
    EXPECT_EQ(Count(ids, EVMSG_SERVER_UNREACHABLE_LAST), 1);
    EXPECT_EQ(Count(ids, EVMSG_STOPPED_CONNECTING), 1);
}

TEST_F(ServiceTest, UnresolvableServerWithACopyGoesOfflineAfterTenTries)
{
    {
        auto svc = MakeService();
        ASSERT_TRUE(svc->OnInit());
        // The first run is online and leaves a valid copy for the run that follows.
        RunAndStop(*svc);
    }
    key_.SetString("ServerName", std::string(63, 'h')); // longer than a host name may be
    std::vector<int> pauses;
    CtslService::RunTiming timing;
    timing.connectPause = [&](int seconds) {
        pauses.push_back(seconds);
        // Never asks to stop, so only the copy's rule can end the connect loop.
        return false;
    };
    auto svc = MakeService(timing);
    ASSERT_TRUE(svc->OnInit());
    RunAndStop(*svc);
    // Nine one-second pauses separate ten tries; after the tenth the run goes offline from its
    // copy and its listener serves.
    EXPECT_EQ(pauses, std::vector<int>(9, 1));
    EXPECT_EQ(Count(EventIds(), EVMSG_SERVER_UNREACHABLE), 2);
}

TEST_F(ServiceTest, AlteredCopyIsInvalid)
{
    {
        auto svc = MakeService();
        ASSERT_TRUE(svc->OnInit());
        RunAndStop(*svc);
    }
    std::vector<tsl::BYTE> stored;
    // GetBinary returns 0 on success and fills in the stored bytes of the saved copy.
    ASSERT_EQ(key_.GetBinary(kObjectValueName, stored), 0);
    // Flipping one bit in the stored block is enough to make it fail its check, which the log
    // reports as invalid.
    stored[424] ^= 0x01;
    key_.SetBinary(kObjectValueName, stored.data(), stored.size());
    sim_->Stop();
    key_.SetDword("ServerPort", refusing_.port());
    CtslService::RunTiming timing;
    // The first pause already ends Run; with neither a server nor a valid copy the listener never
    // starts, so ListenerPort stays 0.
    timing.connectPause = [](int) { return true; };
    auto svc = MakeService(timing);
    ASSERT_TRUE(svc->OnInit());
    svc->Run();
    EXPECT_NE(Log().find("Object data is invalid"), std::string::npos);
    EXPECT_EQ(ListenerPort(), 0);
}

TEST_F(ServiceTest, WrongOrMissingObjectStopsTheService)
{
    struct Case {
        const char* id;
        const char* line;
    };
    const Case cases[] = {
        {"noport", "Wrong object: noport"},
        {"badport", "Wrong object: badport"},
        {"absent", "No accesss to object 'Proxy One'"},
    };
    // Each case runs a fresh service on the same key, and Run returns by itself without OnStop.
    for (const Case& c : cases) {
        key_.SetString("ObjID", c.id);
        auto svc = MakeService();
        ASSERT_TRUE(svc->OnInit());
        svc->Run();
        EXPECT_NE(Log().find(c.line), std::string::npos) << c.id;
    }
    // Each case reports the object as unavailable once, so the three cases give three events.
    EXPECT_EQ(Count(EventIds(), EVMSG_OBJECT_UNAVAILABLE), 3);
}

TEST_F(ServiceTest, OnInitFailsWithoutKeyOrLogPath)
{
    {
        // The first case drops only LogPath from the Parameters key.
        auto svc = MakeService();
        key_.DeleteValue("LogPath");
        EXPECT_FALSE(svc->OnInit());
    }
    // The fixture's handle is closed before the tree it refers to is deleted.
    key_.Close();
    tsl::RegKey parent;
    ASSERT_EQ(parent.Open(tsl::HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy",
                          tsl::KEY_ALL_ACCESS),
              0);
    // With the whole Parameters key gone, OnInit fails as well.
    ASSERT_EQ(parent.DeleteTree("Parameters"), 0);
    auto svc = MakeService();
    EXPECT_FALSE(svc->OnInit());
}

TEST_F(ServiceTest, LogFormatChoosesNameAndLevel)
{
    struct Case {
        tsl::DWORD format;
        const char* name;
        const char* fileStart;
    };
    const Case cases[] = {
        {0x103, "named-%Y.log", "named-"},
        {0x103, "", "tslProxy-"},
        {0x12, "", "tslProxy-"},
    };
    for (const Case& c : cases) {
        // Emptying the folder makes the only log file the one this case's OnInit opened.
        fs::remove_all(logs_);
        fs::create_directories(logs_);
        key_.SetDword("LogFormat", c.format);
        key_.SetString("LogName", c.name);
        key_.SetDword("LogLevel", 7);
        auto svc = MakeService();
        ASSERT_TRUE(svc->OnInit());
        // ToDiskPath turns the log's own file name into the path on disk.
        const std::string file = ToDiskPath(MainLog().GetFileName());
        const std::string leaf = fs::path(file).filename().string();
        // rfind with position 0 checks for a prefix: an empty LogName falls back to the
        // "tslProxy-" prefix.
        EXPECT_EQ(leaf.rfind(c.fileStart, 0), 0u) << leaf;
        if (c.format == 0x12) {
            EXPECT_EQ(leaf.size(), std::string("tslProxy-2026-12.log").size()) << leaf; // monthly
        }
        // All three cases expect level 5 although LogLevel was set to 7.
        EXPECT_EQ(MainLog().GetLevel(), 5);
        // Closing the file lets the next case's OnInit open a new one.
        MainLog().CloseFile();
    }
}

// User control 128 with the Status key present: a value that cannot be written is a warning
// with the registry's error, the control is still accepted and the value stays as it was; an
// interrupted or short write still writes it.
TEST_F(ServiceTest, StatusValueThatCannotBeWrittenIsReported)
{
    using tsl::sys::Call;
    using tsl::sys::Fault;
    auto svc = MakeService();
    ASSERT_TRUE(svc->OnInit());
    // The first control creates the Status key, so the cases below see a key that is already
    // there.
    ASSERT_TRUE(svc->OnUserControl(128)); // the key is there from now on
    const struct {
        Fault fault;
        tsl::DWORD error; // 0: written
    } cases[] = {
        {Fault::Error(Call::Write, EIO), tsl::ERROR_CANTWRITE},
        {Fault::Error(Call::Write, ENOSPC), tsl::ERROR_DISK_FULL},
        {Fault::Error(Call::Write, EINTR), 0},
        {Fault::ShortWrite(Call::Write), 0},
        {Fault::ShortWrite(Call::Write).ThenFail(ENOSPC), tsl::ERROR_DISK_FULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(tsl::sys::FaultName(c.fault));
        tsl::RegKey status;
        ASSERT_EQ(status.Create(tsl::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\tslProxy\\Status"), 0);
        // Starting each case from 7 tells a write that failed (still 7) from one that succeeded
        // (0).
        ASSERT_EQ(status.SetDword("Current", 7), 0);
        // Only log text written after this point belongs to the current case.
        const std::size_t before = Log().size();
        {
            // The fault applies only to writes to registry.db, where the registry's values are
            // stored.
            tsl::sys::FaultGuard guard(c.fault.On("registry.db"));
            EXPECT_TRUE(svc->OnUserControl(128));
            // Exactly one write may meet the fault, so each case tests a single failure.
            EXPECT_EQ(guard.Fired(), 1);
        }
        const std::string log = Log().substr(before);
        const std::string warning = tsl::Format("Failed to save Status value 'Current' (%lu)", c.error);
        EXPECT_EQ(CountText(log, "Failed to save Status value"), c.error ? 1 : 0) << log;
        if (c.error) {
            EXPECT_NE(log.find(warning), std::string::npos) << log;
        }
        // The default of 99 would show a missing value; EINTR and a plain short write still leave
        // 0, since the write is completed.
        EXPECT_EQ(status.DwordOr("Current", 99), c.error ? 7u : 0u);
    }
}

TEST_F(ServiceTest, UserControls)
{
    auto svc = MakeService();
    ASSERT_TRUE(svc->OnInit());
    // Codes outside 128 to 133 are refused, for example 127 and 134.
    EXPECT_FALSE(svc->OnUserControl(127));
    EXPECT_FALSE(svc->OnUserControl(134));
    for (tsl::DWORD code : {129u, 131u, 132u, 133u})
        EXPECT_TRUE(svc->OnUserControl(code));

    // Without a Status key beforehand, control 128 creates it and writes Current as 0.
    EXPECT_TRUE(svc->OnUserControl(128));
    tsl::RegKey status;
    ASSERT_EQ(status.Open(tsl::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\tslProxy\\Status"), 0);
    EXPECT_EQ(status.DwordOr("Current", 99), 0u);
    status.Close();
    EXPECT_TRUE(svc->OnUserControl(128)); // present: written again

    key_.SetDword("LogSize", 5);
    key_.SetDword("LogLevel", 7);
    // Control 130 reads LogSize and LogLevel from the key again and logs each change.
    EXPECT_TRUE(svc->OnUserControl(130));
    EXPECT_EQ(MainLog().GetLevelMask(), 0xFF); // 7 at reload enables levels 0 to 7
    const std::string log = Log();
    EXPECT_NE(log.find("The Log Size changed from 0 to 5"), std::string::npos);
    EXPECT_NE(log.find("LogLevel changed from 4(00000004) to 7(00000007)"), std::string::npos);
    // User controls are logged in hexadecimal: 130 is 0x82.
    EXPECT_NE(log.find("SERVICE: UserControl 00000082"), std::string::npos);
}

TEST_F(ServiceTest, ListenerThatCannotBindStopsTheService)
{
    tsl::net::Socket taken;
    // The proxy's port is taken before Run starts, so the listener's bind must fail.
    ASSERT_EQ(tsl::net::Listen("0.0.0.0", proxyPort_, 1, taken), 0u);
    auto svc = MakeService();
    ASSERT_TRUE(svc->OnInit());
    std::thread run([&] { svc->Run(); });
    // Run ends by itself after the failed bind and reports it with one info event.
    run.join(); // ends without a stop request
    const std::string log = Log();
    EXPECT_NE(log.find("bind: "), std::string::npos);
    EXPECT_NE(log.find("ended (1); the service stops"), std::string::npos);
    EXPECT_EQ(Count(EventIds(), EVMSG_INFO), 1);
}

TEST_F(ServiceTest, StopEndsRunsConnectThatWouldStillWait)
{
    tsltest::BlackholePort blackhole; // takes no connection: the connect waits its time-out
    key_.SetDword("ServerPort", blackhole.port());
    // Built by hand rather than with MakeService, which would cut the connect wait to 3 s.
    auto svc = std::make_unique<CtslService>();
    svc->m_bIsDebug = 1;
    CtslService::RunTiming timing;
    timing.stopReportPauseMs = 0;
    timing.withUpdateAndStatistics = false;
    // A 60 s connect wait means only OnStop can end this run within the test's wait.
    timing.access.connectWaitMs = 60000;
    svc->SetRunTiming(std::move(timing));
    ASSERT_TRUE(svc->OnInit());
    std::atomic<bool> ended{false};
    std::thread run([&] {
        svc->Run();
        ended = true;
    });
    // The object could not be read because the connect is still waiting, so Run is inside its
    // connect loop.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return Log().find("Can't read object data") != std::string::npos; }));
    svc->OnStop();
    // ended is set only once Run has returned, which shows that the stop cut the pending connect
    // short.
    EXPECT_TRUE(tsltest::WaitUntil([&] { return ended.load(); }));
    run.join();
    EXPECT_NE(Log().find("Service stopped while waiting for tessaline server connection"), std::string::npos) << Log();
    EXPECT_EQ(Count(EventIds(), EVMSG_STOPPED_CONNECTING), 1);
}

// A log file that cannot be written: the service answers every client, stops cleanly, reports
// each failure once and writes its log again once the file can be written.
TEST_F(ServiceTest, UnwritableLogFileNeverStopsTheService)
{
    // 2026-03-05 10:59:30 UTC; the hour scenario moves it past 11:00.
    constexpr std::int64_t kStart = 1772708370;
    // Atomic because the fixed log clock reads it from the service's threads while this thread
    // moves it.
    std::atomic<std::int64_t> clock{kStart};
    struct Scenario {
        const char* name;
        tsl::DWORD logSize; // KB
        bool fixedClock;
        std::function<void(const fs::path& folder, std::atomic<std::int64_t>& clock)> breakIt;
        std::function<void(const fs::path& folder)> mendIt;
        int reports;           // distinct failures (at least)
        bool lossTold = false; // the new file tells of the deleted one (no rotation took it away)
        int moreReports = 0;   // and at most this many more failures
    };
    // A folder removed is made again at the next line; one that cannot be made again (a file in
    // its place) costs lines until it is back.
    auto replaceByFile = [](const fs::path& folder) {
        fs::remove_all(folder);
        tsltest::WriteFile(folder, "a file where the folder was");
    };
    // Removes the file again and restores an empty folder.
    auto putBack = [](const fs::path& folder) {
        fs::remove(folder);
        fs::create_directories(folder);
    };
    const Scenario scenarios[] = {
        {"folder removed: made again", 0, false,
         [](const fs::path& folder, std::atomic<std::int64_t>&) { fs::remove_all(folder); }, [](const fs::path&) {}, 0,
         true},
        // The watch tells of the loss at once, so the open fails before any rotation is tried;
        // lines of a session that came just before it go to the deleted file, and a size test
        // among them would fail its move too.
        {"folder lost, rotation by size", 1, false,
         [&](const fs::path& folder, std::atomic<std::int64_t>&) { replaceByFile(folder); }, putBack, 1, false, 1},
        {"rotation name taken by a folder", 1, false,
         [](const fs::path& folder, std::atomic<std::int64_t>&) {
             // Takes each file's rotation target name by making a folder named after the file plus
             // ".old".
             for (const auto& e : fs::directory_iterator(folder))
                 fs::create_directories(e.path().string() + ".old");
         },
         [](const fs::path& folder) {
             // Removes only the ".old" folders, so the next rotation can move the file there
             // again.
             for (const auto& e : fs::directory_iterator(folder))
                 if (e.is_directory())
                     fs::remove_all(e.path());
         },
         1},
        {"folder lost before the change of hour", 0, true,
         [&](const fs::path& folder, std::atomic<std::int64_t>& clock) {
             replaceByFile(folder);
             // kStart is 30 s before the hour, so adding 40 puts the clock 10 s past it.
             clock = kStart + 40;
         },
         putBack, 1, true},
    };
    // Reads only regular files, so ".old" folders and other entries are skipped.
    auto readAll = [](const fs::path& folder) {
        std::string all;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder))
                if (e.is_regular_file())
                    all += tsltest::ReadFile(e.path());
        return all;
    };
    // Keeps only the proxy's own event records that name this scenario's folder, so earlier
    // scenarios are not counted.
    auto reportsOf = [](const fs::path& folder) {
        std::vector<std::wstring> texts;
        for (const auto& r : tsl::ReadEventLog(tsl::EventLogPath()).records)
            if (r.source == L"tslProxy" && r.text.find(tsl::NarrowToWide(folder.string())) != std::wstring::npos)
                texts.push_back(r.text);
        return texts;
    };
    int scenarioNumber = 0;
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        // A folder of its own: the guard stays quiet about a failure it reported already.
        const fs::path folder = root_.path() / ("logs" + std::to_string(++scenarioNumber));
        fs::create_directories(folder);
        key_.SetString("LogPath", folder.string());
        key_.SetDword("LogSize", sc.logSize);
        clock = kStart;
        ZEL::LogClock fixed; // empty: the system's time
        if (sc.fixedClock)
            fixed = [&clock] { return ZEL::LogTime{clock.load(), 0}; };
        // Gives MainLog().SetClock this scenario's clock: empty, or the fixed one that follows the
        // atomic clock.
        tsltest::SeamGuard<ZEL::LogClock> mainClock([](ZEL::LogClock c) { return MainLog().SetClock(std::move(c)); },
                                                    fixed);
        auto svc = MakeService();
        ASSERT_TRUE(svc->OnInit());
        std::thread run([&] { svc->Run(); });
        ASSERT_TRUE(tsltest::WaitUntil([&] { return ListenerPort() == proxyPort_; }));

        // The log breaks only after the listener serves, so the damage happens while Run is
        // active.
        sc.breakIt(folder, clock);
        int answered = 0;
        for (int i = 0; i < 200; ++i)
            answered += Ask(proxyPort_, "HELO\r\n").rfind("200 tslProxy V9.8.7.6 ", 0) == 0;
        EXPECT_EQ(answered, 200);
        sc.mendIt(folder);
        // Enough lines for a size test (one per 100 lines).
        for (int i = 0; i < 30; ++i)
            answered += Ask(proxyPort_, "HELO\r\n").rfind("200 tslProxy V9.8.7.6 ", 0) == 0;
        // The count adds up over both loops: 200 answers before the mend and 30 after it.
        EXPECT_EQ(answered, 230);
        svc->OnStop();
        run.join();
        // Closing the file finishes it before it is read, and the next scenario opens its own
        // file.
        MainLog().CloseFile();

        const std::string log = readAll(folder);
        EXPECT_NE(log.find("Command: 'HELO'"), std::string::npos) << log;
        // The note about the deleted file must appear exactly when the scenario expects it.
        EXPECT_EQ(log.find("was deleted while in use; its lines go to a new file from here on") != std::string::npos,
                  sc.lossTold)
            << log;
        EXPECT_NE(log.find("SERVICE: Stop"), std::string::npos) << log;
        EXPECT_NE(log.find("Proxy Server stopped"), std::string::npos) << log;
        const std::vector<std::wstring> reports = reportsOf(folder);
        EXPECT_GE(static_cast<int>(reports.size()), sc.reports);
        EXPECT_LE(static_cast<int>(reports.size()), sc.reports + sc.moreReports);
        // Every report must differ from every other, so each failure was reported only once.
        for (std::size_t i = 0; i < reports.size(); ++i)
            for (std::size_t j = i + 1; j < reports.size(); ++j)
                EXPECT_NE(reports[i], reports[j]);
        // For the rotating scenarios, a ".old" file shows that a rotation succeeded after the
        // mend.
        if (sc.logSize != 0) {
            // Rotation works again: the ".old" name is a file now.
            bool oldFile = false;
            for (const auto& e : fs::directory_iterator(folder))
                oldFile = oldFile || (e.is_regular_file() && e.path().extension() == ".old");
            EXPECT_TRUE(oldFile);
        }
    }
}

// LogSize counts KiB: the maximum is computed in 64 bits, at the start and at a reload.
TEST_F(ServiceTest, LogSizeOfTwoGiBAndMoreIsAPositiveLimit)
{
    // 2097152 KiB is 2147483648 bytes, one more than the largest signed 32-bit value, so the
    // product is formed in 64 bits.
    key_.SetDword("LogSize", 2097152);
    auto svc = MakeService();
    ASSERT_TRUE(svc->OnInit());
    EXPECT_EQ(MainLog().Unguarded().GetMaxSize(), std::int64_t(2097152) * 1024);
    key_.SetDword("LogSize", 0xFFFFFFFFu);
    EXPECT_TRUE(svc->OnUserControl(130));
    // 0xFFFFFFFF KiB is 4398046510080 bytes, and a reload through control 130 keeps it positive.
    EXPECT_EQ(MainLog().Unguarded().GetMaxSize(), std::int64_t(0xFFFFFFFF) * 1024);
    MainLog().CloseFile(); // the next test's log opens in its own folder
}

} // namespace
