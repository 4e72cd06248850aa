/*
 * Checks that POSIX errno values and getaddrinfo codes turn into fixed Windows-style numbers, that
 * WinErrorMessage gives a known number's system text and an unknown number the empty text, and
 * that ErrnoText and ErrorCodeText write a number followed by its text in parentheses.
 */
#include "platform/winerror.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <netdb.h>

using namespace tsl;

TEST(WinError, Mapping)
{
    EXPECT_EQ(WinErrorFromErrno(ENOENT), 2u);
    EXPECT_EQ(WinErrorFromErrno(ENOTDIR), 3u);
    EXPECT_EQ(WinErrorFromErrno(EACCES), 5u);
    EXPECT_EQ(WinErrorFromErrno(EEXIST), 183u);
    EXPECT_EQ(WsaErrorFromErrno(ECONNRESET), 10054u);
    EXPECT_EQ(WsaErrorFromErrno(ETIMEDOUT), 10060u);
    EXPECT_EQ(WsaErrorFromErrno(ECONNREFUSED), 10061u);
    // glibc's negative getaddrinfo codes are mapped, never passed on
    EXPECT_EQ(WsaErrorFromGai(EAI_NONAME), 11001u);
    EXPECT_EQ(WsaErrorFromGai(EAI_AGAIN), 11002u);
    EXPECT_EQ(WinErrorMessage(2), "The system cannot find the file specified.");
    // A number with no known message gives the empty text rather than a generic one.
    EXPECT_EQ(WinErrorMessage(999999), "");
}

TEST(WinError, NumbersOfOurOwnMessagesCarryTheSystemText)
{
    // ErrnoText puts "errno=" before the number, and the system's text follows in parentheses.
    EXPECT_EQ(tsl::ErrnoText(EACCES), "errno=13 (Permission denied)");
    EXPECT_EQ(tsl::ErrnoText(ENOSPC), "errno=28 (No space left on device)");
    EXPECT_EQ(tsl::ErrnoText(100000), "errno=100000"); // no text: the number alone
    EXPECT_EQ(tsl::ErrorCodeText(tsl::ERROR_PATH_NOT_FOUND), "3 (The system cannot find the path specified)");
    EXPECT_EQ(tsl::ErrorCodeText(tsl::WSAECONNREFUSED),
              "10061 (No connection could be made because the target machine actively refused it)");
    // ErrorCodeText has no prefix, so an unknown code comes back as the bare number.
    EXPECT_EQ(tsl::ErrorCodeText(4242), "4242");
}
