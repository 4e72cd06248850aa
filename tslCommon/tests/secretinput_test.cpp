/*
 * Tests ReadSecret, which takes the first line of a file, or of standard input for the path "-",
 * and HideArgumentText, which removes an argument's text in place. A single table of read cases
 * runs against both sources. For the file tests the file is rewritten in a temporary folder; for
 * standard input StdinFrom swaps a pipe in for descriptor 0 during each case. ArgBlock lays the
 * arguments out back to back in one string, so the whole block can be compared byte for byte after
 * hiding.
 */
#include "tslCommon/SecretInput.h"

#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace ZEL;

namespace {

struct ReadCase {
    const char* what;
    std::string content;
    std::size_t maxLength;
    bool ok;
    std::string secret;
};

// The limit under test is 49: 49 'x' pass and 50 fail. Only one CR, the one just before the LF, is
// dropped. A zero byte makes the read fail. Every failing case expects an empty secret.
const ReadCase kReadCases[] = {
    {"a line with LF", "s3cret\nsecond line\n", 49, true, "s3cret"},
    {"a line with CR LF", "s3cret\r\nrest", 49, true, "s3cret"},
    {"no line end", "s3cret", 49, true, "s3cret"},
    {"blanks are part of it", " a b \n", 49, true, " a b "},
    {"only the CR before the LF goes", "ab\r\r\n", 49, true, "ab\r"},
    {"empty input", "", 49, true, ""},
    {"empty first line", "\nsecond\n", 49, true, ""},
    {"exactly the longest", std::string(49, 'x') + "\r\n", 49, true, std::string(49, 'x')},
    {"one longer", std::string(50, 'x') + "\n", 49, false, ""},
    {"much longer, no line end", std::string(5000, 'x'), 49, false, ""},
    {"a zero byte", std::string("a\0b\n", 4), 49, false, ""},
};

TEST(ReadSecret, FirstLineOfAFile)
{
    tsltest::TempDir dir("secret");
    for (const auto& c : kReadCases) {
        const auto file = dir.path() / "secret.txt";
        // The file is truncated for each case so it holds only that case's content, and binary
        // mode keeps "\r\n" exactly as written.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        // secret starts as "left over" so the test shows ReadSecret clears it, including when the
        // read fails.
        std::string secret = "left over", error;
        EXPECT_EQ(ReadSecret(file.string(), c.maxLength, secret, error), c.ok) << c.what;
        EXPECT_EQ(secret, c.secret) << c.what;
        if (!c.ok) {
            EXPECT_NE(error.find(file.string()), std::string::npos) << c.what << ": " << error;
            // The long failing cases are made of 'x', so a run of four 'x' in the message would
            // mean the secret leaked into it.
            EXPECT_EQ(error.find("xxxx"), std::string::npos) << c.what << ": the error shows the secret";
        }
    }
}

TEST(ReadSecret, MissingFileSaysWhich)
{
    tsltest::TempDir dir("secret");
    const std::string path = (dir.path() / "none").string();
    std::string secret, error;
    EXPECT_FALSE(ReadSecret(path, 49, secret, error));
    EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // A folder given as the path also fails.
    EXPECT_FALSE(ReadSecret(dir.path().string(), 49, secret, error)); // a folder
}

// Standard input for the life of the object: a pipe that holds `content`.
class StdinFrom {
public:
    // The whole content is written before anything reads it; the largest case is 5000 bytes.
    // Closing the write end lets the reader see end of file right after the content.
    explicit StdinFrom(const std::string& content)
    {
        int p[2];
        EXPECT_EQ(::pipe(p), 0);
        EXPECT_EQ(::write(p[1], content.data(), content.size()), ssize_t(content.size()));
        ::close(p[1]);
        // The real standard input is kept in saved_ so the destructor can put it back with dup2.
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(p[0], STDIN_FILENO);
        ::close(p[0]);
    }
    ~StdinFrom()
    {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

TEST(ReadSecret, StandardInput)
{
    for (const auto& c : kReadCases) {
        StdinFrom in(c.content);
        std::string secret, error;
        EXPECT_EQ(ReadSecret("-", c.maxLength, secret, error), c.ok) << c.what;
        EXPECT_EQ(secret, c.secret) << c.what;
        if (!c.ok) {
            EXPECT_NE(error.find("standard input"), std::string::npos) << c.what << ": " << error;
        }
    }
}

// An argument vector laid out as the system lays it out: one block, every text behind the one
// before it.
class ArgBlock {
public:
    // The block is filled completely before any pointer into it is taken, because appending later
    // could move the string's storage. argv_ ends with a null pointer, which argc() leaves out of
    // the count.
    explicit ArgBlock(const std::vector<std::string>& args)
    {
        for (const auto& a : args)
            block_.append(a).push_back('\0');
        std::size_t at = 0;
        for (const auto& a : args) {
            argv_.push_back(block_.data() + at);
            at += a.size() + 1;
        }
        argv_.push_back(nullptr);
    }
    int argc() const { return int(argv_.size()) - 1; }
    char** argv() { return argv_.data(); }
    const std::string& block() const { return block_; }

private:
    std::string block_;
    std::vector<char*> argv_;
};

struct HideCase {
    const char* what;
    std::vector<std::string> args;
    int index;
    std::size_t keep;
    std::string block; // the whole block afterwards
    std::vector<std::string> after;
};

TEST(HideArgumentText, RemovesTextAndLength)
{
    using namespace std::string_literals;
    // keep is how many bytes of the argument stay. Keep 10 leaves "/Password=" and removes
    // "geheim". "/MaxCount=2" and its zero then move up six bytes, and the freed tail is zeroed,
    // so the block keeps its size. An index past argc, or a keep as long as the argument, leaves
    // everything unchanged.
    const HideCase cases[] = {
        {"a positional argument",
         {"prog", "user", "4711pin", "6000"},
         2,
         0,
         "prog\0user\0\0006000\0\0\0\0\0\0\0\0"s,
         {"prog", "user", "", "6000"}},
        {"the value of an option",
         {"prog", "/User=u", "/Password=geheim", "/MaxCount=2"},
         2,
         10,
         "prog\0/User=u\0/Password=\0/MaxCount=2\0\0\0\0\0\0\0"s,
         {"prog", "/User=u", "/Password=", "/MaxCount=2"}},
        {"the last argument", {"prog", "a", "pin"}, 2, 0, "prog\0a\0\0\0\0\0"s, {"prog", "a", ""}},
        {"nothing to hide", {"prog", "/Password="}, 1, 10, "prog\0/Password=\0"s, {"prog", "/Password="}},
        {"no such argument", {"prog", "a"}, 5, 0, "prog\0a\0"s, {"prog", "a"}},
    };
    for (const auto& c : cases) {
        ArgBlock args(c.args);
        HideArgumentText(args.argc(), args.argv(), c.index, c.keep);
        EXPECT_EQ(args.block(), c.block) << c.what;
        // The pointers are updated as well: after hiding, each one points at the moved text.
        ASSERT_EQ(std::size_t(args.argc()), c.after.size());
        for (std::size_t i = 0; i < c.after.size(); ++i)
            EXPECT_STREQ(args.argv()[i], c.after[i].c_str()) << c.what << " argument " << i;
    }
}

// Arguments that sit in separate strings are not moved. The hidden text is overwritten with zeros,
// and the next argument's pointer and text stay as they were.
TEST(HideArgumentText, ScatteredArgumentsAreOnlyZeroed)
{
    std::string a = "prog", b = "secret", c = "next";
    char* argv[] = {a.data(), b.data(), c.data(), nullptr};
    HideArgumentText(3, argv, 1, 0);
    EXPECT_EQ(b, std::string(6, '\0'));
    EXPECT_EQ(argv[2], c.data());
    EXPECT_EQ(c, "next");
}

} // namespace
