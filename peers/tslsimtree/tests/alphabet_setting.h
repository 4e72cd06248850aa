// The machine setting that overrides the signature alphabets, for the program tests.
#pragma once
#include "platform/registry.h"
#include "tslCommon/SignatureKeys.h"

#include <gtest/gtest.h>

namespace simtest {

// Two alphabets other than the defaults.
inline constexpr const char* kOtherAlphabets = "0123456789abcdefghijklmnopqrstuv";

inline void SetAlphabetSetting(const char* value)
{
    tsl::RegKey key;
    ASSERT_EQ(key.Create(tsl::HKEY_LOCAL_MACHINE, tslsig::kOverrideKey), 0);
    ASSERT_EQ(key.SetString(tslsig::kOverrideValue, value), 0);
}

} // namespace simtest
