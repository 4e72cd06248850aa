// Every test program of the router client runs on a throw-away machine root, so that the
// registry it reads (the letter key) is never the user's own.
#pragma once
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <memory>

namespace tsltest {

class RouterTestRoot final : public ::testing::Environment {
public:
    void SetUp() override { root_ = std::make_unique<tsltest::TempRoot>(); }
    void TearDown() override { root_.reset(); }

private:
    std::unique_ptr<tsltest::TempRoot> root_;
};

inline ::testing::Environment* const gRouterTestRoot = ::testing::AddGlobalTestEnvironment(new RouterTestRoot);

} // namespace tsltest
