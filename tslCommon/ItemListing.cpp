/*
 * Builds the reply to "LIST". It parses the language and flag letters, maps item classes to type
 * letters, and sends one line per listed item. Each line is held back until the next is known, so
 * the final line can be marked.
 */
#include "tslCommon/ItemListing.h"

namespace ZEL {

ListRequest ParseListRequest(std::string_view language, std::string_view flags, std::string_view defaultLanguage)
{
    ListRequest r;
    r.language = std::string(language.size() == 2 ? language : defaultLanguage);
    r.development = flags.find('D') != std::string_view::npos;
    r.deleted = flags.find('X') != std::string_view::npos;
    return r;
}

char ItemTypeLetter(const std::string& cls)
{
    if (cls == "nil")
        return 'N';
    if (cls == "fil")
        return 'F';
    if (cls == "obj")
        return 'O';
    if (cls == "srv")
        return 'S';
    return 'C';
}

size_t ListItemLines(CItemList& list, const ListRequest& request, const std::function<void(const std::string&)>& send,
                     const std::function<void(const CItemInfo&)>& onItem)
{
    std::string waiting;
    size_t sent = 0;
    for (const CItemInfo* item = list.First(); item; item = list.Next()) {
        if (onItem)
            onItem(*item);
        const char letter = ItemTypeLetter(item->GetItemClass());
        // File and nil entries are never listed. The deleted state must equal the request. Servers
        // are shown when their production state differs from the development flag: without D only
        // production servers, with D only the others.
        if (letter == 'F' || letter == 'N')
            continue;
        if (item->IsDeleted() != request.deleted)
            continue;
        if (letter == 'S' && item->IsProduction() == request.development)
            continue;
        if (!waiting.empty()) {
            send(waiting);
            ++sent;
        }
        const std::string* name = item->GetName(request.language);
        waiting = "200-";
        waiting += letter;
        waiting += ' ';
        waiting += item->GetFsName();
        waiting += ' ';
        if (name)
            waiting += *name;
    }
    if (waiting.empty())
        return sent;
    // Index 3 is the '-' after "200", so "200-O a b" becomes "200 O a b" for the final line.
    waiting[3] = ' ';
    send(waiting);
    return sent + 1;
}

} // namespace ZEL
