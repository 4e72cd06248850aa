// Sets the thread's UI language for a scope and puts the previous one back, also when an
// assertion leaves the test early. Made without a language it only puts the previous one
// back: for a program under test that chooses its language itself.
#pragma once
#include "platform/locale.h"

namespace tsltest {

class ScopedUiLanguage {
public:
    ScopedUiLanguage() : saved_(tsl::GetThreadUILanguage()) {}
    explicit ScopedUiLanguage(tsl::LANGID lang) : saved_(tsl::GetThreadUILanguage()) { tsl::SetThreadUILanguage(lang); }
    ~ScopedUiLanguage() { tsl::SetThreadUILanguage(saved_); }
    ScopedUiLanguage(const ScopedUiLanguage&) = delete;
    ScopedUiLanguage& operator=(const ScopedUiLanguage&) = delete;

private:
    tsl::LANGID saved_;
};

} // namespace tsltest
