/*
 * Reads the audit-trail key overrides from the registry; each field keeps its default when the key
 * cannot be opened or its value is missing or invalid.
 */
#include "tslCommon/AuditTrailKeys.h"

#include "platform/registry.h"

namespace tslaudit {

TrailKeys CurrentTrailKeys()
{
    TrailKeys keys;
    tsl::RegKey key;
    if (key.Open(tsl::HKEY_LOCAL_MACHINE, kTrailKeysKey, tsl::KEY_READ) != 0)
        return keys;
    tsl::DWORD mask = 0;
    // Only 1..255 is taken; 0 or 0x1A5 keeps the default mask.
    if (key.GetDword(kTrailMaskValue, mask) == 0 && (mask & 0xFFu) != 0 && mask <= 0xFFu)
        keys.mask = static_cast<std::uint8_t>(mask);
    std::string marker;
    if (key.GetString(kTrailMarkerValue, marker) == 0 && marker.size() == kTrailMarkerLength)
        keys.marker = marker;
    return keys;
}

} // namespace tslaudit
