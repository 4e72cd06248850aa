/*
 * Reads and writes "tsl-items" lists. CItemList keeps CItemInfo entries in a map ordered by a key
 * of class rank and file-system name, with one shared read cursor. When checking is on and
 * streaming is chosen, reading first tries a streaming pass that feeds the signature as elements
 * go by. Otherwise, or when that pass fails, the whole tree is parsed. Both paths take back the
 * items they added when the signature fails. Writing follows map order, appends the signature and
 * keeps the list's encoding; Save backs the file up first.
 */
#include "tslCommon/ItemsIO.h"

#include "platform/winerror.h"
#include "tslCommon/WholeFile.h"
#include "tslCommon/InstIO.h"
#include "tslCommon/Paths.h"
#include "tslCommon/XmlSignature.h"

#include <cerrno>
#include <optional>
#include <vector>

namespace ZEL {

namespace {

// Classes other than obj and nil, including fil and srv, rank '1' and sort first, then objects,
// then nil entries.
char Rank(const std::string& cls)
{
    if (cls == "nil")
        return '3';
    if (cls == "obj")
        return '2';
    return '1';
}

// Language, else "en", else "de"; null when the set is empty or none of them is there.
const TextSetEntry* Choose(const TextSet& set, std::string_view lang)
{
    if (const TextSetEntry* e = set.Find(lang))
        return e;
    if (lang != "en")
        if (const TextSetEntry* e = set.Find("en"))
            return e;
    if (lang != "de")
        if (const TextSetEntry* e = set.Find("de"))
            return e;
    return nullptr;
}

const TextSetEntry* ChooseName(const TextSet& names, std::string_view lang)
{
    // An empty set gives null without an error, but a non-empty set lacking the language, "en" and
    // "de" throws. For example, names only in "fr" and a request for "de".
    if (names.Empty())
        return nullptr;
    if (const TextSetEntry* e = Choose(names, lang))
        return e;
    throw CTSLError(TSLERR_STRUCTURE, "missing name text in '%s'", lang);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CItemInfo

std::string CItemInfo::SortKey() const
{
    std::string key;
    key.reserve(fsname_.size() + 1);
    // Example: class "obj" with fsname "abc" gives "2abc". Two items of equal rank and fsname
    // share a key and count as duplicates, even across classes such as "fil" and "srv".
    key += Rank(class_);
    key += fsname_;
    return key;
}

bool CompareItems(const CItemInfo& a, const CItemInfo& b)
{
    // Compares the same key the map sorts by, so it agrees with the list's order.
    return a.SortKey() < b.SortKey();
}

const std::string* CItemInfo::GetName(std::string_view lang) const
{
    const TextSetEntry* e = ChooseName(names_, lang);
    return e ? &e->narrow : nullptr;
}

const std::wstring* CItemInfo::GetNameW(std::string_view lang) const
{
    const TextSetEntry* e = ChooseName(names_, lang);
    return e ? &e->wide : nullptr;
}

const std::string* CItemInfo::GetDescription(std::string_view lang) const
{
    // Descriptions are optional: a missing one gives null and never throws, unlike names.
    const TextSetEntry* e = Choose(descriptions_, lang);
    return e ? &e->narrow : nullptr;
}

const std::wstring* CItemInfo::GetDescriptionW(std::string_view lang) const
{
    const TextSetEntry* e = Choose(descriptions_, lang);
    return e ? &e->wide : nullptr;
}

// ---------------------------------------------------------------------------------------------
// CItemList

const CItemInfo* CItemList::First()
{
    cursor_ = items_.begin();
    return Next();
}

const CItemInfo* CItemList::Next()
{
    if (cursor_ == items_.end())
        return nullptr;
    // Post-increment leaves the cursor on the following item, which RemoveItem relies on when it
    // removes the current one.
    return &(cursor_++)->second;
}

const CItemInfo* CItemList::Insert(CItemInfo item)
{
    std::string key = item.SortKey();
    // Lists are read in their own order: a key after the last one goes to the end at once.
    if (!items_.empty() && items_.rbegin()->first < key)
        return &items_.emplace_hint(items_.end(), std::move(key), std::move(item))->second;
    // Returns null when the key is already present; the new item is then discarded and the stored
    // one is kept.
    auto [it, inserted] = items_.try_emplace(std::move(key), std::move(item));
    return inserted ? &it->second : nullptr;
}

bool CItemList::AddItem(CItemInfo item)
{
    return Insert(std::move(item)) != nullptr;
}

bool CItemList::Add(std::string fsname, std::string cls, std::string flags, bool production, bool development,
                    bool deleted, TextSet names, TextSet descriptions, std::string mode, std::string alt)
{
    CItemInfo item(std::move(fsname), std::move(cls));
    item.SetFlags(std::move(flags));
    item.SetProduction(production);
    item.SetDevelopment(development);
    item.SetDeleted(deleted);
    item.SetNames(std::move(names));
    item.SetDescriptions(std::move(descriptions));
    item.SetMode(std::move(mode));
    item.SetAlt(std::move(alt));
    return AddItem(std::move(item));
}

bool CItemList::UpdateItem(const CItemInfo& item)
{
    // Matches by fsname with a linear walk, not by key. Class and flags of the present item are
    // not updated, and an unknown item is added.
    for (auto& [key, present] : items_) {
        if (present.GetFsName() != item.GetFsName())
            continue;
        present.SetNames(item.GetNames());
        present.SetDescriptions(item.GetDescriptions());
        present.SetProduction(item.IsProduction());
        present.SetDevelopment(item.IsDevelopment());
        present.SetDeleted(item.IsDeleted());
        present.SetMode(item.GetMode());
        present.SetAlt(item.GetAlt());
        return true;
    }
    return AddItem(item);
}

bool CItemList::RemoveItem(const CItemInfo* item)
{
    if (!item)
        return false;
    auto it = items_.find(item->SortKey());
    // The pointer must be the very entry stored under its key; a different item with an equal key
    // is not removed.
    if (it == items_.end() || &it->second != item)
        return false;
    // A cursor on the removed entry is moved on first, so a walk in progress continues with the
    // next item instead of an erased iterator.
    if (cursor_ == it)
        ++cursor_;
    items_.erase(it);
    return true;
}

void CItemList::Load(const std::string& baseFolder, const std::string& name)
{
    CItemsIO io(baseFolder);
    io.Read(*this, name);
}

void CItemList::Save(const std::string& folder, const std::string& name)
{
    // The list goes to the very file that the backup is taken of; an empty folder means the
    // current one, never the root.
    const std::string base = folder.empty() ? std::string() : folder + "/";
    std::string path = base + name;
    NormalizeFolderPath(path);
    const std::string backup = path + ".bak";
    // A missing original (ENOENT) is accepted, since there is then nothing to back up; any other
    // error stops before anything is written. The errno is turned into a Windows error code for
    // the message.
    if (int err = tsl::ReplaceFileWithCopy(path, backup); err != 0 && err != ENOENT)
        throw CTSLError(TSLERR_STRUCTURE, "Can't backup file '%s' (error=%d)", backup,
                        static_cast<int>(tsl::WinErrorFromErrno(err)));
    CItemsIO io(base);
    io.Write(*this, name, uid_);
}

// ---------------------------------------------------------------------------------------------
// CItemsIO

void CItemsIO::Read(CItemList& list, std::string_view name)
{
    // Cleared first, so streamed_ tells only about this read.
    streamed_ = false;
    std::string path;
    const std::string bytes = ReadDocumentFile(name, path);
    ReadBytes(list, bytes, path);
}

void CItemsIO::ReadMemory(CItemList& list, std::string_view bytes, std::string_view name)
{
    ReadBytes(list, bytes, name);
}

// A good list is read as a stream: its whole tree would cost more to build and free than the
// reading itself. Any other list is parsed whole and read as before, which gives its error (or
// the items it keeps) exactly; such a list is parsed twice.
void CItemsIO::ReadBytes(CItemList& list, std::string_view bytes, std::string_view name)
{
    // Streaming is tried only when checking is on and streamed reading is chosen. A false result
    // falls back to the full parse; ReadStreamed has already removed what it added.
    streamed_ = check_ && reading_ == Reading::Streamed && ReadStreamed(list, bytes, name);
    if (streamed_)
        return;
    ReadRoot(list, ParseXmlMemory(bytes, name));
}

namespace {

// Reads one "item" element into the list and returns it there; throws what the item's texts or
// its key give.
const CItemInfo* ReadItem(CItemList& list, xmlNodePtr node)
{
    using X = CtslXmlExtensions;
    CItemInfo item(X::GetAttribute(node, "fsname"), X::GetAttribute(node, "class"));
    item.SetFlags(X::GetAttribute(node, "flags"));
    item.SetAlt(X::GetAttribute(node, "alt"));
    TextSet names, descriptions;
    for (xmlNodePtr child = X::NextElement(node->children); child; child = X::NextElement(child->next)) {
        if (X::IsElement(child, "name")) {
            // An empty name element is an error; an empty description is accepted.
            X::GetTextSetW(child, names);
            if (names.Empty())
                throw CTSLError(TSLERR_STRUCTURE, "GetTextSet: expected <text> missing");
        } else if (X::IsElement(child, "description")) {
            X::GetTextSetW(child, descriptions);
        } else if (X::IsElement(child, "production")) {
            item.SetProduction(true);
        } else if (X::IsElement(child, "development")) {
            item.SetDevelopment(true);
        } else if (X::IsElement(child, "deleted")) {
            item.SetDeleted(true);
        } else if (X::IsElement(child, "mode")) {
            item.SetMode(X::ReadContent(child));
        }
    }
    item.SetNames(std::move(names));
    item.SetDescriptions(std::move(descriptions));
    // Copied before the item is moved into Insert, so the duplicate message can still name it.
    std::string fsname = item.GetFsName();
    if (const CItemInfo* inserted = list.Insert(std::move(item)))
        return inserted;
    throw CTSLError(TSLERR_DUPLICATE_ITEM, "duplicate filesystem name: %s", fsname);
}

} // namespace

bool CItemsIO::ReadStreamed(CItemList& list, std::string_view bytes, std::string_view name)
{
    std::optional<CSignatureCheck> signature;
    std::vector<const CItemInfo*> added;
    std::string version, uid, encoding;
    // Returning false at the root or at a bad item makes the streamed attempt fail, which hands
    // the document to the full parse.
    const auto visit = [&](xmlNodePtr node, bool isRoot) {
        if (isRoot) {
            if (!IsElement(node, "tsl-items"))
                return false;
            signature.emplace(node);
            version = GetAttribute(node, "version");
            uid = GetAttribute(node, "uid");
            return true;
        }
        // Every child goes to the signature before the item test, so non-item children count
        // toward the signature as well.
        signature->Child(node);
        if (!IsElement(node, "item"))
            return true;
        try {
            added.push_back(ReadItem(list, node));
            return true;
        } catch (const CTSLError&) {
            return false;
        }
    };
    // Removing the added items lets the fallback parse start from the list as it was; without
    // this, it would report its own items as duplicates.
    const auto takeBack = [&] {
        for (const CItemInfo* item : added)
            list.RemoveItem(item);
    };
    bool read = false;
    try {
        // Success needs a finished stream, a root that engaged the signature check, and a
        // signature result of 0.
        read = StreamXmlMemory(bytes, name, visit, encoding) && signature && signature->Result() == 0;
    } catch (...) {
        takeBack();
        throw;
    }
    if (!read) {
        takeBack();
        return false;
    }
    // Only an exact "UTF-8" switches the list to UTF-8; any other encoding leaves a flag already
    // set on the list, while the output encoding follows the document.
    const bool utf8 = encoding == "UTF-8";
    if (utf8)
        list.SetUtf8(true);
    SetUtf8Output(utf8);
    list.SetVersion(std::move(version));
    list.SetUid(std::move(uid));
    return true;
}

void CItemsIO::ReadRoot(CItemList& list, xmlNodePtr root)
{
    if (!IsElement(root, "tsl-items"))
        throw CTSLError(TSLERR_WRONG_TYPE, "document of the wrong type");
    if (DeclaredEncoding() == "UTF-8") {
        list.SetUtf8(true);
        SetUtf8Output(true);
    } else {
        SetUtf8Output(false);
    }
    // Without checking, an item error propagates at once, and items read before it stay in the
    // list.
    if (!check_) {
        list.SetVersion(GetAttribute(root, "version"));
        list.SetUid(GetAttribute(root, "uid"));
        for (xmlNodePtr node = NextElement(root->children); node; node = NextElement(node->next))
            if (IsElement(node, "item"))
                ReadItem(list, node);
        return;
    }

    // One walk over the root's children feeds the signature and reads the items. The outcome
    // is the one of a check before the reading: a missing or failed signature leaves the list
    // as it was and wins over an error of the items, which waits for the end of the walk;
    // items read before such an error stay.
    CSignatureCheck signature(root);
    std::vector<const CItemInfo*> added;
    std::optional<CTSLError> itemError;
    // All children, text and comments included, reach the signature; items after the first bad one
    // are no longer read.
    for (xmlNodePtr node = root->children; node; node = node->next) {
        signature.Child(node);
        if (itemError || !IsElement(node, "item"))
            continue;
        try {
            added.push_back(ReadItem(list, node));
        } catch (const CTSLError& e) {
            itemError = e;
        }
    }
    // A signature failure removes this read's items and throws before version and uid are set.
    if (const int result = signature.Result(); result != 0) {
        for (const CItemInfo* item : added)
            list.RemoveItem(item);
        ThrowOnSignature(result);
    }
    list.SetVersion(GetAttribute(root, "version"));
    list.SetUid(GetAttribute(root, "uid"));
    // Item errors are raised only after version and uid are taken, keeping the items read before
    // the error.
    if (itemError)
        throw *itemError;
}

void CItemsIO::Write(const CItemList& list, std::string_view name, const std::string& uid)
{
    const std::string fileName(name);
    // The version is always written as "1.0". The uid is left out when empty or "-1".
    xmlNodePtr root = NewDocument("tsl-items", DocumentDepth(fileName));
    SetAttribute(root, "1.0", "version");
    if (!uid.empty() && uid != "-1")
        SetAttribute(root, uid, "uid");
    AddEmptyComment(root);
    list.ForEach([&](const CItemInfo& item) {
        xmlNodePtr node = xmlNewDocNode(doc_, ns_, reinterpret_cast<const xmlChar*>("item"), nullptr);
        xmlAddChild(root, node);
        SetAttribute(node, item.GetItemClass(), "class");
        SetAttribute(node, item.GetFsName(), "fsname");
        if (!item.GetFlags().empty())
            SetAttribute(node, item.GetFlags(), "flags");
        if (!item.GetAlt().empty())
            SetAttribute(node, item.GetAlt(), "alt");
        if (!item.GetNames().Empty())
            PutTextSetW(node, item.GetNames(), "name");
        else if (item.GetItemClass() != "nil")
            throw CTSLError(TSLERR_MISSING_NAME, "missing name");
        PutTextSetIfAnyW(node, item.GetDescriptions(), "description");
        // Flags become empty elements, in the order production, development, deleted.
        for (auto [set, element] :
             {std::pair{item.IsProduction(), "production"}, std::pair{item.IsDevelopment(), "development"},
              std::pair{item.IsDeleted(), "deleted"}})
            if (set)
                xmlAddChild(node, xmlNewDocNode(doc_, ns_, reinterpret_cast<const xmlChar*>(element), nullptr));
        if (!item.GetMode().empty())
            AddTextChild(node, item.GetMode(), "mode");
    });
    AddEmptyComment(root);
    CXmlSignature signature;
    AddTextChild(root, signature.Compute(root), tslsig::kSignatureElement.data());
    AddEmptyComment(root);

    // The output encoding follows the list's UTF-8 flag, as set when it was read.
    SetUtf8Output(list.IsUtf8());
    SaveDocument(base_ + fileName);
}

} // namespace ZEL
