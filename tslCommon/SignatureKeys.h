// The keys of the document signature, in one place: the suite's writers and its checker take
// them from here (the simulators keep their own copy of the defaults and read the same setting).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tslsig {

// The element that carries the signature text as the last child of a document's root.
inline constexpr std::string_view kSignatureElement = "signature";

// Digest text: the high half-byte of each digest byte selects a character of the first
// alphabet, the low half-byte one of the second.
inline constexpr std::string_view kDefaultHighAlphabet = "k3x9m1q7c5v0b8n2";
inline constexpr std::string_view kDefaultLowAlphabet = "h6t0y4p9j2w8r1z5";

// Where the override is read from once a settings reader is installed: the value holds the
// two alphabets one after the other (32 characters).
inline constexpr std::string_view kOverrideKey = "SOFTWARE\\Zelvant Datentechnik\\tessaline";
inline constexpr std::string_view kOverrideValue = "DocumentDigestAlphabets";

struct Alphabets {
    std::string high;
    std::string low;
};

// Returns the text of the override value, or nothing when it is not set.
using SettingReader = std::function<std::optional<std::string>()>;

// Installs (or, with an empty function, removes) the reader of the override setting; returns
// the one it replaced.
SettingReader SetSettingReader(SettingReader reader);

// A reader of the override value in HKEY_LOCAL_MACHINE (kOverrideKey, kOverrideValue, REG_SZ),
// read once when it is made; programs install it at start-up:
// SetSettingReader(RegistrySettingReader()).
SettingReader RegistrySettingReader();

// The alphabets in force: the override when a reader is installed and the value it returns is
// valid (32 characters, 16 distinct ones in each half), else the defaults.
Alphabets CurrentAlphabets();

// Checks an override text; false when it cannot serve as two alphabets.
bool ParseAlphabets(std::string_view text, Alphabets& out);

} // namespace tslsig
