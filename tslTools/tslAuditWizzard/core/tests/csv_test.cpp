/*
 * Checks ExportTrailCsv on trails written by trailsim::WriteTrail: the exact bytes of an export,
 * the line that marks corrupt data, and the result codes of failures, which all leave an existing
 * target as it was. Further tests cover the removal of temporaries left by an earlier export, a
 * single injected failure in each file call, and exports over existing files run as an ordinary
 * user, comparing mode, owner, inode and the names left beside the target. The fixture writes a
 * four-entry trail once per test and builds an EvaluationContext for the whole day of the three
 * time stamps.
 */
#include "tslTools/tslAuditWizzard/core/CsvExport.h"

#include "peers/tslAuditSim/TrailWriter.h"
#include "platform/syscalls.h"
#include "testing/ordinary_user.h"
#include "testing/temp_root.h"
#include "tree_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace audit {
namespace {

constexpr const char* T1 = "2026-03-10 08:00:00,000Z";
constexpr const char* T2 = "2026-03-10 09:00:00,000Z";
constexpr const char* T3 = "2026-03-10 10:00:00,000Z";

// A missing user or message writes a record without that field, which the export shows as an empty
// quoted column.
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
        // The quotes in the user, message and address test escaping. The checker's marker entry at
        // T2 must not appear in the export. The T3 entry has neither user nor message.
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
        // An empty firstInconsistent means the check found nothing, so no marking line is written.
        context.firstInconsistent.clear();
    }
    static std::string PeriodTitle(const std::string& a, const std::string& b)
    {
        return "Alle Meldungen in der Zeit von " + a + " (UTC) bis " + b + " (UTC):";
    }
    // The title is the only column of its row, followed by three empty columns and then an empty
    // line.
    std::string Title() const { return "\"" + context.title + "\",,,\r\n\r\n"; }

    tsltest::TempDir dir{"csv"};
    std::filesystem::path trail, target;
    TreeLevel tree = testtree::Sample();
    EvaluationContext context;
};

TEST_F(CsvTest, BytesOfAConsistentTrail)
{
    ASSERT_EQ(ExportTrailCsv(context, target.string()), ExportResult::Done);
    // /USR/admin and ACTF /ROT/r1 are translated through the sample tree, ü is the cp1252 byte
    // 0xFC, and each quote inside a field is doubled. The literal is split after \xFC because the
    // following 'b' would otherwise be read as another hex digit.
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
    // With raw fields, the marking line appears once, right before the first record whose stamp
    // equals T2, and no line is added before T3.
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
    // The unchecked stamp means no verdict on the data, so no marking line is written.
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
    // A folder that does not exist gives CannotCreate, not a write failure.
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
    // Only the trail and the old target remain: the failed export's temporary is gone.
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
            // A trail that cannot be opened is reported as such to the list too, rather than as an
            // empty period.
            EXPECT_FALSE(FillTrailRows(e).opened) << c.what;
        }
    }
}

TEST_F(CsvTest, TemporariesOfAnExportKilledBeforeAreRemoved)
{
    namespace fs = std::filesystem;
    // What an export killed on the way left beside its target, and names that are not its own.
    const std::string mark(kExportMark);
    // Stale names are a dot, the target's name, the export mark and six letters or digits. Each
    // kept name breaks one part of that pattern: a different base name, no leading dot, a dash in
    // the suffix, a dot instead of the mark, or another tail.
    const std::vector<std::string> stale = {".Export.csv" + mark + "Ab12Cd", ".Export.csv" + mark + "zzzzzz"};
    const std::vector<std::string> kept = {".Export.csv.Ab12",
                                           ".Other.csv" + mark + "Ab12Cd",
                                           "Export.csv" + mark + "Ab12Cd",
                                           ".Export.csv" + mark + "Ab-2Cd",
                                           ".Export.csv.Ab12Cd",
                                           ".Export.csv.backup",
                                           ".Export.csv.old123",
                                           ".Export.csv.2024v1"};
    for (const auto& name : stale)
        tsltest::WriteFile(dir.path() / name, std::string(4096, 'x'));
    for (const auto& name : kept)
        tsltest::WriteFile(dir.path() / name, "not ours");
    // A folder with a stale-looking name is kept; only regular files are removed.
    fs::create_directory(dir.path() / (".Export.csv" + mark + "Folder"));
    ASSERT_EQ(ExportTrailCsv(context, target.string()), ExportResult::Done);
    for (const auto& name : stale)
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const auto& name : kept)
        EXPECT_EQ(tsltest::ReadFile(dir.path() / name), "not ours") << name;
    EXPECT_TRUE(fs::is_directory(dir.path() / (".Export.csv" + mark + "Folder")));
    // The export itself left no temporary file.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        files += e.is_regular_file() ? 1 : 0;
    // The trail, the export and the kept names, so nothing but the stale files was removed.
    EXPECT_EQ(files, 2 + kept.size()); // the trail, the export and the names that are not its own
}

TEST_F(CsvTest, EachFileCallFailingOnceLeavesTheOldOrTheNewExport)
{
    using tsl::sys::Call;
    using tsl::sys::Fault;
    ASSERT_EQ(ExportTrailCsv(context, target.string()), ExportResult::Done);
    const std::string whole = tsltest::ReadFile(target);
    // Each fault hits one open, write, fsync or rename, with an error or a short write. The guard
    // must fire at least once, so every listed call is really made by the export.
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
        // Trail and target only, whichever way the export ended.
        EXPECT_EQ(files, 2u);
        // The next export goes through.
        ASSERT_EQ(ExportTrailCsv(context, target.string()), ExportResult::Done);
        EXPECT_EQ(tsltest::ReadFile(target), whole);
    }
}

// What an export over an existing file does for an ordinary user, from the target's mode,
// owner and folder: written only where the user may write the file, keeping its mode and
// group; in place where the folder takes no new name; through a link to the file it names;
// and only the export's own leftovers beside it removed.
TEST_F(CsvTest, ExportOverAnExistingFileAsAnOrdinaryUser)
{
    namespace fs = std::filesystem;
    const tsltest::OrdinaryUser user = tsltest::TestUser();
    // The reference export is made as the test's own user before any permissions change.
    ASSERT_EQ(ExportTrailCsv(context, (dir.path() / "whole.csv").string()), ExportResult::Done);
    const std::string whole = tsltest::ReadFile(dir.path() / "whole.csv");
    // The user reads the trail and enters the test's folder.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(trail, fs::perms(0644));

    enum class Owner { User, Other, OtherUserGroup };
    enum class Shape { File, LinkToFile };
    struct Case {
        const char* what;
        bool folderWritable;
        Shape shape;
        Owner owner;
        unsigned mode;
        ExportResult result;
        bool sameFile; // written in place: the same inode afterwards
    } cases[] = {
        {"read-only file", true, Shape::File, Owner::User, 0444, ExportResult::CannotCreate, true},
        {"file of another, not for the user", true, Shape::File, Owner::Other, 0644, ExportResult::CannotCreate, true},
        {"group-writable file of another", true, Shape::File, Owner::OtherUserGroup, 0664, ExportResult::Done, false},
        {"own file for the owner only", true, Shape::File, Owner::User, 0600, ExportResult::Done, false},
        {"own file open to the group", true, Shape::File, Owner::User, 0664, ExportResult::Done, false},
        {"writable file in a read-only folder", false, Shape::File, Owner::User, 0640, ExportResult::Done, true},
        {"read-only file in a read-only folder", false, Shape::File, Owner::User, 0444, ExportResult::CannotCreate,
         true},
        {"link to a writable file", true, Shape::LinkToFile, Owner::User, 0664, ExportResult::Done, false},
        {"link to a read-only file", true, Shape::LinkToFile, Owner::User, 0444, ExportResult::CannotCreate, true},
    };
    // Names beside the target that look like temporaries but are the user's, and what an
    // export killed before left.
    const std::vector<std::string> neighbours = {".Export.csv.backup", ".Export.csv.old123", ".Export.csv.2024v1",
                                                 ".Export.csv.Ab12Cd"};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Giving a file to another owner needs root, so those cases are skipped when the test user
        // offers no other owner.
        if (c.owner != Owner::User && !user.other) {
            std::cout << "skipped (files of another owner need root): " << c.what << "\n";
            continue;
        }
        // Each case gets its own folder, so the leftovers and counts of one case cannot mix with
        // the next.
        const fs::path folder = dir.path() / ("case" + std::to_string(index++));
        const fs::path elsewhere = folder / "data";
        fs::create_directories(elsewhere);
        const fs::path target = folder / "Export.csv";
        // The file that holds the old export: the target or what the link names.
        const fs::path file = c.shape == Shape::LinkToFile ? elsewhere / "real.csv" : target;
        tsltest::WriteFile(file, "old export");
        if (c.shape == Shape::LinkToFile)
            fs::create_symlink(file, target);
        for (const std::string& name : neighbours)
            tsltest::WriteFile(folder / name, "the user's");
        // Temporaries are made beside the file that is replaced, and so are their leftovers.
        const fs::path leftover =
            file.parent_path() / ("." + file.filename().string() + std::string(kExportMark) + "Ab12Cd");
        tsltest::WriteFile(leftover, "left by an export killed before");
        for (const fs::path& p : {folder, elsewhere})
            ASSERT_EQ(::chown(p.c_str(), user.uid, user.gid), 0);
        for (const std::string& name : neighbours)
            ASSERT_EQ(::lchown((folder / name).c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(::lchown(leftover.c_str(), user.uid, user.gid), 0);
        // Other gives owner and group 0; OtherUserGroup gives owner 0 with the user's group, so
        // group write access alone decides; User gives the user both.
        const uid_t fileOwner = c.owner == Owner::User ? user.uid : 0;
        const gid_t fileGroup = c.owner == Owner::Other ? 0 : user.gid;
        ASSERT_EQ(::chown(file.c_str(), fileOwner, fileGroup), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (!c.folderWritable) {
            // A folder without write access takes no new name, so the export can only write into
            // the existing file.
            ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        }
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);

        // The umask of 022 keeps new files from being group-writable by default, so a kept 0664
        // mode must come from the old file. A code of 126 means the helper found no user to run
        // as.
        const int code = tsltest::RunAsOrdinaryUser([&] {
            ::umask(022);
            return static_cast<int>(ExportTrailCsv(context, target.string()));
        });
        ASSERT_NE(code, 126) << "no ordinary user to run as";
        EXPECT_EQ(code, static_cast<int>(c.result));
        ::chmod(folder.c_str(), 0755);

        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(tsltest::ReadFile(file), c.result == ExportResult::Done ? whole : "old export");
        EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << (after.st_mode & 07777);
        EXPECT_EQ(after.st_gid, fileGroup);
        // When the file of another owner is replaced, the new file's owner is not checked; only
        // the group and mode must carry over.
        if (c.result != ExportResult::Done || c.owner == Owner::User) {
            EXPECT_EQ(after.st_uid, fileOwner);
        }
        if (c.sameFile) {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        if (c.shape == Shape::LinkToFile) {
            EXPECT_TRUE(fs::is_symlink(target));
        }
        // The user's look-alikes stay; the export's own leftover goes where the user may
        // remove it; nothing temporary of this export stays.
        for (const std::string& name : neighbours)
            EXPECT_EQ(tsltest::ReadFile(folder / name), "the user's") << name;
        // The leftover stays only in the read-only folder, where the user may not remove it.
        EXPECT_EQ(fs::exists(leftover), !c.folderWritable);
        std::size_t names = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
            ++names;
        // The target, the data folder, the neighbours, and the leftover the user may not remove.
        EXPECT_EQ(names, 2 + neighbours.size() + (c.folderWritable ? 0 : 1));
        std::vector<std::string> inData;
        for (const auto& e : fs::directory_iterator(elsewhere))
            inData.push_back(e.path().filename().string());
        // Beside real.csv its leftover must be gone. In the other cases the data folder was empty
        // from the start and must stay so.
        EXPECT_EQ(inData,
                  c.shape == Shape::LinkToFile ? std::vector<std::string>{"real.csv"} : std::vector<std::string>{});
    }
}

} // namespace
} // namespace audit
