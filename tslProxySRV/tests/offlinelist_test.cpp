// "LIST" answered from the cached item lists: filters, languages, the path checks and their
// answers, the wait for a valid cache and the items semaphore.
#include "peers/tslsimtree/TreeBuilder.h"
#include "tslCommon/Paths.h"
#include "testing/temp_root.h"
#include "tslProxySRV/OfflineList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

using namespace proxy;
using namespace ZEL;

namespace {

// Item lines for tslsimtree::BuildTree. The tests show how each kind is answered: ROT, PRX and SUB
// items list as C, obj as O and srv as S. fil and nil items are never listed. An item marked
// deleted appears only under flag X. A development server appears only under flag D.
const char* kTree = R"(item / ROT ROT name.de=Router name.en=Routers
item / PRX PRX name.de=Proxies
item / obj top.xml name.de=Oben name.en=Top
item / obj old.xml name.de=Alt deleted
item / fil readme.txt name.de=Datei
item /ROT/ srv r1.xml name.de=Produktiv name.en=Productive production
item /ROT/ srv r2.xml name.de=Test development
item /ROT/ srv r3.xml name.de=Zweiter name.en=Second development
item /ROT/ obj o1.xml name.de=Objekt
item /ROT/ SUB sub name.de=Unter name.en=Below
item /PRX/ fil a.txt name.de=A
item /PRX/ nil gone
)";

// Each test gets a fresh cache built from kTree, plus a folder EMPTY that has no item list. The
// fixture's fields stand behind the callbacks of OfflineListSetup, so a test can switch cache
// validity and stopping, and can record pauses instead of sleeping.
class OfflineListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cache_ = dir_.path() / "cache";
        tslsimtree::BuildTree(kTree, cache_);
        // A folder with no $$items.xml. It answers "Object ... not found", not "Container ... not
        // found" as a missing folder does.
        fs::create_directories(cache_ / "EMPTY");
        log_.SetPath(dir_.path().string());
        log_.SetFileName("proxy.log");
        log_.SetLevel(6);
        setup_.cachePath = cache_.string() + "/";
        setup_.itemsSemaphore = &semaphore_;
        setup_.isCacheValid = [this] { return valid_; };
        setup_.stopping = [this] { return stopping_; };
        setup_.log = &log_;
        setup_.logGuard = &guard_;
        setup_.lockTimeoutMs = 50;
        // Records the wait instead of sleeping, so the five-second wait for a valid cache runs at
        // once and its 1000 ms steps can be counted.
        setup_.pause = [this](std::chrono::milliseconds ms) { pauses_.push_back(ms.count()); };
        replies_.sendLine = [this](std::string_view line) { out_.emplace_back(line); };
        // reply prints the code with three digits. replyCode prints it bare, which is what the 551
        // case produces.
        replies_.reply = [this](int code, std::string_view text) {
            out_.push_back(tsl::Format("%03d %s", code, std::string(text)));
        };
        replies_.replyCode = [this](int code) { out_.push_back(tsl::Format("%03d", code)); };
    }

    // "de" is the session's default language, which is used for "" and for three-letter languages.
    std::vector<std::string> List(std::string path, std::string language = "", std::string flags = "")
    {
        out_.clear();
        ServeOfflineList({std::move(path), std::move(language), std::move(flags), "de"}, replies_, setup_);
        return out_;
    }
    std::string LogText()
    {
        // Closes the file first, so every buffered line is in it when it is read.
        log_.CloseFile();
        return tsltest::ReadFile(dir_.path() / "proxy.log");
    }

    tsltest::TempDir dir_;
    fs::path cache_;
    // One slot, which ServeOfflineList takes while it reads a list. Lock returns false when it got
    // the slot and true when it timed out.
    CSemaphore semaphore_{1, 1};
    ZEL::CLogger log_;
    ZEL::CLogGuard guard_{log_};
    bool valid_ = true;
    bool stopping_ = false;
    std::vector<long long> pauses_;
    std::vector<std::string> out_;
    OfflineListSetup setup_;
    OfflineListReplies replies_;
};

using Lines = std::vector<std::string>;

} // namespace

TEST_F(OfflineListTest, RootInGerman)
{
    // Containers come first, then objects. The last line uses "200 " instead of "200-" to end the
    // answer. readme.txt (fil) and old.xml (deleted) are left out.
    EXPECT_EQ(List("/", "de"), (Lines{"200-C PRX Proxies", "200-C ROT Router", "200 O top.xml Oben"}));
    const std::string log = LogText();
    EXPECT_NE(log.find("LIST in offline mode"), std::string::npos);
    // Items that are skipped are still logged.
    EXPECT_NE(log.find("Item: fil readme.txt"), std::string::npos);
    EXPECT_NE(log.find("LIST: 200 O top.xml Oben"), std::string::npos);
}

TEST_F(OfflineListTest, RouterContainerInEnglishWithDevelopmentServers)
{
    // D: servers not in production; containers and objects as always; English, else German.
    EXPECT_EQ(List("/ROT/", "en", "D"),
              (Lines{"200-S r2.xml Test", "200-S r3.xml Second", "200-C sub Below", "200 O o1.xml Objekt"}));
    // Without D only the production server r1 is listed. A path without a trailing separator is
    // accepted.
    EXPECT_EQ(List("/ROT", "en"), (Lines{"200-S r1.xml Productive", "200-C sub Below", "200 O o1.xml Objekt"}));
    // "\" separates as "/" does.
    EXPECT_EQ(List("\\ROT\\", "en"), (Lines{"200-S r1.xml Productive", "200-C sub Below", "200 O o1.xml Objekt"}));
}

TEST_F(OfflineListTest, LanguagesFallBack)
{
    // A language no item has: English, then German. Three letters: the session default.
    EXPECT_EQ(List("/", "fr"), (Lines{"200-C PRX Proxies", "200-C ROT Routers", "200 O top.xml Top"}));
    // "eng" has three letters, so the session default "de" is used, not English.
    EXPECT_EQ(List("/", "eng"), (Lines{"200-C PRX Proxies", "200-C ROT Router", "200 O top.xml Oben"}));
    EXPECT_EQ(List("/", ""), (Lines{"200-C PRX Proxies", "200-C ROT Router", "200 O top.xml Oben"}));
}

TEST_F(OfflineListTest, DeletedItemsOnlyWithX)
{
    // With X only the deleted item is listed; the live ones are gone.
    EXPECT_EQ(List("/", "de", "X"), (Lines{"200 O old.xml Alt"}));
    EXPECT_EQ(List("/", "de", "QX"), (Lines{"200 O old.xml Alt"})); // other letters are ignored
}

TEST_F(OfflineListTest, OnlyFileAndNilItemsGiveNothingAvailable)
{
    // PRX holds only a fil and a nil item, so nothing is listable.
    EXPECT_EQ(List("/PRX/"), (Lines{"300 nothing available"}));
}

TEST_F(OfflineListTest, MissingListAndMissingFolder)
{
    EXPECT_EQ(List("/EMPTY/"), (Lines{"550 Object /EMPTY/ not found"}));
    EXPECT_EQ(List("/NONE/"), (Lines{"550 Container /NONE/ not found"}));
    EXPECT_EQ(List("/ROT/sub/deeper/"), (Lines{"550 Container /ROT/sub/deeper/ not found"}));
    const std::string longPath = "/" + std::string(250, 'x') + "/";
    // A 250-character segment gives an error code instead of "not found".
    EXPECT_EQ(List(longPath), (Lines{"550 Error 206 accessing " + longPath}));
}

TEST_F(OfflineListTest, PathsThatWouldLeaveTheCacheAreRefused)
{
    // A list one level above the cache. A path that escaped the cache would list "outside"; every
    // case must answer "not found" instead.
    tsltest::WriteFile(dir_.path() / "$$items.xml", "outside");
    for (const char* path : {"/../", "/ROT/../../", "..", "/./", "//server/share/", "\\\\server\\share\\", "C:/",
                             "/ROT:x/", "/ROT\\..\\..\\", "/a\nb/"}) {
        EXPECT_EQ(List(path), (Lines{std::string("550 Container ") + path + " not found"})) << path;
    }
    EXPECT_TRUE(IsSafeClientPath("/ROT/sub/", ClientPathKind::Container));
    EXPECT_TRUE(IsSafeClientPath("/ROT\\sub\\", ClientPathKind::Container));
    // Two dots inside a name are allowed; ".." as a whole segment is refused.
    EXPECT_TRUE(IsSafeClientPath("/a..b/", ClientPathKind::Container));
}

TEST_F(OfflineListTest, BusySemaphoreGives552)
{
    ASSERT_FALSE(semaphore_.Lock(0));
    // The slot stays busy for lockTimeoutMs (50 ms), then 552 is answered.
    EXPECT_EQ(List("/"), (Lines{"552 Timeout waiting for access"}));
    semaphore_.Unlock();
    // A success and a failure each give the slot back, so Lock(0) succeeds again afterwards.
    EXPECT_EQ(List("/PRX/"), (Lines{"300 nothing available"})); // and it was given back each time
    EXPECT_EQ(List("/NONE/").size(), 1u);
    EXPECT_FALSE(semaphore_.Lock(0));
    semaphore_.Unlock();
}

TEST_F(OfflineListTest, WaitsForAValidCacheAtMostFiveSeconds)
{
    valid_ = false;
    EXPECT_EQ(List("/PRX/"), (Lines{"300 nothing available"}));
    // The cache never becomes valid: five pauses of 1000 ms, a warning in the log, then the
    // listing goes ahead.
    EXPECT_EQ(pauses_, (std::vector<long long>{1000, 1000, 1000, 1000, 1000}));
    EXPECT_NE(LogText().find("Timeout waiting for update"), std::string::npos);

    // The cache becomes valid during the wait: no warning.
    pauses_.clear();
    setup_.pause = [this](std::chrono::milliseconds ms) {
        pauses_.push_back(ms.count());
        // The cache turns valid at the second pause, so the loop stops after two pauses.
        valid_ = pauses_.size() == 2;
    };
    valid_ = false;
    List("/PRX/");
    EXPECT_EQ(pauses_.size(), 2u);

    // Stopping: at once.
    pauses_.clear();
    valid_ = false;
    // Stopping skips the wait entirely, and the list is answered from the cache as it is.
    stopping_ = true;
    EXPECT_EQ(List("/PRX/"), (Lines{"300 nothing available"}));
    EXPECT_TRUE(pauses_.empty());
}

TEST_F(OfflineListTest, UnreadableAndAlteredListsAnswer550)
{
    // A truncated XML list gives "550 Error <n> reading items".
    tsltest::WriteFile(cache_ / "EMPTY/$$items.xml", "<tsl-items");
    const Lines broken = List("/EMPTY/");
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].rfind("550 Error ", 0), 0u) << broken[0];
    EXPECT_NE(broken[0].find(" reading items"), std::string::npos);

    // An altered display name breaks the signature.
    std::string text = tsltest::ReadFile(cache_ / "PRX/$$items.xml");
    const auto at = text.find(">A<");
    ASSERT_NE(at, std::string::npos);
    // Only the display text changes, yet the signed list is refused.
    text.replace(at, 3, ">B<");
    tsltest::WriteFile(cache_ / "PRX/$$items.xml", text);
    const Lines altered = List("/PRX/");
    ASSERT_EQ(altered.size(), 1u);
    EXPECT_EQ(altered[0].rfind("550 Error ", 0), 0u) << altered[0];
}

TEST_F(OfflineListTest, MissingNameEndsTheListingAfterTheLinesSent)
{
    // b.xml has only a French name, and neither English nor German is there to fall back to.
    tslsimtree::BuildTree("item /N/ obj a.xml name.de=A\nitem /N/ obj b.xml name.fr=B\nitem /N/ obj c.xml name.de=C\n",
                          dir_.path() / "n");
    fs::create_directories(cache_ / "N");
    fs::copy_file(dir_.path() / "n/N/$$items.xml", cache_ / "N/$$items.xml");
    // a.xml is already sent when b.xml fails, so the 550 comes after it and c.xml is never sent.
    EXPECT_EQ(List("/N/", "de"), (Lines{"200-O a.xml A", "550 Error 0 reading items"}));
}

TEST_F(OfflineListTest, TheAnswerIsSentAfterTheSemaphoreIsReleased)
{
    // A client that never reads would otherwise hold every other reader and the update.
    std::vector<bool> freeWhileSending;
    auto free = [this] {
        // true means the probe timed out, because someone holds the slot.
        const bool timedOut = semaphore_.Lock(0);
        if (!timedOut)
            semaphore_.Unlock();
        return !timedOut;
    };
    replies_.sendLine = [&](std::string_view line) {
        freeWhileSending.push_back(free());
        out_.emplace_back(line);
    };
    replies_.reply = [&](int code, std::string_view text) {
        freeWhileSending.push_back(free());
        out_.push_back(tsl::Format("%03d %s", code, std::string(text)));
    };
    EXPECT_EQ(List("/", "de"), (Lines{"200-C PRX Proxies", "200-C ROT Router", "200 O top.xml Oben"}));
    EXPECT_EQ(List("/EMPTY/"), (Lines{"550 Object /EMPTY/ not found"}));
    // Three lines from the root plus one from EMPTY, each sent after the slot was released.
    EXPECT_EQ(freeWhileSending, std::vector<bool>(4, true));
}

TEST_F(OfflineListTest, OtherFailuresAnswer551)
{
    // Any exception while answering becomes a bare 551.
    replies_.sendLine = [](std::string_view) { throw std::runtime_error("writer failed"); };
    EXPECT_EQ(List("/"), (Lines{"551"}));
    // Lock(0) returning false shows that the slot was released despite the exception.
    EXPECT_FALSE(semaphore_.Lock(0)); // released
    semaphore_.Unlock();
}
