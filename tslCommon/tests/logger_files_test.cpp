// The logger's file: the open and its errors, the header, the published name, a reopen on
// request, a file or folder lost while in use, and a line the file cannot take whole.
#include "tslCommon/tests/logger_fixture.h"

namespace {

using namespace loggertest;

TEST_F(LoggerTest, MissingFolderOrPatternFails)
{
    struct Case {
        const char* folder;
        const char* pattern;
    };
    for (const Case& c : {Case{nullptr, nullptr}, Case{"ab", "t.log"}, Case{"/tmp", "ab"}}) {
        CLogger log;
        log.SetClock([this] { return now_; });
        if (c.folder)
            log.SetPath(c.folder), log.SetFileName(c.pattern);
        log.SetLevel(5);
        try {
            log.Info("x");
            ADD_FAILURE() << "no error";
        } catch (const ZEL::ZELException& e) {
            EXPECT_EQ(e.Text(), L"No logfile path/name defined");
            EXPECT_EQ(e.Code(), 0);
        }
        EXPECT_THROW(log.Open(), ZEL::ZELException);
    }
}

TEST_F(LoggerTest, UnwritableFolderGivesTheOpenErrorText)
{
    tsltest::WriteFile(File("plain-file"), "x");
    struct Case {
        std::int32_t encoding;
        const char* mode;
    };
    for (const Case& c : {Case{1, "a+t,ccs=UTF-8"}, Case{2, "a+t,ccs=UTF-16LE"}, Case{0, "a+t,ccs=UNICODE"}}) {
        CLogger log;
        Configure(log);
        log.SetPath(File("plain-file").string());
        log.SetEncoding(c.encoding);
        const std::wstring path = File("plain-file/t-2024-03-01.log").wstring();
        try {
            log.Open();
            ADD_FAILURE() << "no error";
        } catch (const ZEL::ZELException& e) {
            EXPECT_EQ(e.Text(), L"unable to open logfile '" + path + L"' with mode '" + tsl::NarrowToWide(c.mode) +
                                    L"', errno=20");
        }
    }
}

TEST_F(LoggerTest, OpenWritesHeaderAndCreateOrOpenByExistingSize)
{
    struct Case {
        const char* existing; // nullptr: no file
        const char* word;
        bool header;
    };
    const Case cases[] = {
        {nullptr, "CREATE", true},
        {"abc", "CREATE", true},
        {"abcd", "OPEN", false},
    };
    const fs::path script = RecordingScript();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        fs::remove(Record());
        const std::string name = "o" + std::to_string(n++) + ".log";
        if (c.existing)
            tsltest::WriteFile(File(name), c.existing);
        CLogger log;
        Configure(log, name.c_str());
        log.AddHeader("Header %d", 1);
        log.AddHeader(L"Header %d", 2);
        log.SetChangeCommand(script.string());
        log.Info("line"); // Open would force the header; a first line writes it only for a new file
        EXPECT_THAT(Recorded(), ElementsAre(File(name).string(), c.word, "--"));
        std::string text = tsltest::ReadFile(File(name));
        const std::string cmdLine = " 2024-03-01 10:15:30 +0000 Log changed command '" + script.string() + " \"" +
                                    File(name).string() + "\" " + c.word + "'\n";
        if (c.header) {
            const std::string start = c.existing ? std::string(c.existing) : std::string("\xEF\xBB\xBF");
            EXPECT_EQ(text, start + "!2024-03-01 10:15:30 +0000 Header 1\n!2024-03-01 10:15:30 +0000 Header 2\n" +
                                cmdLine + " 2024-03-01 10:15:30 +0000 line\n");
        } else {
            EXPECT_EQ(text, std::string(c.existing) + cmdLine + " 2024-03-01 10:15:30 +0000 line\n");
        }
    }
}

// The header is read as a copy taken under the lock while another thread adds to it.
TEST_F(LoggerTest, HeaderCopyWhileAnotherThreadAddsToIt)
{
    CLogger log;
    constexpr int kPieces = 2000;
    std::thread adder([&log] {
        for (int i = 0; i < kPieces; ++i)
            log.AddHeader("piece %d", i);
    });
    std::size_t seen = 0;
    while (seen < kPieces) {
        const std::wstring header = log.GetHeader();
        // Whole pieces only, in order.
        std::size_t count = 0;
        for (std::size_t start = 0; start < header.size(); ++count) {
            std::size_t end = header.find(L'\n', start);
            if (end == std::wstring::npos)
                end = header.size();
            ASSERT_EQ(header.substr(start, end - start), L"piece " + std::to_wstring(count));
            start = end + 1;
        }
        ASSERT_GE(count, seen);
        seen = count;
    }
    adder.join();
}

TEST_F(LoggerTest, PublishedFileNameFollowsPublishingLoggersOnly)
{
    CLogger main;
    Configure(main, "main.log");
    main.Open();
    CLogger statistics;
    Configure(statistics, "stat.log");
    statistics.SetPublishFileName(false);
    statistics.Open();
    EXPECT_STREQ(CLogger::PublishedFileName(), File("main.log").c_str());
}

// A volume that fills up in the middle of a line: the file limit of a child process stands in
// for it (the kernel takes what fits, then refuses the rest).
TEST_F(LoggerTest, LineThatTheFileCannotTakeWholeIsNotWrittenAtAll)
{
    CLogger log;
    Configure(log);
    log.SetHashChain(true);
    log.Error("before");
    const auto size = static_cast<rlim_t>(fs::file_size(File("t-2024-03-01.log")));
    auto fillUp = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{size + 80, size + 80};
        setrlimit(RLIMIT_FSIZE, &limit);
        log.Error("too long %s", std::string(200, 'x'));
        log.Error("short");
        std::_Exit(0);
    };
    EXPECT_EXIT(fillUp(), ::testing::ExitedWithCode(0), "cannot write to '.*': errno=27 \\(File too large\\)");
    const auto lines = Lines(File("t-2024-03-01.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], ::testing::EndsWith("> short"));
    // The chain goes on from the last line in the file.
    EXPECT_EQ(lines[1].substr(lines[1].find(" <") + 2, 16), ExpectedHash(lines[0]));
}

// Every logger of the process takes a reopen request at its next line.
TEST_F(LoggerTest, ReopenRequestOpensTheFileAgainByName)
{
    CLogger log;
    Configure(log, "h.log");
    log.AddHeader("head");
    log.Open();
    log.Info("one");
    fs::rename(File("h.log"), File("h.log.1"));
    log.Info("two"); // within the same second: still the moved file, nothing is lost
    CLogger::RequestReopen();
    log.Info("three");
    EXPECT_THAT(Lines(File("h.log.1")), ElementsAre("!2024-03-01 10:15:30 +0000 head", " 2024-03-01 10:15:30 +0000 one",
                                                    " 2024-03-01 10:15:30 +0000 two"));
    EXPECT_THAT(Lines(File("h.log")),
                ElementsAre("!2024-03-01 10:15:30 +0000 head", " 2024-03-01 10:15:30 +0000 three"));
}

TEST_F(LoggerTest, ReopenRequestClosesAtThePeriodicCheckAndOpensWithTheNextLine)
{
    CLogger log;
    Configure(log, "p.log");
    log.Info("one");
    fs::rename(File("p.log"), File("p.log.1"));
    CLogger::RequestReopen();
    log.PeriodicCheck(); // within the minute: the moved file is let go all the same
    EXPECT_FALSE(fs::exists(File("p.log")));
    log.Info("two");
    EXPECT_THAT(Lines(File("p.log")), ElementsAre(" 2024-03-01 10:15:30 +0000 two"));
}

TEST_F(LoggerTest, LostFileIsNoticedAtTheNextLineAndADeletionToldOnce)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> lose;
        int secondsLater; // a move is seen once a second, a deletion at once
        const char* how;  // of the notice; none for a move
    };
    const Case cases[] = {
        {"file deleted", [](const fs::path& f) { fs::remove(f / "l.log"); }, 0, "deleted"},
        {"folder deleted", [](const fs::path& f) { fs::remove_all(f); }, 0, "deleted"},
        {"file moved away", [](const fs::path& f) { fs::rename(f / "l.log", f / "l.log.1"); }, 1, nullptr},
        {"file deleted, next line a second later", [](const fs::path& f) { fs::remove(f / "l.log"); }, 1, "deleted"},
        {"file replaced",
         [](const fs::path& f) {
             fs::rename(f / "l.log", f / "l.log.1");
             tsltest::WriteFile(f / "l.log", "");
         },
         1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetNow("2024-03-01 10:15:30");
        const fs::path folder = File("logs");
        fs::remove_all(folder);
        fs::create_directories(folder);
        CLogger log(LoggerVariant::SapLink);
        Configure(log, "l.log");
        log.SetPath(folder.string());
        log.SetMakeFolder(true);
        log.AddHeader("head");
        log.Open();
        log.Info("before");
        c.lose(folder);
        if (c.secondsLater)
            SetNow("2024-03-01 10:15:31"); // a move is seen by the test of each second
        else
            ASSERT_TRUE(tsltest::WaitUntil([&] { return log.FileEventPending(); })); // the watch tells at once
        log.Info("after");
        log.Info("later");
        const std::string stamp = c.secondsLater ? "2024-03-01 10:15:31+0000 " : "2024-03-01 10:15:30+0000 ";
        std::vector<std::string> expected{"!" + stamp + "head", " " + stamp + "after", " " + stamp + "later"};
        if (c.how) // a loss is told; a move loses nothing
            expected.insert(expected.begin() + 1, "#" + stamp + "The log file '" + (folder / "l.log").string() +
                                                      "' was " + c.how +
                                                      " while in use; its lines go to a new file from here on");
        EXPECT_EQ(Lines(folder / "l.log"), expected);
        if (!c.how) {
            EXPECT_THAT(Lines(folder / "l.log.1"),
                        ElementsAre("!2024-03-01 10:15:30+0000 head", " 2024-03-01 10:15:30+0000 before"));
        }
    }
}

TEST_F(LoggerTest, LostFolderIsNotMadeAgainUnlessAsked)
{
    const fs::path folder = File("gone");
    fs::create_directories(folder);
    CLogger log;
    Configure(log, "g.log");
    log.SetPath(folder.string());
    log.Info("one");
    fs::remove_all(folder);
    ASSERT_TRUE(tsltest::WaitUntil([&] { return log.FileEventPending(); }));
    EXPECT_THROW(log.Info("two"), ZEL::ZELException); // the open's error, for the guard to report
    fs::create_directories(folder);
    log.Info("three");
    const std::vector<std::string> lines = Lines(folder / "g.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("was deleted while in use"));
    EXPECT_EQ(lines[1], " 2024-03-01 10:15:30 +0000 three");
}

} // namespace
