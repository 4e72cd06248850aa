// The scoped environment helpers: what they set holds for their life, and what was there
// before comes back, also a variable that was not there.
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Returns the variable as an optional, so an unset variable (nullopt) and one set to "" compare
// apart.
std::optional<std::string> Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(ScopedEnv, SetsAndRemovesForItsLifeAndPutsBackWhatWasThere)
{
    constexpr const char* kName = "TSL_SCOPED_ENV_TEST";
    unsetenv(kName);
    // The cases cover unset to set, one value to another, set to unset, unset staying unset, an
    // unchanged value, and a value made empty, which must still read as set.
    struct Case {
        const char* before; // nullptr: not set
        const char* during;
    } cases[] = {{nullptr, "a"}, {"old", "new"}, {"old", nullptr}, {nullptr, nullptr}, {"same", "same"}, {"x", ""}};
    for (const Case& c : cases) {
        const std::string label =
            std::string(c.before ? c.before : "(none)") + " -> " + (c.during ? c.during : "(none)");
        if (c.before)
            setenv(kName, c.before, 1);
        {
            tsltest::ScopedEnv env(kName, c.during);
            EXPECT_EQ(Env(kName), c.during ? std::optional<std::string>(c.during) : std::nullopt) << label;
            {
                // A nested guard must put back the outer guard's value, not the state from before
                // both guards.
                tsltest::ScopedEnv inner(kName, "inner");
                EXPECT_EQ(Env(kName), "inner") << label;
            }
            EXPECT_EQ(Env(kName), c.during ? std::optional<std::string>(c.during) : std::nullopt) << label;
        }
        EXPECT_EQ(Env(kName), c.before ? std::optional<std::string>(c.before) : std::nullopt) << label;
        // Every case starts from an unset variable, whatever the case before left.
        unsetenv(kName);
    }
}

TEST(ScopedTimeZone, LocalTimeFollowsTheZoneAndTheOldZoneComesBack)
{
    tsltest::ScopedEnv outer("TZ", "UTC0");
    // The checks inside the zone scope call no tzset, so they pass only if the guard itself makes
    // each new zone take effect.
    tzset();
    const std::time_t t = 86400 * 365; // 1971-01-01 00:00:00 UTC
    auto hour = [&] {
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm.tm_hour;
    };
    ASSERT_EQ(hour(), 0);
    {
        tsltest::ScopedTimeZone zone("XST-5");
        // In POSIX notation XST-5 is five hours east of UTC, so 00:00 UTC reads as hour 5.
        EXPECT_EQ(hour(), 5);
        zone.Set("YST+3");
        // YST+3 is three hours west: 00:00 UTC reads as 21:00 on the day before.
        EXPECT_EQ(hour(), 21);
    }
    // The zone guard puts back the outer guard's TZ, and local time follows it back to hour 0.
    EXPECT_EQ(Env("TZ"), "UTC0");
    EXPECT_EQ(hour(), 0);
}

TEST(TempRoot, PointsTslRootAtItsFolderAndPutsBackThePrevious)
{
    // A known previous value, so that what comes back can be checked against it.
    tsltest::ScopedEnv outer("TSL_ROOT", "/previous/root");
    {
        tsltest::TempRoot root;
        EXPECT_EQ(Env("TSL_ROOT"), root.path().string());
        EXPECT_TRUE(std::filesystem::is_directory(root.path()));
    }
    EXPECT_EQ(Env("TSL_ROOT"), "/previous/root");
}

} // namespace
