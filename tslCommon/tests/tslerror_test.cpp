#include "tslCommon/TSLError.h"

#include <gtest/gtest.h>

using namespace ZEL;

TEST(CTSLError, Constructors)
{
    EXPECT_EQ(CTSLError(11).Text(), "no exception text");
    EXPECT_EQ(CTSLError(11).Code(), 11);

    CTSLError formatted(101, "duplicate filesystem name: %s", "a.xml");
    EXPECT_EQ(formatted.Code(), 101);
    EXPECT_EQ(formatted.Text(), "duplicate filesystem name: a.xml");

    CTSLError codeZero("lang already defined %s", "de");
    EXPECT_EQ(codeZero.Code(), 0);
    EXPECT_EQ(codeZero.Text(), "lang already defined de");

    const std::string details(300, 'm');
    auto withDetails = CTSLError::WithDetails(7, details, "ParseXmlFile: xml syntax error");
    EXPECT_EQ(withDetails.Code(), 7);
    EXPECT_EQ(withDetails.Text(), "ParseXmlFile: xml syntax error\n\n" + details); // details are not cut

    CTSLError copy = formatted;
    EXPECT_EQ(copy.Text(), formatted.Text());
}

TEST(CTSLError, CutsAt127BytesOnACharacterBoundary)
{
    EXPECT_EQ(CTSLError(0, "%s", std::string(200, 'x')).Text(), std::string(127, 'x'));
    EXPECT_EQ(CTSLError(0, "%s", std::string(127, 'x')).Text().size(), 127u);

    // A two-byte character at bytes 126 and 127 would be split: it goes whole.
    const std::string umlauts = std::string(126, 'x') + "\xc3\xa4" + "yyy";
    EXPECT_EQ(CTSLError(0, "%s", umlauts).Text(), std::string(126, 'x'));
    // A three-byte character ending exactly at byte 127 stays.
    const std::string euro = std::string(124, 'x') + "\xe2\x82\xac" + "yyy";
    EXPECT_EQ(CTSLError(0, "%s", euro).Text(), std::string(124, 'x') + "\xe2\x82\xac");
    // Latin-1 bytes (no UTF-8) are cut at 127 exactly.
    const std::string latin1 = std::string(126, 'x') + "\xe4\xe4\xe4";
    EXPECT_EQ(CTSLError(0, "%s", latin1).Text(), std::string(126, 'x') + "\xe4");
}
