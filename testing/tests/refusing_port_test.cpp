/*
 * Checks the port helpers: each port ListenablePort hands out lies from 10000 up to below the
 * kernel's ephemeral range and takes a listener, and a RefusingPort's port turns a connect away.
 */
#include "testing/ports/refusing_port.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(ListenablePort, ListensAndLiesBelowTheEphemeralRange)
{
    int ephemeralLow = 0;
    // Only the range's lower bound is read; an unreadable file leaves 0, and the assertion stops
    // the test.
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    ASSERT_GT(ephemeralLow, 10000) << "this machine leaves no room below its ephemeral ports";
    for (int i = 0; i < 20; ++i) {
        const std::uint16_t port = tsltest::ListenablePort();
        EXPECT_GE(port, 10000);
        EXPECT_LT(port, ephemeralLow);
        tsl::net::Socket listener;
        EXPECT_EQ(tsl::net::Listen("127.0.0.1", port, 1, listener), 0u) << port;
    }
}

TEST(RefusingPort, RefusesEveryConnect)
{
    tsltest::RefusingPort refusing;
    tsl::net::Socket client;
    EXPECT_NE(tsl::net::Connect("127.0.0.1", refusing.port(), 2000, client), 0u);
}

} // namespace
