/*
 * Tests the letter code: EncodeLetters turns each byte into two letters from a to p, DecodeLetters
 * reverses this, and the buffer sizes cap the lengths. The tests check that the key changes the
 * output and that odd or out-of-range input decodes to an empty text. A DWORD in the local-machine
 * registry replaces the built-in key, and removing that value brings the built-in key back.
 */
#include "test_root.h"
#include "tslRouterClient/LetterCode.h"

#include "platform/registry.h"

#include <gtest/gtest.h>

namespace {

using namespace router;

TEST(LetterCode, EmptyTextGivesEmptyLetters)
{
    EXPECT_EQ(EncodeLetters(80, ""), "");
    EXPECT_EQ(DecodeLetters(64, ""), "");
}

TEST(LetterCode, LettersArePairsFromAToP)
{
    const std::string text = "Administrator \x01\xff\x80 \xc3\xa4";
    const std::string letters = EncodeLetters(128, text);
    ASSERT_EQ(letters.size(), 2 * text.size());
    for (char c : letters) {
        EXPECT_GE(c, 'a');
        EXPECT_LE(c, 'p');
    }
    EXPECT_EQ(DecodeLetters(64, letters), text);
}

TEST(LetterCode, BufferSizeLimitsCharacters)
{
    const std::string fifty(50, 'x');
    const std::string letters = EncodeLetters(80, fifty);
    // An 80-byte encode buffer takes 39 characters (78 letters), and a 128-byte buffer takes 63
    // (126 letters), so most of a 50-character input is cut.
    EXPECT_EQ(letters.size(), 78u);
    EXPECT_EQ(DecodeLetters(64, letters), std::string(39, 'x'));
    EXPECT_EQ(EncodeLetters(128, std::string(70, 'y')).size(), 126u);
    // A decode size of 5 yields exactly five characters of the 39 that were encoded.
    EXPECT_EQ(DecodeLetters(5, letters), std::string(5, 'x'));
}

TEST(LetterCode, RoundTripsEveryLengthUpToSixtyThree)
{
    std::string text;
    for (int n = 0; n <= 63; ++n) {
        EXPECT_EQ(DecodeLetters(64, EncodeLetters(128, text)), text) << n;
        // n * 37 + 11 wraps through char, so the text mixes control, ASCII and high bytes.
        text.push_back(char(n * 37 + 11));
    }
}

TEST(LetterCode, EqualCharactersGiveDifferentPairs)
{
    const std::string letters = EncodeLetters(80, "aa");
    // The code carries state from one character to the next, as the known-value trace shows, so a
    // repeated byte does not repeat its pair.
    EXPECT_NE(letters.substr(0, 2), letters.substr(2, 2));
}

TEST(LetterCode, KnownValueOfTheBuiltInKey)
{
    // b = 'A' + 0x5A = 0x9B -> "jl"; state = 0x5A + 0x9B + 0x17 = 0x0C; b = 'B' + 0x0C = 0x4E -> "eo".
    EXPECT_EQ(EncodeLetters(80, "AB", kLetterKeyDefault), "jleo");
}

TEST(LetterCode, KeyChangesTheLetters)
{
    const LetterKey other{0x10, 0x01};
    EXPECT_NE(EncodeLetters(80, "secret", other), EncodeLetters(80, "secret", kLetterKeyDefault));
    EXPECT_EQ(DecodeLetters(64, EncodeLetters(80, "secret", other), other), "secret");
    // Packing and unpacking keep both fields of the key.
    EXPECT_EQ(UnpackLetterKey(PackLetterKey(other)).start, 0x10);
    EXPECT_EQ(UnpackLetterKey(PackLetterKey(other)).increment, 0x01);
}

TEST(LetterCode, BadInputNeverReadsPastTheEnd)
{
    // An odd count or letters outside a..p give an empty text.
    EXPECT_EQ(DecodeLetters(64, "j"), "");
    // An odd letter count is refused as a whole, not decoded up to the last full pair.
    EXPECT_EQ(DecodeLetters(64, "jle"), "");
    EXPECT_EQ(DecodeLetters(64, "jlZZ"), "");
}

TEST(LetterCode, OneMachineSettingReplacesTheBuiltInPair)
{
    // The value must be absent when the test starts, or the first check fails.
    EXPECT_EQ(PackLetterKey(LoadLetterKey()), PackLetterKey(kLetterKeyDefault));
    tsl::RegKey key;
    ASSERT_EQ(key.Create(tsl::HKEY_LOCAL_MACHINE, kLetterKeyRegPath), tsl::ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword(kLetterKeyRegValue, 0x0321), tsl::ERROR_SUCCESS);
    const LetterKey configured = LoadLetterKey();
    // The value 0x0321 unpacks into the low byte as start and the next byte as increment.
    EXPECT_EQ(configured.start, 0x21);
    EXPECT_EQ(configured.increment, 0x03);
    EXPECT_EQ(EncodeLetters(80, "secret"), EncodeLetters(80, "secret", configured));
    // The value is removed again so that later tests find the built-in key.
    ASSERT_EQ(key.DeleteValue(kLetterKeyRegValue), tsl::ERROR_SUCCESS);
    EXPECT_EQ(PackLetterKey(LoadLetterKey()), PackLetterKey(kLetterKeyDefault));
}

} // namespace
