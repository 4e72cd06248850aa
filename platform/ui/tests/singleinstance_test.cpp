// One running copy per program: later starts find the first and ask it to come forward.
#include "platform/ui/framework/singleinstance.h"

#include "testing/temp_root.h"
#include "testing/wait.h"

#include <QCoreApplication>

#include <memory>

#include <gtest/gtest.h>

using tsl::ui::SingleInstance;

namespace {

TEST(SingleInstance, LaterStartReachesTheFirstAndEverythingGoesWithIt)
{
    tsltest::TempRoot root;
    auto first = std::make_unique<SingleInstance>("tslProbe");
    ASSERT_TRUE(first->IsFirst());
    EXPECT_FALSE(first->ActivateFirst()); // never asks itself
    int seen = 0;
    first->OnActivate([&] { ++seen; });

    SingleInstance later("tslProbe");
    EXPECT_FALSE(later.IsFirst());
    ASSERT_TRUE(later.ActivateFirst());
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return first->ActivationCount() == 1;
    }));
    EXPECT_EQ(seen, 1);

    // Once the first is gone its rendezvous is closed and its lock free for the next start.
    first.reset();
    EXPECT_FALSE(later.ActivateFirst());
    SingleInstance next("tslProbe");
    EXPECT_TRUE(next.IsFirst());
}

TEST(SingleInstance, OtherProgramsAndMachineRootsDoNotMeet)
{
    tsltest::TempRoot root;
    SingleInstance first("tslProbe");
    SingleInstance other("tslOther");
    EXPECT_TRUE(first.IsFirst());
    EXPECT_TRUE(other.IsFirst());
    {
        tsltest::TempRoot elsewhere;
        SingleInstance sameNameElsewhere("tslProbe");
        EXPECT_TRUE(sameNameElsewhere.IsFirst());
    }
}

} // namespace
