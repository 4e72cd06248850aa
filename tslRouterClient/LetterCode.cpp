/*
 * Takes the letter key pair for this machine from the registry and passes it to the access
 * protocol's letter encoding and decoding.
 */
#include "tslRouterClient/LetterCode.h"

#include "platform/registry.h"
#include "tslCommon/tslAccess/tslProtocol.h"

namespace router {

LetterKey LoadLetterKey()
{
    tsl::RegKey key;
    if (key.Open(tsl::HKEY_LOCAL_MACHINE, kLetterKeyRegPath, tsl::KEY_READ) != tsl::ERROR_SUCCESS)
        return kLetterKeyDefault;
    // The fallback handed to DwordOr is the packed built-in pair, and unpacking keeps only the low
    // two bytes.
    return UnpackLetterKey(key.DwordOr(kLetterKeyRegValue, PackLetterKey(kLetterKeyDefault)));
}

std::string EncodeLetters(std::size_t bufferSize, std::string_view text, LetterKey key)
{
    // The central server's keyed letter encoding with this fixed pair.
    return tslAccess::EncodeLetters(text, key.start, key.increment, bufferSize);
}

std::string DecodeLetters(std::size_t maxChars, std::string_view letters, LetterKey key)
{
    // Letters that do not decode give an empty text.
    std::string text = tslAccess::DecodeLetters(letters, key.start, key.increment).value_or(std::string());
    if (text.size() > maxChars)
        text.resize(maxChars);
    return text;
}

} // namespace router
