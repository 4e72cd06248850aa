// The proxy without sockets: the object block, the settings reader and the path
// operations, the cache path rules, the log prefix and the shared database time.
#include "platform/atomicfile.h"
#include "testing/temp_root.h"
#include "tslCommon/Paths.h"
#include "tslProxySRV/FileCache.h"
#include "tslProxySRV/ObjectBlock.h"
#include "tslProxySRV/ProxyLog.h"
#include "tslProxySRV/ProxySettings.h"
#include "tslProxySRV/ProxyState.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace proxy;
using namespace ZEL;

namespace {

// Fills every field of a block but leaves it unsealed, so each caller seals it with the seed it
// wants to check against.
ProxyObjectBlock SampleBlock()
{
    ProxyObjectBlock b;
    b.size = 428;
    b.valid = 1;
    b.fetchTime = 0x0123456789LL;
    b.greetingNumber = -5;
    b.reserved = {1, 2, 3, 4};
    b.scrambled = 1;
    b.serverVersion = "V3.1.0.800";
    b.serverName = "central";
    b.SetDatabaseTime(0x01DA000011112222ull);
    b.port = "55600";
    b.ip = "10.1.2.3";
    b.mac = "00-11-22-33-44-55";
    return b;
}

TEST(ObjectBlock, LayoutRoundTripAndCrc)
{
    ProxyObjectBlock b = SampleBlock();
    // Seal computes crc from the seed and the other bytes; ToBytes must come after it, or the
    // serialized crc would be stale.
    b.Seal(kDefaultObjectBlockSeed);
    const auto bytes = b.ToBytes();
    // Multi-byte fields are stored low byte first: size 428 is 0x01AC, so byte 0 holds 0xAC and
    // byte 1 holds 0x01.
    EXPECT_EQ(bytes[0], 428 & 0xFF);
    EXPECT_EQ(bytes[1], 428 >> 8);
    EXPECT_EQ(bytes[4], 1);
    // fetchTime 0x0123456789 starts at offset 5, so its lowest byte 0x89 comes first.
    EXPECT_EQ(bytes[5], 0x89);
    EXPECT_EQ(bytes[21], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[22])), "V3.1.0.800");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[126])), "55600");
    // The database time 0x01DA000011112222 fills offsets 118 to 125 low byte first: 118 holds
    // 0x22, 122 the first 0x00 of the middle part and 125 the top byte 0x01.
    EXPECT_EQ(bytes[118], 0x22);
    EXPECT_EQ(bytes[122], 0x00);
    EXPECT_EQ(bytes[125], 0x01);
    // The CRC over all 428 bytes of a sealed block is 0.
    EXPECT_EQ(ObjectBlockCrc(bytes, kDefaultObjectBlockSeed), 0u);
    // IsSound recomputes the CRC with the seed it is given, so a seed that is off by one already
    // rejects the block.
    EXPECT_TRUE(b.IsSound(kDefaultObjectBlockSeed));
    EXPECT_FALSE(b.IsSound(kDefaultObjectBlockSeed + 1));

    // Reading and writing back reproduces every byte, crc included, so no field is lost or moved
    // between the two directions.
    const ProxyObjectBlock back = ProxyObjectBlock::FromBytes(bytes);
    EXPECT_EQ(back.ToBytes(), bytes);
    EXPECT_EQ(back.mac, "00-11-22-33-44-55");
    EXPECT_EQ(back.greetingNumber, -5);
    EXPECT_EQ(back.DatabaseTime(), 0x01DA000011112222ull);

    ProxyObjectBlock altered = back;
    // Flipping a single bit of the stored CRC is detected.
    altered.crc ^= 0x100;
    EXPECT_FALSE(altered.IsSound(kDefaultObjectBlockSeed));
    altered = back;
    // A block resealed with the wrong size still fails, so soundness checks the size field as well
    // as the CRC.
    altered.size = 427;
    altered.Seal(kDefaultObjectBlockSeed);
    EXPECT_FALSE(altered.IsSound(kDefaultObjectBlockSeed));
}

TEST(ObjectBlock, TextsAreCutSoThatTheirZeroFits)
{
    ProxyObjectBlock b;
    // Fourteen digits come back as nine and 40 characters of server name as 31: each text field
    // keeps its last byte for the terminating zero.
    b.port = "12345678901234";
    b.serverName = std::string(40, 'n');
    const ProxyObjectBlock back = ProxyObjectBlock::FromBytes(b.ToBytes());
    EXPECT_EQ(back.port, "123456789");
    EXPECT_EQ(back.serverName, std::string(31, 'n'));
}

TEST(ObjectBlock, ScramblingIsReversibleAndChained)
{
    std::vector<std::uint8_t> data(428);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    auto copy = data;
    ScrambleObjectBytes(copy, 0x12345678u);
    EXPECT_NE(copy, data);
    // stored = plain ^ (state & 0xFF); state = rotl(state, 2) + stored
    EXPECT_EQ(copy[0], 0x00 ^ 0x78);
    // Worked: 0x12345678 rotated left by 2 is 0x48D159E0, plus the stored 0x78 gives 0x48D15A58,
    // so byte 1 is stored as 0x01 ^ 0x58 = 0x59. Because the state takes in each stored byte, one
    // changed byte alters every byte after it.
    const std::uint32_t state1 = ((0x12345678u << 2) | (0x12345678u >> 30)) + copy[0];
    EXPECT_EQ(copy[1], static_cast<std::uint8_t>(0x01 ^ (state1 & 0xFF)));
    // Unscrambling with the same starting state restores the plain bytes exactly.
    UnscrambleObjectBytes(copy, 0x12345678u);
    EXPECT_EQ(copy, data);
}

TEST(ObjectBlock, RegistryRoundTripAndSeedSetting)
{
    tsltest::TempRoot root;
    ProxyObjectBlock b = SampleBlock();
    // Sealed with the seed the setting yields now, because soundness after loading is checked with
    // ObjectBlockSeed as well.
    b.Seal(ObjectBlockSeed());
    const auto bytes = b.ToBytes();
    ASSERT_EQ(SaveObjectBlock(kProxyParametersKey, kObjectValueName, bytes), 0);

    tsl::RegKey key;
    ASSERT_EQ(key.Open(tsl::HKEY_LOCAL_MACHINE, kProxyParametersKey), 0);
    std::vector<tsl::BYTE> stored;
    ASSERT_EQ(key.GetBinary(kObjectValueName, stored), 0);
    ASSERT_EQ(stored.size(), kObjectBlockSize);
    EXPECT_NE(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), stored); // never in the clear

    std::array<std::uint8_t, kObjectBlockSize> loaded{};
    std::size_t read = 0;
    // LoadObjectBlock undoes the scrambling, so the array matches the sealed plain bytes and read
    // reports the full block size.
    ASSERT_EQ(LoadObjectBlock(kProxyParametersKey, kObjectValueName, loaded, &read), 0);
    EXPECT_EQ(read, kObjectBlockSize);
    EXPECT_EQ(loaded, bytes);

    // Another seed from the setting: the old value no longer reads as a sound block.
    tsl::RegKey seedKey;
    ASSERT_EQ(seedKey.Create(tsl::HKEY_LOCAL_MACHINE, kObjectSeedKey), 0);
    // ObjectBlockSeed reads the setting again on its next call, so the new seed takes effect
    // without a restart.
    ASSERT_EQ(seedKey.SetDword(kObjectSeedValue, 0xCAFEBABEu), 0);
    EXPECT_EQ(ObjectBlockSeed(), 0xCAFEBABEu);
    ASSERT_EQ(LoadObjectBlock(kProxyParametersKey, kObjectValueName, loaded, &read), 0);
    EXPECT_FALSE(ProxyObjectBlock::FromBytes(loaded).IsSound(ObjectBlockSeed()));

    // An absent value yields 2, the same code ReadProxySettings returns for an absent key.
    EXPECT_EQ(LoadObjectBlock(kProxyParametersKey, "missing", loaded, &read), 2);
}

TEST(Settings, DefaultsLimitsAndTypes)
{
    tsltest::TempRoot root;
    ProxySettings s;
    // Without the parameters key the call returns 2; once the key exists it returns 0, even when
    // single values are too long or of the wrong type.
    EXPECT_EQ(ReadProxySettings(s), 2); // no key
    tsl::RegKey key;
    ASSERT_EQ(key.Create(tsl::HKEY_LOCAL_MACHINE, kProxyParametersKey), 0);
    key.SetString("ServerName", std::string(63, 's'));
    key.SetString("ObjID", std::string(256, 'o')); // 257 bytes with its zero: missing
    key.SetString("ServerPort", "1234");           // wrong type: default
    key.SetDword("LogLevel", 3);
    key.SetString("CachePath", "cache");
    ASSERT_EQ(ReadProxySettings(s), 0);
    // 63 characters plus the zero fit, so ServerName keeps the stored text.
    EXPECT_EQ(s.ServerName, std::string(63, 's'));
    EXPECT_EQ(s.ObjID, "");
    EXPECT_EQ(s.ServerPort, 55555u);
    EXPECT_EQ(s.LogLevel, 3u);
    EXPECT_EQ(s.CachePath, "cache");
    // 64 characters plus the zero no longer fit, and ServerName falls back to its default rather
    // than keeping the 63-character value read before.
    key.SetString("ServerName", std::string(64, 's'));
    ASSERT_EQ(ReadProxySettings(s), 0);
    EXPECT_EQ(s.ServerName, "127.0.0.1");
}

TEST(Settings, PathOperations)
{
    // Relative and empty folders are taken against the program's data folder below the machine
    // root, never against the installed program's folder.
    tsltest::ScopedEnv root("TSL_ROOT", "/srv/tsl");
    SetProgramPath("/opt/tessaline/bin/tslProxy");
    // ProgramFolder drops the last path component; ProgramDataFolder joins TSL_ROOT, cache and
    // that last component.
    EXPECT_EQ(ProgramFolder(), "/opt/tessaline/bin");
    EXPECT_EQ(ProgramDataFolder(), "/srv/tsl/cache/tslProxy");
    struct Case {
        const char* configured;
        const char* resolved;
    };
    const Case cases[] = {
        {"", "/srv/tsl/cache/tslProxy/"},
        {"cache", "/srv/tsl/cache/tslProxy/cache/"},
        {".\\cache", "/srv/tsl/cache/tslProxy/cache/"},
        {"./cache/", "/srv/tsl/cache/tslProxy/cache/"},
        {"..\\data\\cache", "/srv/tsl/cache/data/cache/"},
        {"/var/cache/tsl", "/var/cache/tsl/"},
        {"\\var\\cache", "/var/cache/"},
        {"D:\\cache", "D:/cache/"},
    };
    for (const Case& c : cases) {
        // Settings() is the shared settings object that ResolveCachePath reads.
        Settings().CachePath = c.configured;
        EXPECT_EQ(ResolveCachePath(), c.resolved) << c.configured;
    }
    std::string t = "x\\";
    // A trailing backslash already counts as a separator, so no slash is added.
    AddTrailingSeparator(t);
    EXPECT_EQ(t, "x\\");
    // Resets the shared settings so later tests do not inherit the last CachePath.
    Settings() = ProxySettings();
}

TEST(CachePaths, SplitAndRefuse)
{
    std::string folder, name, path = "/ROT/sub/r1.xml";
    // The path is rewritten in place with backslashes and folder keeps its trailing separator, so
    // folder + name gives the rewritten path.
    SplitCachePath(folder, name, path);
    EXPECT_EQ(path, "\\ROT\\sub\\r1.xml");
    EXPECT_EQ(folder, "\\ROT\\sub\\");
    EXPECT_EQ(name, "r1.xml");
    path = "plain.txt";
    // With no separator at all the folder is empty and the whole text is the name.
    SplitCachePath(folder, name, path);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(name, "plain.txt");

    // What GETF serves: a file below the cache folder; "\" separates.
    for (const char* good : {"/ROT/r1.xml", "a.txt", "/a/b..c/.x", "/$$DEV/x", "/a\\b"})
        EXPECT_TRUE(IsSafeClientPath(good, ClientPathKind::File)) << good;
    // Built with an explicit length so the embedded zero stays in the string; a literal alone
    // would end at it.
    const std::string nul("/a\0b", 4);
    // Refused: empty or root-only paths, any . or .. segment, drive letters or colons, doubled
    // leading separators in either form, control characters, DEL and an embedded zero.
    const std::string refused[] = {"",    "/",     "..",       "/a/../b", "./a",   "/a/.",   "C:/a",
                                   "a:b", "//x/y", "\\\\x\\y", "/a\\..",  "/a\tb", "/a\x7f", nul};
    for (const std::string& bad : refused)
        EXPECT_FALSE(IsSafeClientPath(bad, ClientPathKind::File)) << bad;

    // The item lists in every folder, the validity file and the object copy at the root only.
    struct Own {
        const char* folder;
        const char* name;
        bool own;
    } owns[] = {
        {"", "$$items.xml", true},     {"\\ROT\\", "$$ITEMS.XML", true},  {"\\a\\b\\", "$$itemstmp.xml", true},
        {"", "$$valid.txt", true},     {"\\", "tmp.xml", true},           {"", "TMP.XML", true},
        {"\\ROT\\", "tmp.xml", false}, {"\\ROT\\", "$$valid.txt", false}, {"\\$$DEV\\", "tmp.xml", false},
        {"", "items.xml", false},      {"", "tmp.xml.bak", false},
    };
    // Names compare without case, and a folder of "" or "\" counts as the root. A folder named
    // $$DEV is not the root, so tmp.xml there is not the proxy's own file.
    for (const Own& o : owns)
        EXPECT_EQ(IsProxyOwnFile(o.folder, o.name), o.own) << o.folder << o.name;
}

TEST(CachePaths, WhatAFillWritesToIsALeftover)
{
    tsltest::TempDir dir("fillname");
    // The 255-character name checks that the temporary name AtomicFile builds from a long target
    // is still recognised.
    for (const std::string& name : {std::string("r.xml"), std::string(255, 'n')}) {
        tsl::AtomicFile fill;
        ASSERT_EQ(fill.Create((dir.path() / name).string(), 0644, kFillMark), 0);
        const std::string temp = std::filesystem::path(fill.TempPath()).filename().string();
        // The temporary file that a fill created with kFillMark writes to is recognised by its
        // name alone.
        EXPECT_TRUE(IsFillLeftover(temp)) << temp;
        // The target names used here are not taken for leftovers.
        EXPECT_FALSE(IsFillLeftover(name)) << name;
    }
}

TEST(CachePaths, Header)
{
    unsigned char h[kCacheHeaderSize];
    // Four magic bytes come first, then the key. The increment is stored masked with the key, so
    // with key 0xA5A5A5A5 its low byte 0x04 sits at offset 8 as 0x04 ^ 0xA5.
    MakeCacheHeader(h, 0xA5A5A5A5u, CacheHeader{0x01020304u, 0xDEADBEEFu});
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 4), "tslc");
    EXPECT_EQ(h[4], 0xA5);
    EXPECT_EQ(h[8], 0x04 ^ 0xA5);
    CacheHeader back;
    ASSERT_TRUE(ParseCacheHeader(h, back));
    EXPECT_EQ(back.increment, 0x01020304u);
    EXPECT_EQ(back.state, 0xDEADBEEFu);
    // One changed magic byte is enough for ParseCacheHeader to reject the header.
    h[0] = 'T';
    EXPECT_FALSE(ParseCacheHeader(h, back));
}

TEST(MainLog, PrefixShowsConnectionAndContext)
{
    CMyLogger log;
    // Each character marks the level equal to its index: level 2 prints '#' and level 4 prints
    // '.'.
    log.SetLevelMarks(" ;#=. !");
    CSessionLogContext session;
    session.tag().SetClient(0x7F000001u, 4000);
    session.tag().SetConnection(0x1A);
    ZEL::CLogContext c = session.get();
    c.level = 4;
    const std::wstring withNumber = log.GetLinePrefix(c);
    EXPECT_EQ(withNumber.front(), L'.');
    // The prefix ends in an eight-character field that shows a connection number as four hex
    // digits, so 0x1A becomes 001A.
    EXPECT_EQ(withNumber.substr(withNumber.size() - 8), L" 001A   ");

    CSessionLogContext run;
    // Without a connection number, the context character fills that field instead.
    run.tag().SetContext('R');
    ZEL::CLogContext r = run.get();
    r.level = 2;
    const std::wstring withChar = log.GetLinePrefix(r);
    EXPECT_EQ(withChar.front(), L'#');
    EXPECT_EQ(withChar.substr(withChar.size() - 8), L"      R ");

    ZEL::CLogContext none;
    none.level = 3;
    const std::wstring plain = log.GetLinePrefix(none);
    // A context with neither leaves the field blank.
    EXPECT_EQ(plain.substr(plain.size() - 8), L"        ");
}

TEST(ServerTime, RaisedOnlyByCompareAndSwap)
{
    // The server database time is one value shared by the process, so the test sets it first and
    // resets it at the end.
    SetServerDbTime(100);
    // A lower time is refused and reported as false.
    EXPECT_FALSE(RaiseServerDbTime(50));
    EXPECT_EQ(GetServerDbTime(), 100u);
    // A value above 32 bits is accepted, so the stored time keeps all 64 bits.
    EXPECT_TRUE(RaiseServerDbTime(0x1'0000'0001ull));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // The threads offer interleaved values, base + 4i + t, so a lost compare-and-swap race
            // must never leave a smaller value stored.
            for (std::uint64_t i = 0; i < 10000; ++i)
                RaiseServerDbTime(0x2'0000'0000ull + i * 4 + static_cast<std::uint64_t>(t));
        });
    for (auto& th : threads)
        th.join();
    // The largest value offered wins: thread 3's last one, 0x200000000 + 9999 * 4 + 3.
    EXPECT_EQ(GetServerDbTime(), 0x2'0000'0000ull + 9999 * 4 + 3);
    // Leaves the shared time at 0 for later tests.
    SetServerDbTime(0);
}

} // namespace
