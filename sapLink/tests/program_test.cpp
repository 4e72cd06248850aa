// The program tsl4sapServer run as a child process in a throw-away machine root.
#include "fixture.h"

#include "platform/diskspace.h"
#include "platform/registry.h"
#include "testing/seam.h"
#include "testing/today.h"
#include "testing/wait.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The test's own environment, handed on unchanged to each spawned program.
extern char** environ;

namespace {

// A started program: its pid, and the files its stdout and stderr were sent to.
struct Child {
    pid_t pid = -1;
    std::filesystem::path out, err;
};

// Spawns the built tsl4sapServer with args. stdout and stderr go to fresh 0600 files in dir, and
// stdin comes from input when one is given. posix_spawn does not search PATH, so argv[0] must be
// the full built path. The char pointers in argv point into the strings of all, which live until
// the spawn has copied them.
Child start(const std::vector<std::string>& args, const std::filesystem::path& dir,
            const std::filesystem::path& input = {})
{
    Child c;
    c.out = dir / "stdout.txt";
    c.err = dir / "stderr.txt";
    std::vector<std::string> all = {tsltest::BuiltProgram("sapLink/tsl4sapServer").string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    // posix_spawn needs a null-terminated argv.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!input.empty())
        posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
    EXPECT_EQ(posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

// Blocks until the child ends. Returns the child's exit code, or 128 plus the signal number when
// the child was killed. A SIGTERM the program did not handle would read as 143, so the tests that
// expect 0 after SIGTERM show it exits on its own.
int waitExit(const Child& c)
{
    int status = 0;
    waitpid(c.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The port that "0" took, as the log on stderr says it; 0 when it never says so.
int listeningPort(const Child& c)
{
    // Stays 0 until a full line is seen; 0 also comes back when the program stops early because
    // the PIN cannot be read.
    int port = 0;
    tsltest::WaitUntil([&] {
        const std::string err = tsltest::ReadFile(c.err);
        const auto at = err.find("Listening on port ");
        // Waiting for the newline keeps stoi from reading a port whose digits are only partly
        // written; 18 is the length of "Listening on port ".
        if (at != std::string::npos && err.find('\n', at) != std::string::npos)
            port = std::stoi(err.substr(at + 18));
        return port > 0 || err.find("PIN cannot be read") != std::string::npos;
    });
    return port;
}

struct Outcome {
    int code;
    std::string out, err;
};

// For arguments that make the program end by itself; a serving program would block waitExit
// forever.
Outcome run(const std::vector<std::string>& args, const std::filesystem::path& dir)
{
    Child c = start(args, dir);
    int code = waitExit(c);
    return {code, tsltest::ReadFile(c.out), tsltest::ReadFile(c.err)};
}

std::filesystem::path logFolder(const tsltest::TempRoot& root)
{
    // The machine root is the TempRoot, so every test sees its own empty log folder.
    return root.path() / "Users/Public/Documents/Zelvant Datentechnik/tessaline/Logs";
}

// Joins every dated log file, in the unspecified order of directory_iterator, so callers only
// search the text. The iterator throws if the folder does not exist.
std::string logText(const tsltest::TempRoot& root)
{
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(logFolder(root)))
        if (e.path().filename().string().starts_with("tsl4sap-"))
            all += tsltest::ReadFile(e.path());
    return all;
}

TEST(Program, UsageAndVersionAsAChild)
{
    tsltest::TempRoot root;
    // No arguments at all: usage on stdout and exit code 0.
    Outcome r = run({}, root.path());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, sap::usageText());
    // A single argument of any kind, "-v" too, gives the usage; the version is in the log's header.
    Outcome v = run({"-v"}, root.path());
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, sap::usageText());
    const std::string version = sap::versionTextOf(tsltest::BuiltProgram("sapLink/tsl4sapServer"));
    EXPECT_FALSE(version.empty());
    EXPECT_NE(logText(root).find("===== tsl4sapServer.exe " + version), std::string::npos) << logText(root);
    // A path that does not exist gives an empty version text instead of an error.
    EXPECT_EQ(sap::versionTextOf(tsltest::BuiltProgram("no/such/program")), "");
    Outcome ab = run({"a", "b"}, root.path());
    // The process exit status keeps only the low 8 bits of main's return value.
    EXPECT_EQ(ab.code, 255); // -1
    EXPECT_NE(ab.err.find("#"), std::string::npos);
    EXPECT_NE(ab.err.find("Started with invalid arguments. See \"tsl4sapServer.exe -?\""), std::string::npos);
}

// programMain in this process: the arguments' outcomes without a child per case.
int callMain(std::vector<std::string> args, std::string* out = nullptr)
{
    // programMain expects argv[0] to be the program name, as a real start gives it.
    args.insert(args.begin(), "tsl4sapServer");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    sap::ProgramHooks hooks;
    // Stands in for the registry read with the value 0, which deletesJobsFrom turns into false;
    // the log line "deletesJobs = false" below rests on this.
    hooks.readDeletesJobs = [] { return std::optional<std::uint32_t>(0); };
    int rc = sap::programMain(static_cast<int>(args.size()), argv.data(), hooks);
    // Both captures must be ended: stderr is collected and thrown away, while stdout goes to the
    // caller.
    std::string o = ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    if (out)
        *out = o;
    return rc;
}

// Reports 100 GiB free, well above the 10 GiB limit named in ServesUntilSigtermAndKeepsThePinOut.
// The non-error log lines checked below are therefore written whatever the real disk holds.
struct PlentyOfSpace : tsl::DiskSpaceProvider {
    tsl::VolumeInfo Query(const std::filesystem::path&) override { return {0, false, 100LL << 30}; }
};

TEST(Program, ArgumentOutcomes)
{
    tsltest::TempRoot root;
    PlentyOfSpace space;
    tsltest::SeamGuard provider(tsl::SetDiskSpaceProvider, &space);
    const std::string usage = sap::usageText();
    EXPECT_TRUE(usage.ends_with("\n" + std::string(13, ' ') + "Displays the programs version"));
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 5);
    // The first usage line is 138 characters: 80 plus 29 plus 29.
    EXPECT_EQ(usage.substr(0, usage.find('\n')).size(), 80 + 29 + 29u);

    // One argument of any text, or three arguments starting with -h, give the usage and exit code
    // 0.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"x"}, {"-?"}, {"-h", "more", "args"}, {"-v"}, {"-V"}}) {
        std::string out;
        EXPECT_EQ(callMain(args, &out), 0);
        EXPECT_EQ(out, usage);
    }
    // Seven arguments are neither a usage request nor a start.
    EXPECT_EQ(callMain({"a", "b", "c", "d", "e", "f", "g"}), -1);
    std::string log = logText(root);
    EXPECT_NE(log.find("deletesJobs = false"), std::string::npos);
    EXPECT_NE(log.find("Started with invalid arguments. See \"tsl4sapServer.exe -?\""), std::string::npos);

    for (const auto& bad :
         std::vector<std::pair<std::string, std::string>>{{"70000", "9999"}, {"8080", "x1"}, {"-1", "1"}}) {
        // Arguments in order: router IP, router port, XML IP, XmlInterfacePort, user, PIN,
        // ListenPort and log mode. Each pair breaks one port: 70000 exceeds 65535 and x1 is not a
        // number. For -1 only the first error, XmlInterfacePort, is checked.
        EXPECT_EQ(callMain({"127.0.0.1", "9100", "127.0.0.1", bad.first, "u", "p", bad.second, "l"}), -1);
    }
    log = logText(root);
    EXPECT_NE(log.find("#"), std::string::npos);
    EXPECT_NE(log.find("Invalid XmlInterfacePort '70000': a port number from 0 to 65535 is expected"),
              std::string::npos);
    EXPECT_NE(log.find("Invalid ListenPort 'x1': a port number from 0 to 65535 is expected"), std::string::npos);
    EXPECT_NE(log.find("Invalid XmlInterfacePort '-1'"), std::string::npos);
}

TEST(Program, VersionTextForms)
{
    // The fourth number picks the form. Below 1000 it gives Alpha N. From 1000 to 1999 it gives
    // Beta N minus 1000, as with 1002 giving Beta 2. From 2000 on it gives four dotted numbers.
    EXPECT_EQ(sap::versionText(3, 4, 0, 85), "3.4.0 Alpha 85");
    EXPECT_EQ(sap::versionText(3, 4, 0, 1002), "3.4.0 Beta 2");
    EXPECT_EQ(sap::versionText(3, 4, 0, 2005), "3.4.0.2005");
    EXPECT_EQ(sap::versionText(1, 0, 0, 999), "1.0.0 Alpha 999");
    EXPECT_EQ(sap::versionText(1, 0, 0, 1999), "1.0.0 Beta 999");
}

TEST(Program, DeletesJobsFromTheRouterKey)
{
    tsltest::TempRoot root;
    EXPECT_EQ(sap::readDeletesJobsValue(), std::nullopt); // no key
    tsl::RegKey key;
    // Written through the 64-bit path, read through the 32-bit view: one key.
    ASSERT_EQ(key.Create(tsl::HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters"),
              tsl::ERROR_SUCCESS);
    EXPECT_EQ(sap::readDeletesJobsValue(), std::nullopt); // no value
    ASSERT_EQ(key.SetString("BC-XOM-DeletesJobs", "1"), tsl::ERROR_SUCCESS);
    // A string value is not read, even when it holds "1".
    EXPECT_EQ(sap::readDeletesJobsValue(), std::nullopt); // not a DWORD: unreadable
    // Any DWORD comes back as it is; whether it means true is decided by deletesJobsFrom.
    for (tsl::DWORD v : {0u, 1u, 2u}) {
        ASSERT_EQ(key.SetDword("BC-XOM-DeletesJobs", v), tsl::ERROR_SUCCESS);
        EXPECT_EQ(sap::readDeletesJobsValue(), std::optional<std::uint32_t>(v));
    }
}

TEST(Program, PortAndDeletesJobsRules)
{
    int p = -1;
    // Only plain decimal digits from 0 to 65535 count: an empty text, a leading blank and a plus
    // sign are all refused.
    EXPECT_TRUE(sap::parsePort("0", p));
    EXPECT_EQ(p, 0);
    EXPECT_TRUE(sap::parsePort("65535", p));
    EXPECT_FALSE(sap::parsePort("65536", p));
    EXPECT_FALSE(sap::parsePort("", p));
    EXPECT_FALSE(sap::parsePort(" 80", p));
    EXPECT_FALSE(sap::parsePort("+80", p));
    // Only a missing value or 1 means jobs are deleted; 0 and 2 both mean they are not.
    EXPECT_TRUE(sap::deletesJobsFrom(std::nullopt));
    EXPECT_TRUE(sap::deletesJobsFrom(1u));
    EXPECT_FALSE(sap::deletesJobsFrom(0u));
    EXPECT_FALSE(sap::deletesJobsFrom(2u));
}

TEST(Program, ServesUntilSigtermAndKeepsThePinOut)
{
    tsltest::TempRoot root;
    routersim::RouterXmlSim router(saptest::LinkFixture::defaultRouter());
    ASSERT_TRUE(router.start());
    // Ten arguments start the link like eight do; ListenPort "0" lets the system pick a free port,
    // which listeningPort reads back from stderr.
    Child c = start({"127.0.0.1", std::to_string(router.jobPort()), "127.0.0.1", std::to_string(router.httpPort()),
                     "sap", "4711pin", "0", "full", "extra9", "extra10"},
                    root.path());
    const int port = listeningPort(c);
    ASSERT_GT(port, 0) << tsltest::ReadFile(c.err);
    std::string cmdline = tsltest::ReadFile("/proc/" + std::to_string(c.pid) + "/cmdline");
    // The PIN argument is gone from what the system shows for the running process.
    EXPECT_EQ(cmdline.find("4711pin"), std::string::npos);

    bcxom::Exchange ex;
    ex.pieces = {bcxom::frame(bcxom::requestHeader("submit", "Printer A", "G1", "42") + "DATA")};
    auto reply = bcxom::exchange("127.0.0.1", static_cast<std::uint16_t>(port), ex);
    ASSERT_TRUE(reply);
    // The router simulator must accept the user and PIN for this reply to come back.
    EXPECT_EQ(*reply, "12;2.00 4 5 42\n");

    ::kill(c.pid, SIGTERM);
    // The exit code after SIGTERM is 0.
    EXPECT_EQ(waitExit(c), 0);
    std::string log = logText(root);
    EXPECT_EQ(log.find("4711pin"), std::string::npos);
    EXPECT_EQ(log.find("= sap\n"), std::string::npos); // the user id is not logged either
    // Header lines of the log; they are written whatever the free space.
    for (const char* line : {";", "RouterIp = 127.0.0.1", "XML IP = 127.0.0.1", "Port = 0", "Logmode = full"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // Below 10 GiB free the link logs errors only (and the header).
    if (tsl::CurrentDiskSpaceProvider().Query(root.path()).freeBytes > (11LL << 30)) {
        EXPECT_NE(log.find("main(): exit(0)"), std::string::npos);
        EXPECT_NE(log.find("Command: submit"), std::string::npos);
    }
    EXPECT_EQ(log.find("extra9"), std::string::npos);
    // A line of 42 dashes, which the link writes into the log.
    EXPECT_NE(log.find(std::string(42, '-')), std::string::npos);
    // The data log's writer finished before the exit: the rewritten job is in the file, whole.
    const std::string kept = tsltest::ReadFile(logFolder(root) / "tsl4sap_data.log");
    // The data log holds the job as the injector rewrote it: a UEL line in front of "DATA" and a
    // UEL behind it.
    EXPECT_TRUE(kept.starts_with("\x1b%-12345X@PJL\r\n") && kept.ends_with("DATA\x1b%-12345X")) << kept;
    // The data log may hold print data, so only its owner can read or write it.
    EXPECT_EQ(std::filesystem::status(logFolder(root) / "tsl4sap_data.log").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// "-v" first with eight more arguments is a start like any other: it is the router's address.
TEST(Program, VersionSwitchWithEightMoreArgumentsStarts)
{
    tsltest::TempRoot root;
    tsl::net::Socket taken;
    // Holds a port open, so the link's own bind to that port fails and the start ends at once with
    // -1.
    ASSERT_EQ(tsl::net::Listen("0.0.0.0", 0, 1, taken), 0u);
    std::string out;
    EXPECT_EQ(
        callMain({"-v", "9100", "127.0.0.1", "8080", "u", "p", std::to_string(tsl::net::LocalPort(taken)), "l"}, &out),
        -1);
    // Nothing goes to stdout: "-v" was taken as an address, not as a request for the usage.
    EXPECT_EQ(out, "");
    const std::string log = logText(root);
    EXPECT_NE(log.find("RouterIp = -v"), std::string::npos) << log;
    EXPECT_NE(log.find("Error opening socket: ServerSocket::construct:bind() [10048]"), std::string::npos) << log;
}

// The process list as the system shows it: the arguments with the PIN's left empty, nothing of
// its length among them, the freed bytes as zeros at the end.
TEST(Program, HiddenPinShowsNoLength)
{
    // Each run gets its own root and router simulator, so the ports and logs do not mix.
    tsltest::TempRoot root;
    routersim::RouterXmlSim router(saptest::LinkFixture::defaultRouter());
    ASSERT_TRUE(router.start());
    const std::vector<std::string> args = {"127.0.0.1", std::to_string(router.jobPort()),
                                           "127.0.0.1", std::to_string(router.httpPort()),
                                           "sap",       "4711pin",
                                           "0",         "full"};
    Child c = start(args, root.path());
    ASSERT_GT(listeningPort(c), 0) << tsltest::ReadFile(c.err);
    const std::string cmdline = tsltest::ReadFile("/proc/" + std::to_string(c.pid) + "/cmdline");
    std::string shown = tsltest::BuiltProgram("sapLink/tsl4sapServer").string() + '\0';
    for (std::size_t i = 0; i < args.size(); ++i)
        shown += (i == 5 ? std::string() : args[i]) + '\0';
    // The later arguments are shifted left over the PIN, so the seven bytes of "4711pin" show up
    // only as seven zero bytes at the end. The PIN's place and length cannot be seen.
    EXPECT_EQ(cmdline, shown + std::string(7, '\0'));
    ::kill(c.pid, SIGTERM);
    EXPECT_EQ(waitExit(c), 0);
}

// One way of handing over the PIN: from a file named in the argument, or from standard input.
struct PinSourceCase {
    const char* what;
    bool fromStdin;
    std::string content;
};

// The PIN from a file named by the sixth argument, or from standard input: it serves as the
// PIN argument would, and neither the process list nor the log shows it.
TEST(Program, PinFromAFileOrStandardInput)
{
    // The CR LF case shows that only the first line, without its line end, is the PIN.
    const PinSourceCase cases[] = {
        {"file", false, "4711pin\n"},
        {"file with CR LF", false, "4711pin\r\nnot this\n"},
        {"standard input", true, "4711pin\n"},
    };
    for (const auto& pc : cases) {
        tsltest::TempRoot root;
        routersim::RouterXmlSim router(saptest::LinkFixture::defaultRouter());
        ASSERT_TRUE(router.start());
        const auto pinFile = root.path() / "pin.txt";
        std::ofstream(pinFile, std::ios::binary) << pc.content;
        // "-" reads standard input, which start fills from the same file.
        const std::string pinArgument = pc.fromStdin ? "--pin-file=-" : "--pin-file=" + pinFile.string();
        Child c = start({"127.0.0.1", std::to_string(router.jobPort()), "127.0.0.1", std::to_string(router.httpPort()),
                         "sap", pinArgument, "0", "full"},
                        root.path(), pc.fromStdin ? pinFile : std::filesystem::path());
        const int port = listeningPort(c);
        ASSERT_GT(port, 0) << pc.what << ": " << tsltest::ReadFile(c.err);
        // Unlike a PIN given directly, the --pin-file argument stays visible: it names where the
        // PIN is, not the PIN itself.
        EXPECT_NE(tsltest::ReadFile("/proc/" + std::to_string(c.pid) + "/cmdline").find(pinArgument), std::string::npos)
            << pc.what;
        bcxom::Exchange ex;
        ex.pieces = {bcxom::frame(bcxom::requestHeader("submit", "Printer A", "G1", "42") + "DATA")};
        auto reply = bcxom::exchange("127.0.0.1", static_cast<std::uint16_t>(port), ex);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, "12;2.00 4 5 42\n") << pc.what; // the router took the login
        ::kill(c.pid, SIGTERM);
        EXPECT_EQ(waitExit(c), 0);
        EXPECT_EQ(logText(root).find("4711pin"), std::string::npos) << pc.what;
    }
}

TEST(Program, PinThatCannotBeReadIsAStartFailure)
{
    tsltest::TempRoot root;
    const std::string missing = (root.path() / "no-such-pin").string();
    // A file that does not exist makes the start fail with -1; the log gives the path and the
    // system's error text.
    EXPECT_EQ(callMain({"127.0.0.1", "9100", "127.0.0.1", "8080", "u", "--pin-file=" + missing, "0", "l"}), -1);
    EXPECT_NE(logText(root).find("The PIN cannot be read: '" + missing + "': No such file or directory"),
              std::string::npos)
        << logText(root);
}

TEST(Program, ListenPortTakenIsAStartFailure)
{
    tsltest::TempRoot root;
    tsl::net::Socket taken;
    // The port is bound, so the link's listen on it fails and programMain returns -1.
    ASSERT_EQ(tsl::net::Listen("0.0.0.0", 0, 1, taken), 0u);
    EXPECT_EQ(
        callMain({"127.0.0.1", "9100", "127.0.0.1", "8080", "u", "p", std::to_string(tsl::net::LocalPort(taken)), "l"}),
        -1);
    EXPECT_NE(logText(root).find("Error opening socket: ServerSocket::construct:bind() [10048]"), std::string::npos);
}

} // namespace

namespace {

// A request with a header that is no length: an error line, which every free space logs.
void sendWrongHeader(int port)
{
    bcxom::Exchange ex;
    // "abc;" is a header that is no length, so the link logs "Wrong header"; the reply is not
    // needed.
    ex.pieces = {"abc;"};
    bcxom::exchange("127.0.0.1", static_cast<std::uint16_t>(port), ex);
}

// A real hang-up to the real program, as logrotate's postrotate sends it; then the folder
// deleted under the running link.
TEST(Program, HangupReopensTheLogAndALostFolderIsMadeAgain)
{
    tsltest::TempRoot root;
    routersim::RouterXmlSim router(saptest::LinkFixture::defaultRouter());
    ASSERT_TRUE(router.start());
    Child c = start({"127.0.0.1", std::to_string(router.jobPort()), "127.0.0.1", std::to_string(router.httpPort()),
                     "sap", "4711pin", "0", "full"},
                    root.path());
    const int port = listeningPort(c);
    ASSERT_GT(port, 0) << tsltest::ReadFile(c.err);
    const std::filesystem::path file = logFolder(root) / ("tsl4sap-" + tsltest::Today("%Y-%m-%d") + ".log");
    ASSERT_TRUE(std::filesystem::exists(file));

    // The live file is moved away, as logrotate does, before the hang-up.
    std::filesystem::rename(file, logFolder(root) / "rotated.log");
    ASSERT_EQ(::kill(c.pid, SIGHUP), 0);
    // Taken on a thread of the link's own: until it is, a line may still go to the moved file.
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        // Each round adds a fresh "Wrong header" line, so the wait ends once a line reaches a new
        // file at the old path.
        sendWrongHeader(port);
        return tsltest::ReadFile(file).find("Wrong header") != std::string::npos;
    })) << tsltest::ReadFile(c.err);
    // The reopened file begins with the log header, which contains ";".
    EXPECT_NE(tsltest::ReadFile(file).find(";"), std::string::npos); // the header starts the new file
    // The lines written before the hang-up stay in the moved file.
    EXPECT_NE(tsltest::ReadFile(logFolder(root) / "rotated.log").find("Server started"), std::string::npos);

    // The link may be writing into the folder meanwhile (a request's lines, the job data log):
    // removed until a removal goes through whole.
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        std::error_code ec;
        std::filesystem::remove_all(logFolder(root), ec);
        return !ec;
    }));
    // The link's file watch tells of the loss at once; a line just before it could still go
    // to the deleted file, so ask until one is in the new one.
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        sendWrongHeader(port);
        return tsltest::ReadFile(file).find("Wrong header") != std::string::npos;
    }));
    const std::string again = tsltest::ReadFile(file);
    EXPECT_NE(again.find("#"), std::string::npos);
    // The recreated file reports that the earlier one was deleted while in use.
    EXPECT_NE(again.find("The log file '" + file.string() + "' was deleted while in use"), std::string::npos) << again;

    ::kill(c.pid, SIGTERM);
    EXPECT_EQ(waitExit(c), 0);
}

TEST(Program, UsageComesBeforeALogFolderThatCannotBeMade)
{
    tsltest::TempRoot root;
    std::filesystem::create_directories(root.path() / "Users/Public");
    // A regular file where the Documents folder belongs, so the log folder cannot be created.
    tsltest::WriteFile(root.path() / "Users/Public/Documents", "a file where the folder should be");
    // For each of these arguments the usage is still printed and the exit code is 0; only stderr
    // reports that the log file could not be opened.
    for (const char* arg : {"-?", "-h", "x"}) {
        Outcome r = run({arg}, root.path());
        EXPECT_EQ(r.code, 0) << arg;
        EXPECT_EQ(r.out, sap::usageText()) << arg;
        EXPECT_NE(r.err.find("unable to open logfile"), std::string::npos) << r.err;
    }
}

} // namespace
