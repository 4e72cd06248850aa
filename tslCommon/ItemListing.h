// The reply lines of "LIST" made from an item list: one line per listed item with its type
// letter, file-system name and display name: the proxy's offline answer. The central-server
// simulator makes its lines with its own code, so that the two are held against each other.
#pragma once
#include "tslCommon/ItemsIO.h"

#include <functional>
#include <string>
#include <string_view>

namespace ZEL {

struct ListRequest {
    std::string language = "de";
    bool development = false; // "D": servers not in production
    bool deleted = false;     // "X": deleted items only
};

// The request from the "LIST" arguments after the path: a language of two letters (anything
// else means `defaultLanguage`) and flag letters (D, X; others are ignored).
ListRequest ParseListRequest(std::string_view language, std::string_view flags,
                             std::string_view defaultLanguage = "de");

// N nil, F fil, O obj, S srv, C any other class (containers).
char ItemTypeLetter(const std::string& cls);

// Walks the list in its order and calls `send` with each reply line ("200-T fsname name", the
// last one "200 T fsname name", without line end); each line goes out only once the next one is
// known. `onItem`, when given, sees every item walked. Returns the number of lines sent, 0 when
// nothing is listed (the caller answers 300 "nothing available"). A display name missing in
// every fallback language throws CTSLError after the lines sent so far.
size_t ListItemLines(CItemList& list, const ListRequest& request, const std::function<void(const std::string&)>& send,
                     const std::function<void(const CItemInfo&)>& onItem = {});

} // namespace ZEL
