// Sets the thread's UI language for a scope and puts the previous one back, also when an
// assertion leaves the test early.
#pragma once
#include "platform/locale.h"

namespace tsltest {

class ScopedUiLanguage {
public:
    explicit ScopedUiLanguage(tsl::LANGID lang) : saved_(tsl::GetThreadUILanguage()) { tsl::SetThreadUILanguage(lang); }
    ~ScopedUiLanguage() { tsl::SetThreadUILanguage(saved_); }
    ScopedUiLanguage(const ScopedUiLanguage&) = delete;
    ScopedUiLanguage& operator=(const ScopedUiLanguage&) = delete;

private:
    tsl::LANGID saved_;
};

} // namespace tsltest
