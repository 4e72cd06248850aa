// The logger's encodings: UTF-16 files, narrow text that is not UTF-8, narrow and wide messages.
#include "tslCommon/tests/logger_fixture.h"

namespace {

using namespace loggertest;

TEST_F(LoggerTest, Utf16LittleEndianWithByteOrderMark)
{
    CLogger log;
    Configure(log);
    log.SetEncoding(2);
    log.Info(L"Gr\u00FC\u00DFe \u20AC \U0001D11E");
    log.Info("zwei");
    const std::string bytes = tsltest::ReadFile(File("t-2024-03-01.log"));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const auto text = tsl::Decode(bytes.substr(2), tsl::CodePage::Utf16LE);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              L" 2024-03-01 10:15:30 +0000 Gr\u00FC\u00DFe \u20AC \U0001D11E\n 2024-03-01 10:15:30 +0000 zwei\n");
}

TEST_F(LoggerTest, NarrowTextThatIsNotUtf8IsKept)
{
    CLogger log;
    Configure(log);
    log.Info("Stra\xDF"
             "e");
    EXPECT_THAT(Lines(File("t-2024-03-01.log")), ElementsAre(" 2024-03-01 10:15:30 +0000 Stra\xC3\x9F"
                                                             "e"));
}

// A narrow message goes to a UTF-8 file without the detour through wide text when it can; the
// file, the echo and the hash chain must be the same as for the message given as wide text.
TEST_F(LoggerTest, NarrowMessagesWriteWhatTheirWideFormsWrite)
{
    struct Case {
        const char* name;
        std::string message;
        std::string inFile; // the message as the line holds it
    };
    const Case cases[] = {
        {"ascii", "GETF /ROT/items/a.xml size 12", "GETF /ROT/items/a.xml size 12"},
        {"utf-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC"},
        {"beyond the first plane", "clef \xF0\x9D\x84\x9E", "clef \xF0\x9D\x84\x9E"},
        {"latin-1 byte",
         "Stra\xDF"
         "e",
         "Stra\xC3\x9F"
         "e"},
        {"cut utf-8 sequence", "end \xE2\x82", "end \xC3\xA2\xC2\x82"},
        {"line ends inside", "one\r\ntwo\nthree", "onetwothree"},
        {"tab and bell", "a\tb\x07", "a\tb\x07"},
        // Longer than eight bytes: tested in words and a rest.
        {"long, line end in a word", "0123456789ABCDEF\nrest of the line\r", "0123456789ABCDEFrest of the line"},
        {"long, latin-1 in a word",
         "0123456789\xE4"
         "BCDEF tail",
         "0123456789\xC3\xA4"
         "BCDEF tail"},
        {"long, CR in the first sixteen", "0123\r456789ABCDEFGHIJKLMNOP", "0123456789ABCDEFGHIJKLMNOP"},
        {"long, utf-8", "0123456789 \xC3\xA4\xC3\xB6\xC3\xBC tail", "0123456789 \xC3\xA4\xC3\xB6\xC3\xBC tail"},
        {"empty", "", ""},
    };
    struct Marks {
        const char* marks;
        const char* error; // the mark of an error line
    };
    // The second set puts a character beyond ASCII into the prefix, the third a CR (which the
    // line loses).
    const Marks markSets[] = {{" !#=", "#"}, {" !\xC3\xA4=", "\xC3\xA4"}, {" !\r=", ""}};
    int n = 0;
    for (const Marks& m : markSets) {
        const std::string narrowName = "n" + std::to_string(n) + ".log";
        const std::string wideName = "w" + std::to_string(n++) + ".log";
        CLogger narrow;
        CLogger wide;
        std::string echoNarrow;
        std::string echoWide;
        for (auto [log, name] : {std::pair{&narrow, narrowName}, std::pair{&wide, wideName}}) {
            Configure(*log, name.c_str());
            log->SetLevelMarks(m.marks);
            log->SetHashChain(true);
            log->SetMilliseconds(true);
            log->SetEcho(true);
        }
        std::vector<std::string> expected;
        for (const Case& c : cases) {
            // Each message between lines of wide text, so the chain passes both ways.
            ::testing::internal::CaptureStderr();
            narrow.Error("%s", c.message);
            narrow.Error(L"after");
            echoNarrow += ::testing::internal::GetCapturedStderr();
            ::testing::internal::CaptureStderr();
            wide.Error(L"%s", tsl::NarrowToWide(c.message));
            wide.Error(L"after");
            echoWide += ::testing::internal::GetCapturedStderr();
            expected.push_back(c.inFile);
            expected.push_back("after");
        }
        const auto lines = Lines(File(narrowName));
        EXPECT_EQ(lines, Lines(File(wideName))) << m.marks;
        EXPECT_EQ(echoNarrow, echoWide) << m.marks;
        ASSERT_EQ(lines.size(), expected.size()) << m.marks;
        std::string previous = "TSL1";
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string prefix =
                std::string(m.error) + "2024-03-01 10:15:30.000 +0000 <" + ExpectedHash(previous) + "> ";
            EXPECT_EQ(lines[i], prefix + expected[i]) << m.marks << " / " << cases[i / 2].name;
            previous = lines[i];
        }
    }
}

} // namespace
