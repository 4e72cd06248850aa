// GETF through the proxy: version choice, the cache and its "tslc" files, downloads only when
// the server's time differs, offline answers from the cache, and every refused path.
#include "proxy_fixture.h"

#include "platform/syscalls.h"
#include "platform/winerror.h"
#include "tslProxySRV/FileCache.h"

using namespace proxy;

namespace {

constexpr std::uint64_t kTimeA = (std::uint64_t(0x01DA0001) << 32) | 0x11223344u;
constexpr std::uint64_t kTimeB = (std::uint64_t(0x01DA0002) << 32) | 0x55667788u;

std::string TimeText(std::uint64_t t)
{
    return tsl::Format("%lu,%lu", static_cast<std::uint32_t>(t >> 32), static_cast<std::uint32_t>(t));
}

// The plain content of a cache file, from its header alone.
std::string CacheContent(const fs::path& file)
{
    std::string bytes = tsltest::ReadFile(file);
    if (bytes.size() < kCacheHeaderSize)
        return "<short>";
    CacheHeader h;
    if (!ParseCacheHeader(reinterpret_cast<const unsigned char*>(bytes.data()), h))
        return "<magic>";
    std::string body = bytes.substr(kCacheHeaderSize);
    ZEL::CScrambler s(h.increment, h.state);
    s.Decode(body.data(), body.size());
    return body;
}

std::uint64_t WriteTime(const fs::path& file)
{
    std::uint64_t t = 0;
    tsl::GetFileWriteTime(file, &t);
    return t;
}

class GetfTest : public ProxyFixture {};

TEST_F(GetfTest, OnlineDownloadsOnceAndServesTheCachedCopy)
{
    WriteTreeFile(tree_ / "ROT" / "r1.xml", "production body", kTimeA);
    const BodyReply first = SplitReply(Ask(port_, "GETF /ROT/r1.xml\r\n"));
    EXPECT_EQ(first.line, "200 15 P " + TimeText(kTimeA) + "\r\n");
    EXPECT_EQ(first.body, "production body");
    const fs::path cached = CacheFile("ROT", "r1.xml");
    EXPECT_EQ(CacheContent(cached), "production body");
    EXPECT_EQ(WriteTime(cached), kTimeA);
    EXPECT_EQ(CountCommands("GETF"), 1);

    // Same time upstream: one STAT, no download, and the copy opened once for its check and
    // its answer.
    {
        tsl::sys::FaultGuard opens(tsl::sys::Fault::Error(tsl::sys::Call::Open, EIO).Skip(1 << 30).On(cache_.string()));
        const BodyReply second = SplitReply(Ask(port_, "GETF /ROT/r1.xml\r\n"));
        EXPECT_EQ(second.body, "production body");
        EXPECT_EQ(opens.Seen(), 1);
    }
    EXPECT_EQ(CountCommands("STAT"), 2);
    EXPECT_EQ(CountCommands("GETF"), 1);

    // Another time upstream: a download.
    WriteTreeFile(tree_ / "ROT" / "r1.xml", "newer body", kTimeB);
    const BodyReply third = SplitReply(Ask(port_, "GETF /ROT/r1.xml\r\n"));
    EXPECT_EQ(third.line, "200 10 P " + TimeText(kTimeB) + "\r\n");
    EXPECT_EQ(third.body, "newer body");
    EXPECT_EQ(CountCommands("GETF"), 2);
    EXPECT_EQ(WriteTime(cached), kTimeB);
}

TEST_F(GetfTest, EitherHalfOfTheTimeDifferingDownloads)
{
    WriteTreeFile(tree_ / "f.txt", "abc", kTimeA);
    Ask(port_, "GETF /f.txt\r\n");
    for (std::uint64_t other : {kTimeA + 1, kTimeA + (std::uint64_t(1) << 32)}) {
        WriteTreeFile(tree_ / "f.txt", "abc", other);
        const int before = CountCommands("GETF");
        Ask(port_, "GETF /f.txt\r\n");
        EXPECT_EQ(CountCommands("GETF"), before + 1);
        EXPECT_EQ(WriteTime(CacheFile("", "f.txt")), other);
    }
}

TEST_F(GetfTest, VersionChoiceOnline)
{
    WriteTreeFile(tree_ / "ROT" / "r.xml", "prod", kTimeA);
    WriteTreeFile(tree_ / "ROT" / "$$DEV" / "r.xml", "develop", kTimeB);
    WriteTreeFile(tree_ / "GW" / "$$DEL" / "g.xml", "gone", kTimeA);

    BodyReply r = SplitReply(Ask(port_, "GETF /ROT/r.xml\r\n"));
    EXPECT_EQ(r.line, "200 4 P " + TimeText(kTimeA) + "\r\n");
    r = SplitReply(Ask(port_, "GETF /ROT/r.xml D\r\n"));
    EXPECT_EQ(r.line, "200 7 D " + TimeText(kTimeB) + "\r\n");
    EXPECT_EQ(r.body, "develop");
    EXPECT_EQ(CacheContent(CacheFile("ROT", "r.xml", "$$DEV")), "develop");
    r = SplitReply(Ask(port_, "GETF /GW/g.xml\r\n"));
    EXPECT_EQ(r.line, "200 4 X " + TimeText(kTimeA) + "\r\n");
    EXPECT_EQ(CacheContent(CacheFile("GW", "g.xml", "$$DEL")), "gone");
}

TEST_F(GetfTest, VersionChoiceOffline)
{
    WriteTreeFile(tree_ / "ROT" / "r.xml", "prod", kTimeA);
    WriteTreeFile(tree_ / "ROT" / "$$DEV" / "r.xml", "develop", kTimeB);
    WriteTreeFile(tree_ / "GW" / "$$DEL" / "g.xml", "gone", kTimeA);
    Ask(port_, "GETF /ROT/r.xml\r\n");
    Ask(port_, "GETF /ROT/r.xml D\r\n");
    Ask(port_, "GETF /GW/g.xml\r\n");
    TakeServerAway();

    BodyReply r = SplitReply(Ask(port_, "GETF /ROT/r.xml\r\n"));
    EXPECT_EQ(r.line, "200 4 P " + TimeText(kTimeA) + "\r\n");
    EXPECT_EQ(r.body, "prod");
    r = SplitReply(Ask(port_, "GETF /ROT/r.xml D\r\n"));
    EXPECT_EQ(r.line, "200 7 D " + TimeText(kTimeB) + "\r\n");
    // Only a deleted copy: served as X without asking for deleted versions.
    r = SplitReply(Ask(port_, "GETF /GW/g.xml\r\n"));
    EXPECT_EQ(r.line, "200 4 X " + TimeText(kTimeA) + "\r\n");
    EXPECT_EQ(r.body, "gone");
    EXPECT_EQ(Ask(port_, "GETF /GW/none.xml\r\n"), "550 2 \\GW\\none.xml\r\n");
}

TEST_F(GetfTest, ChunkedAndEmptyBodies)
{
    std::string content(12000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + 3);
    WriteTreeFile(tree_ / "data" / "twelve.bin", content, kTimeA);
    WriteTreeFile(tree_ / "data" / "empty.txt", "", kTimeA);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            TakeServerAway();
        BodyReply r = SplitReply(Ask(port_, "GETF /data/twelve.bin\r\n"));
        EXPECT_EQ(r.line, "200 12000 P " + TimeText(kTimeA) + "\r\n");
        EXPECT_EQ(r.body, content);
        r = SplitReply(Ask(port_, "GETF /data/empty.txt\r\n"));
        EXPECT_EQ(r.line, "200 0 P " + TimeText(kTimeA) + "\r\n");
        EXPECT_EQ(r.body, "");
    }
    EXPECT_EQ(fs::file_size(CacheFile("data", "empty.txt")), kCacheHeaderSize);
}

// A body of several serving pieces and a part: every byte arrives, the file's and the client's
// streams running on across the pieces, online and offline (offline with keys of its own).
TEST_F(GetfTest, LargeBodyArrivesWholeAcrossServePieces)
{
    std::string content(3 * kServeChunk + 123, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 131 + 7 + (i >> 9));
    WriteTreeFile(tree_ / "data" / "large.bin", content, kTimeA);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            TakeServerAway();
        const BodyReply r = SplitReply(Ask(port_, "GETF /data/large.bin\r\n"));
        EXPECT_EQ(r.line, "200 " + std::to_string(content.size()) + " P " + TimeText(kTimeA) + "\r\n");
        ASSERT_EQ(r.body.size(), content.size()) << "pass " << pass;
        EXPECT_TRUE(r.body == content) << "pass " << pass;
    }
    EXPECT_EQ(CacheContent(CacheFile("data", "large.bin")), content);
}

TEST_F(GetfTest, PathWithoutSeparatorLivesInTheCacheFolder)
{
    WriteTreeFile(tree_ / "top.txt", "top", kTimeA);
    EXPECT_EQ(SplitReply(Ask(port_, "GETF top.txt\r\n")).body, "top");
    EXPECT_EQ(CacheContent(cache_ / "top.txt"), "top");
}

TEST_F(GetfTest, RefusedPathsAskNothingUpstream)
{
    const char* paths[] = {"../etc/passwd",    "/a/../../x", "/a/./b",   "C:/x", "/a:b",
                           "//server/share/x", "/a\\..",     "/a/\x01b", "/a/",  "."};
    for (const char* path : paths) {
        const std::string answer = Ask(port_, std::string("GETF ") + path + "\r\n");
        EXPECT_EQ(answer, std::string("550 0 ") + path + "\r\n") << path;
    }
    EXPECT_EQ(CountCommands("STAT"), 0);
    EXPECT_EQ(CountCommands("GETF"), 0);
    EXPECT_FALSE(fs::exists(cache_ / ".." / "etc"));
}

TEST_F(GetfTest, PathThatCannotTravelWholeIsRefusedBeforeAskingUpstream)
{
    // The file a path cut at the STAT line's length would name: it must never be served for
    // a longer one.
    const std::string cut = "/L/" + std::string(245, 'a');
    WriteTreeFile(tree_ / "L" / std::string(245, 'a'), "another file", kTimeA);
    struct Case {
        std::string command;
        std::string refused; // the path as the proxy received it
    } cases[] = {
        // Longer than the command the proxy reads: the path arrives cut.
        {"GETF " + cut + std::string(60, 'a') + " D\r\n", cut + "aa"},
        {"GETF /L/" + std::string(300, 'a') + "\r\n", "/L/" + std::string(247, 'a')},
        // Blanks before it leave a short path, cut all the same.
        {"GETF" + std::string(200, ' ') + "/L/" + std::string(60, 'a') + "\r\n", "/L/" + std::string(48, 'a')},
        // Whole in the command, but the STAT line would cut its flags.
        {"GETF /L/" + std::string(244, 'a') + " D\n", "/L/" + std::string(244, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.size());
        const std::string answer = Ask(port_, c.command);
        EXPECT_EQ(answer, ("550 0 " + c.refused).substr(0, 253) + "\r\n");
    }
    EXPECT_EQ(CountCommands("STAT"), 0);
    EXPECT_EQ(CountCommands("GETF"), 0);
    EXPECT_FALSE(fs::exists(cache_ / "L"));

    // Offline the same path is refused the same way, not served from a copy under the cut name.
    EXPECT_EQ(SplitReply(Ask(port_, "GETF " + cut + "\r\n")).body, "another file"); // fits: served
    TakeServerAway();
    EXPECT_EQ(Ask(port_, cases[1].command), ("550 0 " + cases[1].refused).substr(0, 253) + "\r\n");
    EXPECT_EQ(SplitReply(Ask(port_, "GETF " + cut + "\r\n")).body, "another file");
}

TEST_F(GetfTest, BackslashesSeparateLikeSlashes)
{
    WriteTreeFile(tree_ / "ROT" / "sub" / "r1.xml", "below", kTimeA);
    EXPECT_EQ(SplitReply(Ask(port_, "GETF /ROT/sub/r1.xml\r\n")).body, "below");
    TakeServerAway();
    // The copy the "/" form fetched is the one the "\" form names.
    const BodyReply r = SplitReply(Ask(port_, "GETF \\ROT\\sub\\r1.xml\r\n"));
    EXPECT_EQ(r.line, "200 5 P " + TimeText(kTimeA) + "\r\n");
    EXPECT_EQ(r.body, "below");
    EXPECT_EQ(Ask(port_, "GETF \\ROT\\sub\\\r\n"), "550 0 \\ROT\\sub\\\r\n"); // no file name
}

// The proxy's own files are relayed online and refused offline: the item lists in every folder,
// the validity file and the object copy at the cache root only. Below the root the last two are
// files of the server's tree like any other, cached and served offline.
TEST_F(GetfTest, ProxyOwnFilesOnlyWhereTheProxyKeepsThem)
{
    struct Case {
        const char* path;
        fs::path treeFile; // below the tree and the cache alike
        bool own;
    } cases[] = {
        {"/ROT/$$items.xml", fs::path("ROT") / "$$items.xml", true},
        {"/ROT/$$ITEMS.XML", fs::path("ROT") / "$$ITEMS.XML", true},
        {"/$$itemstmp.xml", "$$itemstmp.xml", true},
        {"tmp.xml", "tmp.xml", true},
        {"/tmp.xml", "tmp.xml", true},
        {"\\$$valid.txt", "$$valid.txt", true},
        {"/ROT/tmp.xml", fs::path("ROT") / "tmp.xml", false},
        {"/ROT/sub/$$valid.txt", fs::path("ROT") / "sub" / "$$valid.txt", false},
        {"/$$DEV/tmp.xml", fs::path("$$DEV") / "tmp.xml", false},
    };
    const auto content = [](const Case& c) { return "content of " + c.treeFile.generic_string(); };
    for (const Case& c : cases)
        WriteTreeFile(tree_ / c.treeFile, content(c), kTimeA);
    // The root's own files in the cache as the proxy writes them: never served by GETF.
    fs::create_directories(cache_);
    tsltest::WriteFile(cache_ / "tmp.xml", "the proxy's object copy");
    tsltest::WriteFile(cache_ / "$$valid.txt", "U 2026-12-16 05:06:07\n");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const int stats = CountCommands("STAT"), relayed = CountCommands(std::string("GETF ") + c.path);
        const BodyReply r = SplitReply(Ask(port_, std::string("GETF ") + c.path + "\r\n"));
        EXPECT_EQ(r.body, content(c));
        EXPECT_EQ(CountCommands("STAT"), stats + (c.own ? 0 : 1));
        EXPECT_EQ(CountCommands(std::string("GETF ") + c.path), relayed + 1);
        if (c.own)
            EXPECT_FALSE(fs::exists(cache_ / c.treeFile) &&
                         tsltest::ReadFile(cache_ / c.treeFile).rfind("tslc", 0) == 0);
        else
            EXPECT_EQ(CacheContent(cache_ / c.treeFile), content(c));
    }
    EXPECT_EQ(tsltest::ReadFile(cache_ / "tmp.xml"), "the proxy's object copy");

    TakeServerAway();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const BodyReply r = SplitReply(Ask(port_, std::string("GETF ") + c.path + "\r\n"));
        if (c.own) {
            EXPECT_EQ(r.line, std::string("550 0 ") + c.path + "\r\n");
        } else {
            EXPECT_EQ(r.line.rfind("200 ", 0), 0u) << r.line;
            EXPECT_EQ(r.body, content(c));
        }
    }
}

// Offline, a file with no copy: 2 when its folder is in the cache, 3 when the folder is not.
TEST_F(GetfTest, OfflineMissingCopyTellsAMissingFolderApart)
{
    WriteTreeFile(tree_ / "ROT" / "r.xml", "prod", kTimeA);
    WriteTreeFile(tree_ / "top.txt", "top", kTimeA);
    Ask(port_, "GETF /ROT/r.xml\r\n");
    Ask(port_, "GETF top.txt\r\n");
    fs::create_directories(cache_ / "EMPTY");
    tsltest::WriteFile(cache_ / "plain", "a file where a folder would be");
    TakeServerAway();
    struct Case {
        const char* path;
        const char* reply;
    } cases[] = {
        {"/ROT/none.xml", "550 2 \\ROT\\none.xml\r\n"},
        {"/ROT/none.xml D", "550 2 \\ROT\\none.xml\r\n"},
        {"/EMPTY/x", "550 2 \\EMPTY\\x\r\n"},
        {"none.txt", "550 2 none.txt\r\n"},
        {"/none.txt", "550 2 \\none.txt\r\n"},
        {"/GONE/x.xml", "550 3 \\GONE\\x.xml\r\n"},
        {"/ROT/GONE/x.xml D", "550 3 \\ROT\\GONE\\x.xml\r\n"},
        {"/plain/x", "550 3 \\plain\\x\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(port_, std::string("GETF ") + c.path + "\r\n"), c.reply) << c.path;
    fs::remove_all(cache_);
    EXPECT_EQ(Ask(port_, "GETF none.txt\r\n"), "550 3 none.txt\r\n");
}

// A copy whose time cannot be set is whole: it is served, and the next online request, finding
// another time on it, downloads it again.
TEST_F(GetfTest, FileTimeThatCannotBeSetKeepsTheFill)
{
    WriteTreeFile(tree_ / "ROT" / "r.xml", "production body", kTimeA);
    const LogMark mark;
    for (int error : {EPERM, EIO, EROFS}) {
        SCOPED_TRACE(strerrorname_np(error));
        const int downloads = CountCommands("GETF");
        {
            tsl::sys::FaultGuard guard(tsl::sys::Fault::Error(tsl::sys::Call::SetTimes, error).On(":fill."));
            const BodyReply r = SplitReply(Ask(port_, "GETF /ROT/r.xml\r\n"));
            EXPECT_EQ(guard.Fired(), 1);
            EXPECT_EQ(r.line.rfind("200 15 P ", 0), 0u) << r.line;
            EXPECT_EQ(r.body, "production body");
        }
        EXPECT_EQ(CountCommands("GETF"), downloads + 1);
        EXPECT_EQ(CacheContent(CacheFile("ROT", "r.xml")), "production body");
        EXPECT_NE(WriteTime(CacheFile("ROT", "r.xml")), kTimeA);
        EXPECT_TRUE(mark.Has(tsl::Format("SetFileTime error %d", tsl::WinErrorFromErrno(error))));
        for (const auto& e : fs::directory_iterator(cache_ / "ROT"))
            EXPECT_EQ(e.path().filename(), "r.xml");
    }
    // The time set at last: the next request downloads once more, the one after does not.
    EXPECT_EQ(SplitReply(Ask(port_, "GETF /ROT/r.xml\r\n")).line, "200 15 P " + TimeText(kTimeA) + "\r\n");
    const int downloads = CountCommands("GETF");
    EXPECT_EQ(SplitReply(Ask(port_, "GETF /ROT/r.xml\r\n")).body, "production body");
    EXPECT_EQ(CountCommands("GETF"), downloads);
}

TEST_F(GetfTest, StatWithoutAVersionOrNumbers)
{
    EXPECT_EQ(Ask(port_, "GETF /ROT/missing.xml\r\n"), "550 2 \\ROT\\missing.xml\r\n");
    sim_->SetHandler("STAT", [](tslsim::CSession& s) { s.Reply("200 no numbers here DP"); });
    EXPECT_EQ(Ask(port_, "GETF /ROT/x.xml\r\n"), "550 2 \\ROT\\x.xml\r\n");
    sim_->SetHandler("STAT", [](tslsim::CSession& s) { s.Reply("551 0,5 P"); });
    EXPECT_EQ(Ask(port_, "GETF /ROT/x.xml\r\n"), "550 2 \\ROT\\x.xml\r\n");
    sim_->SetHandler("STAT", [](tslsim::CSession& s) { s.Drop(); });
    EXPECT_EQ(Ask(port_, "GETF /ROT/x.xml\r\n"), "559 /ROT/x.xml\r\n");
    EXPECT_EQ(CountCommands("GETF"), 0);
}

TEST_F(GetfTest, FailedFillsLeaveTheOldCopyAndNoPartialFile)
{
    WriteTreeFile(tree_ / "ROT" / "r.xml", "first version", kTimeA);
    Ask(port_, "GETF /ROT/r.xml\r\n");
    WriteTreeFile(tree_ / "ROT" / "r.xml", "second version, longer", kTimeB);

    struct Case {
        const char* what;
        tslsim::CommandHandler getf;
    };
    const std::string stamp = TimeText(kTimeB);
    const Case cases[] = {
        {"closed mid-body", {}},
        {"header without body",
         [stamp](tslsim::CSession& s) {
             s.Reply("200 100 P " + stamp);
             s.Drop();
         }},
        {"not 200", [](tslsim::CSession& s) { s.Reply("551 file open error 5"); }},
        {"no length", [stamp](tslsim::CSession& s) { s.Reply("200 P " + stamp); }},
    };
    for (const Case& c : cases) {
        tslsim::SimOptions o;
        o.bodyShort = c.getf ? 0 : 5;
        StartSimulator(o);
        Settings().ServerPort = sim_->Port();
        if (c.getf)
            sim_->SetHandler("GETF", c.getf);
        EXPECT_EQ(Ask(port_, "GETF /ROT/r.xml\r\n"), "558 Fill cache failed\r\n") << c.what;
        EXPECT_EQ(CacheContent(CacheFile("ROT", "r.xml")), "first version") << c.what;
        EXPECT_EQ(WriteTime(CacheFile("ROT", "r.xml")), kTimeA) << c.what;
        for (const auto& e : fs::directory_iterator(cache_ / "ROT"))
            EXPECT_EQ(e.path().filename(), "r.xml") << c.what;
    }
    // The server well again: the next request downloads.
    StartSimulator();
    Settings().ServerPort = sim_->Port();
    const BodyReply r = SplitReply(Ask(port_, "GETF /ROT/r.xml\r\n"));
    EXPECT_EQ(r.body, "second version, longer");
}

TEST_F(GetfTest, BadCacheFiles)
{
    WriteTreeFile(tree_ / "a.txt", "good content", kTimeA);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"short", "tslc1234"},
        {"wrong magic", std::string("xxxx") + std::string(12, '\0') + "body"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        fs::create_directories(cache_);
        tsltest::WriteFile(cache_ / "a.txt", c.bytes);
        tsl::SetFileWriteTime(cache_ / "a.txt", kTimeA);
        // Online: the bad copy is downloaded again even though its time matches.
        const BodyReply r = SplitReply(Ask(port_, "GETF /a.txt\r\n"));
        EXPECT_EQ(r.body, "good content") << c.what;
        EXPECT_EQ(CacheContent(cache_ / "a.txt"), "good content") << c.what;
    }
    for (const Case& c : cases) {
        TakeServerAway();
        tsltest::WriteFile(cache_ / "a.txt", c.bytes);
        LogMark mark;
        EXPECT_EQ(Ask(port_, "GETF /a.txt\r\n"), "558 File not available\r\n") << c.what;
        EXPECT_EQ(Ask(port_, "HELO\r\n").rfind("200 tslProxy", 0), 0u);
    }
}

TEST_F(GetfTest, StoredBytesAreTheWireBytesOfAScramblingServer)
{
    WriteTreeFile(tree_ / "w.txt", "wire bytes", kTimeA);
    Ask(port_, "GETF /w.txt\r\n");
    std::string bytes = tsltest::ReadFile(cache_ / "w.txt");
    CacheHeader h;
    ASSERT_TRUE(ParseCacheHeader(reinterpret_cast<const unsigned char*>(bytes.data()), h));
    EXPECT_EQ(h.increment, 0x00010203u); // the simulator's increment

    // A server that does not scramble: the proxy scrambles with its own values.
    tslsim::SimOptions o;
    o.increment = 0;
    o.key = 0;
    StartSimulator(o);
    Settings().ServerPort = sim_->Port();
    WriteTreeFile(tree_ / "w.txt", "plain upstream", kTimeB);
    EXPECT_EQ(SplitReply(Ask(port_, "GETF /w.txt\r\n")).body, "plain upstream");
    bytes = tsltest::ReadFile(cache_ / "w.txt");
    ASSERT_TRUE(ParseCacheHeader(reinterpret_cast<const unsigned char*>(bytes.data()), h));
    EXPECT_NE(h.increment, 0u);
    EXPECT_EQ(bytes.find("plain upstream"), std::string::npos);
    EXPECT_EQ(CacheContent(cache_ / "w.txt"), "plain upstream");
}

TEST_F(GetfTest, ConcurrentClientsFillingTheSameFile)
{
    std::string content(300000, 'c');
    WriteTreeFile(tree_ / "same.bin", content, kTimeA);
    std::vector<std::thread> clients;
    std::vector<std::string> bodies(8);
    for (std::size_t i = 0; i < bodies.size(); ++i)
        clients.emplace_back([&, i] { bodies[i] = SplitReply(Ask(port_, "GETF /same.bin\r\n")).body; });
    for (auto& t : clients)
        t.join();
    for (const auto& b : bodies)
        EXPECT_EQ(b, content);
    EXPECT_EQ(CacheContent(cache_ / "same.bin"), content);
}

} // namespace
