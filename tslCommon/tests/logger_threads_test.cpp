// The logger among threads: whole lines, setters while others log, and a batch of lines.
#include "tslCommon/tests/logger_fixture.h"

namespace {

using namespace loggertest;

TEST_F(LoggerTest, ThreadsNeverInterleaveLines)
{
    CLogger log;
    Configure(log);
    log.SetMaxSize(120 * 1024); // one rotation: everything stays in the two files
    log.SetCheckInterval(50);
    // Six threads of 400 lines each; i % 50 gives 20 to 69 x's, so the lines differ in length.
    constexpr int kThreads = 6, kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.Info("thread %d line %d %s", t, i, std::string(static_cast<size_t>(20 + (i % 50)), 'x'));
        });
    for (auto& th : threads)
        th.join();

    std::vector<std::string> all;
    // The rotated .old file is read first because it holds the earlier lines.
    for (const char* name : {"t-2024-03-01.log.old", "t-2024-03-01.log"})
        if (fs::exists(File(name)))
            for (auto& l : Lines(File(name)))
                all.push_back(l);
    // Apart from thread lines, only the notice written when the size check closes the file may
    // appear; any other text, or two lines run together, fails the match.
    const std::regex form(R"( 2024-03-01 10:15:30 \+0000 (thread (\d) line (\d+) x+|Log closed on size check))");
    std::vector<int> next(kThreads, 0);
    int count = 0;
    for (const auto& line : all) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        // Group 2 is set only for thread lines, not for the close notice.
        if (m[2].matched) {
            ++count;
            const int t = std::stoi(m[2]);
            const int i = std::stoi(m[3]);
            // Each thread's lines must appear in the order it wrote them across both files, with
            // none missing or repeated.
            EXPECT_EQ(i, next[static_cast<size_t>(t)]);
            next[static_cast<size_t>(t)] = i + 1;
        }
    }
    // 2400 thread lines in all, so the rotation lost none.
    EXPECT_EQ(count, kThreads * kLines);
    EXPECT_TRUE(fs::exists(File("t-2024-03-01.log.old")));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[static_cast<size_t>(t)], kLines) << "last line of thread " << t;
}

TEST_F(LoggerTest, SettersAreSafeWhileOtherThreadsLog)
{
    CLogger log;
    Configure(log);
    const std::string script = RecordingScript().string();
    constexpr int kThreads = 4, kLines = 300;
    // Counts the threads still logging; the setter loop below runs until it reaches zero.
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, &running, t] {
            for (int i = 0; i < kLines; ++i)
                log.Error("thread %d line %d", t, i);
            --running;
        });
    // Each round flips every setting between two sets, so setters race with lines being written.
    // Both sets keep errors enabled with the '#' mark, and both file names resolve to
    // t-2024-03-01.log.
    for (int round = 0; running > 0; ++round) {
        const bool odd = round % 2 == 1;
        log.SetLevelMarks(odd ? " ;#-" : " !#=");
        log.SetTimePattern(odd ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S");
        log.SetMilliseconds(odd);
        log.SetHashChain(odd);
        log.SetUtc(odd);
        log.SetMaxSize(odd ? 1 << 30 : 0);
        log.SetCheckInterval(odd ? 10 : 1000);
        log.SetErrorsOnlyLimit(odd ? 1024 : 0);
        log.SetOwnEventMessages(odd);
        log.SetChangeCommand(odd ? script : "");
        log.SetFileName(odd ? "t-%Y-%m-%d.log" : "t-2024-%m-%d.log"); // the same file either way
        log.SetLevel(odd ? 5 : 4);
    }
    for (auto& th : threads)
        th.join();
    // Every line whole, in one of the layouts the settings allow. The change command runs at
    // most once, had it been set when the file was made, and its line is there if the own
    // lines were on then.
    const std::regex form(R"(#(2024-03-01 )?10:15:30(\.000)?( \+0000| UTC)( <[0-9A-F]{16}>)? thread \d line \d+)");
    // The tail of the command line is the script, the quoted file path and the word CREATE. Its
    // start depends on the settings at that moment, so only the tail is compared.
    const std::string told =
        "Log changed command '" + script + " \"" + File("t-2024-03-01.log").string() + "\" CREATE'";
    const auto lines = Lines(File("t-2024-03-01.log"));
    std::size_t threadLines = 0, toldLines = 0;
    for (const auto& line : lines) {
        if (std::regex_match(line, form))
            ++threadLines;
        else if (line.size() > told.size() && line.compare(line.size() - told.size(), told.size(), told) == 0)
            ++toldLines;
        else
            ADD_FAILURE() << line;
    }
    // Every thread line arrives whole despite the setters.
    EXPECT_EQ(threadLines, static_cast<size_t>(kThreads * kLines));
    EXPECT_LE(toldLines, 1u);
    // The recording is checked only when there is a trace of the command, since it may have been
    // unset when the file was made.
    if (toldLines || !Recorded().empty()) {
        EXPECT_THAT(Recorded(), ElementsAre(File("t-2024-03-01.log").string(), "CREATE", "--"));
    }
}

TEST_F(LoggerTest, BatchWritesItsLinesTogetherWithTheirOwnTimes)
{
    CLogger log(LoggerVariant::SapLink);
    Configure(log);
    log.SetHashChain(true);
    // Level 4 leaves debug off, so the batch's debug line is dropped.
    log.SetLevel(4);
    log.Error("single");
    // Batch lines carry their own times, earlier than the clock's 10:15:30.
    const LogTime early{Utc("2024-03-01 10:15:01"), 0};
    const LogTime late{Utc("2024-03-01 10:15:29"), 0};
    // The trailing CRLF of the level-2 line is removed, the level-0 line gets its empty line
    // first, and the emoji is written as its four UTF-8 bytes.
    log.LogBatch(
        {{4, early, L"first \U0001F600"}, {5, early, L"debug is off"}, {2, late, L"second\r\n"}, {0, late, L"plain"}});
    log.Error("after");
    const auto lines = Lines(File("t-2024-03-01.log"));
    ASSERT_EQ(lines.size(), 6u);
    // SapLink form, with any mark, the offset joined to the time, the hash and the text; group 1
    // is the seconds.
    const std::regex form(R"(.2024-03-01 10:15:(\d\d)\+0000 <[0-9A-F]{16}> (.*))");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"30", "single"}, {"01", "first \xF0\x9F\x98\x80"}, {"29", "second"}, {"29", "plain"}, {"30", "after"}};
    std::vector<std::pair<std::string, std::string>> seen;
    // The chain runs through the batch and the lines around it: each hash comes from the previous
    // line in the file, the empty line included.
    std::string previous = "TSL1";
    for (const auto& line : lines) {
        if (!line.empty()) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, form)) << line;
            seen.emplace_back(m[1], m[2]);
            EXPECT_EQ(line.substr(line.find(" <") + 2, 16), ExpectedHash(previous)) << line;
        }
        previous = line;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(lines[3], ""); // the empty line before a level-0 line
}

} // namespace
