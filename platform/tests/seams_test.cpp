// The platform's seams: each setter gives back the value it replaced (the empty value for the
// system's own), so that a guard can put the first one back.
#include "platform/diskspace.h"
#include "platform/eventlog.h"
#include "platform/registry.h"
#include "testing/seam.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace {
using namespace tsl;
using namespace std::chrono_literals;

// German and English are two distinct language sources. The walk tells them apart only by address,
// so their values are never read here.
LANGID German()
{
    return 1031;
}
LANGID English()
{
    return 2057;
}

// Only the addresses of the two FixedDisk objects matter: the walk compares the pointers each
// setter returns and never calls Query.
struct FixedDisk final : DiskSpaceProvider {
    VolumeInfo Query(const std::filesystem::path&) override { return {0, false, 1}; }
};

TEST(PlatformSeams, EachSetterGivesBackTheValueItReplaced)
{
    FixedDisk first, second;
    // Each case pairs a seam with the answers it must give. The first set reports the starting
    // value, and each later set reports the value set just before it.
    struct Case {
        const char* seam;
        // Sets the first value, then the second, then the empty one; each call's answer as text.
        std::function<std::string()> walk;
        std::string answers;
    };
    const Case cases[] = {
        {"disk space provider",
         [&] {
             auto name = [&](DiskSpaceProvider* p) {
                 return std::string(!p ? "none" : p == &first ? "first" : "second");
             };
             // The guard is built before the first set, so whatever the walk leaves in place is
             // undone when the lambda returns, and later cases and tests see the starting
             // provider.
             tsltest::SeamGuard<DiskSpaceProvider*> held(SetDiskSpaceProvider);
             std::string out = name(SetDiskSpaceProvider(&first));
             out += " " + name(SetDiskSpaceProvider(&second));
             return out + " " + name(SetDiskSpaceProvider(nullptr));
         },
         "none first second"},
        {"event log language source",
         [] {
             auto name = [](EventLanguageSource s) {
                 return std::string(!s ? "thread" : s == &German ? "german" : "english");
             };
             tsltest::SeamGuard<EventLanguageSource> held(SetEventLogLanguageSource);
             std::string out = name(SetEventLogLanguageSource(&German));
             out += " " + name(SetEventLogLanguageSource(&English));
             return out + " " + name(SetEventLogLanguageSource(nullptr));
         },
         "thread german english"},
        {"event log lock wait",
         [] {
             // A timeout has no empty value. The guard is given 10000, which the first set reports
             // replacing, and the last set writes 10000 back.
             tsltest::SeamGuard held(SetEventLogLockTimeout, 10000u);
             std::string out = std::to_string(SetEventLogLockTimeout(20));
             out += " " + std::to_string(SetEventLogLockTimeout(30));
             return out + " " + std::to_string(SetEventLogLockTimeout(10000));
         },
         "10000 20 30"},
        {"registry busy wait",
         [] {
             tsltest::SeamGuard held(SetRegistryBusyTimeout, 5000ms);
             std::string out = std::to_string(SetRegistryBusyTimeout(50ms).count());
             out += " " + std::to_string(SetRegistryBusyTimeout(60ms).count());
             return out + " " + std::to_string(SetRegistryBusyTimeout(5000ms).count());
         },
         "5000 50 60"},
        {"registry write observer",
         [] {
             std::string seen;
             tsltest::SeamGuard<RegistryWriteObserver> held(SetRegistryWriteObserver);
             // Trace: the first set replaces nothing, giving "none". The second returns the
             // observer that appends 1, and calling it appends 1. Clearing returns the one that
             // appends 2, so seen ends as "12".
             std::string out = SetRegistryWriteObserver([&](std::string_view) { seen += "1"; }) ? "set" : "none";
             RegistryWriteObserver replaced = SetRegistryWriteObserver([&](std::string_view) { seen += "2"; });
             if (replaced)
                 replaced("v");
             replaced = SetRegistryWriteObserver(nullptr);
             if (replaced)
                 replaced("v");
             return out + " " + seen;
         },
         "none 12"},
    };
    // Streaming the seam name makes a failing case say which setter broke.
    for (const Case& c : cases)
        EXPECT_EQ(c.walk(), c.answers) << c.seam;
}

} // namespace
