// The UI language guard: the language it sets holds for its life, and the one before comes
// back also when an assertion leaves early or a program chose another meanwhile.
#include "testing/ui_language.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using tsl::GetThreadUILanguage;
using tsl::SetThreadUILanguage;

void GermanThenAFailedAssertion()
{
    tsltest::ScopedUiLanguage german(1031);
    ASSERT_EQ(GetThreadUILanguage(), 2057) << "leaves here";
}

// What a program under test does as it starts: it chooses its own language.
void ProgramChoosesGerman()
{
    tsltest::ScopedUiLanguage keep;
    SetThreadUILanguage(1031);
    ASSERT_EQ(GetThreadUILanguage(), 2057) << "leaves here";
}

TEST(ScopedUiLanguage, PutsThePreviousLanguageBackAlsoWhenAnAssertionLeavesEarly)
{
    tsltest::ScopedUiLanguage british(2057);
    {
        tsltest::ScopedUiLanguage german(1031);
        EXPECT_EQ(GetThreadUILanguage(), 1031);
        {
            tsltest::ScopedUiLanguage american(1033);
            EXPECT_EQ(GetThreadUILanguage(), 1033);
        }
        EXPECT_EQ(GetThreadUILanguage(), 1031);
    }
    EXPECT_EQ(GetThreadUILanguage(), 2057);
    EXPECT_FATAL_FAILURE(GermanThenAFailedAssertion(), "leaves here");
    EXPECT_EQ(GetThreadUILanguage(), 2057);
    EXPECT_FATAL_FAILURE(ProgramChoosesGerman(), "leaves here");
    EXPECT_EQ(GetThreadUILanguage(), 2057);
}

} // namespace
