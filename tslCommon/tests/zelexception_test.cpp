/*
 * Checks that a narrow printf-style format taking a wide string argument gives code 0, a wide Text
 * with that argument widened, and a UTF-8 what().
 */
#include "tslCommon/ZELException.h"

#include <gtest/gtest.h>

TEST(ZELException, NarrowFormatIsWidenedWithCodeZero)
{
    try {
        throw ZEL::ZELException("unable to open logfile '%s' with mode '%s', errno=%d", L"/x/\u00e4.log", "a+t", 13);
    } catch (const ZEL::ZELException& e) {
        EXPECT_EQ(e.Code(), 0);
        EXPECT_EQ(e.Text(), L"unable to open logfile '/x/\u00e4.log' with mode 'a+t', errno=13");
        EXPECT_STREQ(e.what(), "unable to open logfile '/x/\xc3\xa4.log' with mode 'a+t', errno=13");
    }
}

TEST(ZELException, WideFormat)
{
    // A wide format with no arguments is kept as the text unchanged.
    ZEL::ZELException e(L"CSemaphore: Invalid Handle");
    EXPECT_EQ(e.Text(), L"CSemaphore: Invalid Handle");
}
