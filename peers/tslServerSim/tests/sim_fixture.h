// A served tree in a temporary folder and a simulator on loopback with short waits.
#pragma once
#include "peers/tslServerSim/ServerSim.h"
#include "peers/tslServerSim/SimTree.h"
#include "testing/temp_root.h"
#include "tslCommon/tslAccess/CtslAccess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace simtest {

namespace fs = std::filesystem;

inline void SetTime(const fs::path& file, time_t seconds, long nanoseconds)
{
    // Both entries get the same time, so access and modification times match. AT_SYMLINK_NOFOLLOW
    // stamps a symlink itself rather than its target. The ASSERT ends only this helper, not the
    // calling test.
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The file time of a Unix time, 100 ns units since 1601.
inline std::uint64_t FileTime(time_t seconds, long nanoseconds)
{
    // 11644473600 is the number of seconds from 1601 to 1970. Nanoseconds below 100 are dropped:
    // seconds 0 with 150 ns gives 116444736000000000 + 1.
    return (static_cast<std::uint64_t>(seconds) + 11644473600ull) * 10000000ull +
           static_cast<std::uint64_t>(nanoseconds) / 100;
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = tree.path();
        Put("ROT/r1.xml", "<tsl-inst>production</tsl-inst>");
        Put("ROT/$$DEV/r1.xml", "<tsl-inst>development</tsl-inst>");
        Put("ROT/$$DEL/gone.xml", "deleted");
        Put("$$list.txt", "C ROT Router\nO PRX Proxies\nS:D SRV2 Server in test\nS SRV1 Server\nF file.txt x\n");
        Put("ROT/$$list.txt", "O:X old Deleted router\n");
        // The nanosecond parts are not whole 100 ns steps' worth of zeros, so tests can check that
        // FileTime's rounding reaches the wire.
        SetTime(root / "ROT/r1.xml", 1700000000, 123456700);
        SetTime(root / "ROT/$$DEV/r1.xml", 1700000100, 999999900);
        options.root = root;
        // Short idle limit with long waits elsewhere, so idle tests end fast while normal
        // exchanges never time out.
        options.commandIdleMs = 100;
        options.commandWaitMs = 3000;
        options.holdMs = 3000;
        client.firstWaitMs = 3000;
        client.bodyWaitMs = 3000;
        client.connectWaitMs = 3000;
    }

    void Put(const std::string& relative, const std::string& contents)
    {
        fs::create_directories((root / relative).parent_path());
        tsltest::WriteFile(root / relative, contents);
    }

    // Starts the simulator with the current options.
    tslsim::CServerSim& Start()
    {
        // Replaces any earlier simulator. A nonzero Start result is reported, but the reference is
        // still returned.
        sim = std::make_unique<tslsim::CServerSim>(options);
        EXPECT_EQ(sim->Start(), 0u);
        return *sim;
    }

    // Needs Start first, because sim is dereferenced for the port. The variant overrides a copy,
    // so the fixture's client options stay unchanged.
    ZEL::CtslAccess Client(ZEL::AccessVariant variant = ZEL::AccessVariant::Common)
    {
        ZEL::AccessOptions o = client;
        o.variant = variant;
        return ZEL::CtslAccess("127.0.0.1", sim->Port(), o);
    }

    // Declared first, so it is destroyed after sim when the test ends; root is only set in SetUp.
    tsltest::TempDir tree{"simtree"};
    fs::path root;
    tslsim::SimOptions options;
    ZEL::AccessOptions client;
    std::unique_ptr<tslsim::CServerSim> sim;
};

} // namespace simtest
