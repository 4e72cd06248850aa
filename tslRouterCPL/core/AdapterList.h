// The machine's network adapters as the base settings page offers them: one entry per IPv4
// address of every adapter with a 6-byte hardware address, "MAC / address", and how a stored
// "Interface" value finds its entry.
#pragma once
#include "platform/winerror.h"

#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;

namespace cpl {

using tsl::DWORD;

struct CAdapterName {
    std::string text; // "00-1A-2B-3C-4D-5E / 192.168.1.20"
};

// "%02X-%02X-%02X-%02X-%02X-%02X" of a 6-byte address; "" for any other length.
std::string MacText(const unsigned char* bytes, std::size_t length);

// Appends the machine's entries (getifaddrs): 0, 1 when memory ran out, or the error of
// writing an address as text (then nothing is appended). Another failure of the system call
// gives 0 and no entries.
DWORD BuildAdapterList(std::vector<CAdapterName>& list);
// The same over a given interface list (adapters in the order their names first appear).
DWORD BuildAdapterListFrom(const ifaddrs* list, std::vector<CAdapterName>& out);

// Which entry shows a stored "Interface": an exact match ignoring case first, then the first
// entry, counting from the first one, that begins with it (ignoring case); an empty stored
// text selects the first entry. A stored text that matches none
// (such as "*"), or any stored text when the list is empty, is shown as an extra entry at
// the end and selected, so that it is written back unchanged.
struct InterfaceChoice {
    int selected = -1;  // index into the entries (the extra entry is at entries.size())
    bool extra = false; // append the stored text as an entry
};
InterfaceChoice MatchInterface(const std::vector<std::string>& entries, std::string_view stored);

} // namespace cpl
