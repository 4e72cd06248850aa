#include "tslTools/tslAuditWizzard/core/CsvExport.h"

#include "peers/tslAuditSim/TrailWriter.h"
#include "platform/syscalls.h"
#include "testing/temp_root.h"
#include "tree_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace audit {
namespace {

constexpr const char* T1 = "2026-03-10 08:00:00,000Z";
constexpr const char* T2 = "2026-03-10 09:00:00,000Z";
constexpr const char* T3 = "2026-03-10 10:00:00,000Z";

trailsim::TrailEntry Entry(const char* ts, const char* addr, std::optional<std::string> user,
                           std::optional<std::string> msg)
{
    trailsim::TrailEntry e;
    e.timeStamp = ts;
    e.address = addr;
    e.user = std::move(user);
    e.message = std::move(msg);
    return e;
}

class CsvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trail = dir.path() / "trail.dat";
        target = dir.path() / "Export.csv";
        trailsim::WriteTrail(trail,
                             {Entry(T1, "10.0.0.1", "/USR/admin", "ACTF /ROT/r1"),
                              Entry(T2, "10.0.0.2", "say\"hi\"", "note \"quoted\""),
                              trailsim::MarkerEntry(T2, std::string(tslaudit::kDefaultTrailMarker)),
                              Entry(T3, "10.0.0.\"3", std::nullopt, std::nullopt)},
                             {});
        context.fromText = "2026-03-10 00:00:00,000Z";
        context.toText = "2026-03-10 23:59:59,999Z";
        context.title = PeriodTitle(context.fromText, context.toText);
        context.trailPath = trail.string();
        context.tree = &tree;
        context.firstInconsistent.clear();
    }
    static std::string PeriodTitle(const std::string& a, const std::string& b)
    {
        return "Alle Meldungen in der Zeit von " + a + " (UTC) bis " + b + " (UTC):";
    }
    std::string Title() const { return "\"" + context.title + "\",,,\r\n\r\n"; }

    tsltest::TempDir dir{"csv"};
    std::filesystem::path trail, target;
    TreeLevel tree = testtree::Sample();
    EvaluationContext context;
};

TEST_F(CsvTest, BytesOfAConsistentTrail)
{
    ASSERT_EQ(ExportTrailCsv(context, target.string()), ExportResult::Done);
    const std::string expected =
        Title() +
        "\"2026-03-10 08:00:00,000Z\",\"10.0.0.1\",\"Benutzer/Administrator\",\"Router/Hauptrouter - Entwurf in "
        "Produktivversion \xFC"
        "bernommen \"\r\n"
        "\"2026-03-10 09:00:00,000Z\",\"10.0.0.2\",\"say\"\"hi\"\"\",\"note \"\"quoted\"\"\"\r\n"
        "\"2026-03-10 10:00:00,000Z\",\"10.0.0.\"\"3\",\"\",\"\"\r\n";
    EXPECT_EQ(tsltest::ReadFile(target), expected);
}

TEST_F(CsvTest, MarkingLineOnceBeforeTheFirstInconsistentRecord)
{
    context.firstInconsistent = T2;
    context.raw = true;
    ASSERT_EQ(ExportTrailCsv(context, target.string()), ExportResult::Done);
    const std::string expected =
        Title() + "\"2026-03-10 08:00:00,000Z\",\"10.0.0.1\",\"/USR/admin\",\"ACTF /ROT/r1\"\r\n"
                  "\"*** Ab hier sind die Daten korrupt ***\",,,\r\n"
                  "\"2026-03-10 09:00:00,000Z\",\"10.0.0.2\",\"say\"\"hi\"\"\",\"note \"\"quoted\"\"\"\r\n"
                  "\"2026-03-10 10:00:00,000Z\",\"10.0.0.\"\"3\",\"\",\"\"\r\n";
    EXPECT_EQ(tsltest::ReadFile(target), expected);
}

TEST_F(CsvTest, NoMarkingLineWhenTheCheckDidNotRun)
{
    context.firstInconsistent = std::string(kUncheckedTimeStamp);
    ASSERT_EQ(ExportTrailCsv(context, target.string()), ExportResult::Done);
    EXPECT_EQ(tsltest::ReadFile(target).find("korrupt"), std::string::npos);
}

TEST_F(CsvTest, FailuresAreReportedAndLeaveTheTargetAsItWas)
{
    tsltest::WriteFile(target, "old contents");
    EvaluationContext noTrail = context;
    noTrail.trailPath = (dir.path() / "missing.dat").string();
    EXPECT_EQ(ExportTrailCsv(noTrail, target.string()), ExportResult::CannotOpenTrail);
    EXPECT_EQ(tsltest::ReadFile(target), "old contents");
    EXPECT_EQ(ExportTrailCsv(context, (dir.path() / "no/such/folder/x.csv").string()), ExportResult::CannotCreate);
    // A write that fails: a child process whose files may not grow beyond 100 bytes.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(static_cast<int>(ExportTrailCsv(context, target.string())));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ExportResult::WriteFailed));
    EXPECT_EQ(tsltest::ReadFile(target), "old contents");
    // Nothing temporary stays behind.
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);
}

TEST_F(CsvTest, TrailThatIsAFolderOrMissingIsNoEmptyExport)
{
    struct Case {
        const char* what;
        std::filesystem::path trail;
        ExportResult result;
    } cases[] = {
        {"a folder", dir.path(), ExportResult::CannotOpenTrail},
        {"missing", dir.path() / "missing.dat", ExportResult::CannotOpenTrail},
        {"a trail", trail, ExportResult::Done},
    };
    for (const Case& c : cases) {
        tsltest::WriteFile(target, "old contents");
        EvaluationContext e = context;
        e.trailPath = c.trail.string();
        EXPECT_EQ(ExportTrailCsv(e, target.string()), c.result) << c.what;
        if (c.result != ExportResult::Done) {
            EXPECT_EQ(tsltest::ReadFile(target), "old contents") << c.what;
            EXPECT_FALSE(FillTrailRows(e).opened) << c.what;
        }
    }
}

TEST_F(CsvTest, TemporariesOfAnExportKilledBeforeAreRemoved)
{
    namespace fs = std::filesystem;
    // What an export killed on the way left beside its target, and names that are not its own.
    const std::vector<std::string> stale = {".Export.csv.Ab12Cd", ".Export.csv.zzzzzz"};
    const std::vector<std::string> kept = {".Export.csv.Ab12", ".Other.csv.Ab12Cd", "Export.csv.Ab12Cd",
                                           ".Export.csv.Ab-2Cd"};
    for (const auto& name : stale)
        tsltest::WriteFile(dir.path() / name, std::string(4096, 'x'));
    for (const auto& name : kept)
        tsltest::WriteFile(dir.path() / name, "not ours");
    fs::create_directory(dir.path() / ".Export.csv.Folder");
    ASSERT_EQ(ExportTrailCsv(context, target.string()), ExportResult::Done);
    for (const auto& name : stale)
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const auto& name : kept)
        EXPECT_EQ(tsltest::ReadFile(dir.path() / name), "not ours") << name;
    EXPECT_TRUE(fs::is_directory(dir.path() / ".Export.csv.Folder"));
    // The export itself left no temporary file.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2 + kept.size()); // the trail, the export and the names that are not its own
}

TEST_F(CsvTest, EachFileCallFailingOnceLeavesTheOldOrTheNewExport)
{
    using tsl::sys::Call;
    using tsl::sys::Fault;
    ASSERT_EQ(ExportTrailCsv(context, target.string()), ExportResult::Done);
    const std::string whole = tsltest::ReadFile(target);
    const std::vector<Fault> faults = {
        Fault::Error(Call::Open, EIO),      Fault::Error(Call::Open, ENOSPC),  Fault::Error(Call::Open, EINTR),
        Fault::Error(Call::Open, EMFILE),   Fault::Error(Call::Write, EIO),    Fault::Error(Call::Write, ENOSPC),
        Fault::Error(Call::Write, EINTR),   Fault::ShortWrite(Call::Write),    Fault::Error(Call::Fsync, EIO),
        Fault::Error(Call::Fsync, ENOSPC),  Fault::Error(Call::Fsync, EINTR),  Fault::Error(Call::Rename, EIO),
        Fault::Error(Call::Rename, ENOSPC), Fault::Error(Call::Rename, EINTR),
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(tsl::sys::FaultName(fault));
        tsltest::WriteFile(target, "old export");
        ExportResult result;
        {
            tsl::sys::FaultGuard guard(fault);
            result = ExportTrailCsv(context, target.string());
            EXPECT_GE(guard.Fired(), 1);
        }
        // The new export whole, or the old one with a clear result; nothing temporary left.
        if (result == ExportResult::Done)
            EXPECT_EQ(tsltest::ReadFile(target), whole);
        else
            EXPECT_EQ(tsltest::ReadFile(target), "old export");
        std::size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 2u);
        // The next export goes through.
        ASSERT_EQ(ExportTrailCsv(context, target.string()), ExportResult::Done);
        EXPECT_EQ(tsltest::ReadFile(target), whole);
    }
}

} // namespace
} // namespace audit
