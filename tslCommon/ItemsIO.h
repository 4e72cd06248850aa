// Item lists ("tsl-items"): the content of one container of the central server, one item per
// file-system name and class, with display names by language, sealed by the document signature.
#pragma once
#include "tslCommon/TextSet.h"
#include "tslCommon/XmlBase.h"

#include <map>
#include <string>

namespace ZEL {

class CItemInfo {
public:
    CItemInfo() = default;
    CItemInfo(std::string fsname, std::string cls) : fsname_(std::move(fsname)), class_(std::move(cls)) {}

    const std::string& GetFsName() const { return fsname_; }
    const std::string& GetItemClass() const { return class_; }
    const std::string& GetFlags() const { return flags_; }
    const std::string& GetMode() const { return mode_; }
    const std::string& GetAlt() const { return alt_; }
    bool IsProduction() const { return production_; }
    bool IsDevelopment() const { return development_; }
    bool IsDeleted() const { return deleted_; }

    void SetFlags(std::string v) { flags_ = std::move(v); }
    void SetMode(std::string v) { mode_ = std::move(v); }
    void SetAlt(std::string v) { alt_ = std::move(v); }
    void SetProduction(bool v) { production_ = v; }
    void SetDevelopment(bool v) { development_ = v; }
    void SetDeleted(bool v) { deleted_ = v; }

    const TextSet& GetNames() const { return names_; }
    const TextSet& GetDescriptions() const { return descriptions_; }
    void SetNames(TextSet names) { names_ = std::move(names); }
    void SetDescriptions(TextSet descriptions) { descriptions_ = std::move(descriptions); }
    // Add a language or replace its text; narrow texts are code page 1250.
    void SetName(std::string_view lang, std::string_view cp1250) { names_.Set(lang, cp1250); }
    void SetNameW(std::string_view lang, std::wstring_view text) { names_.SetW(lang, text); }
    void SetDescription(std::string_view lang, std::string_view cp1250) { descriptions_.Set(lang, cp1250); }
    void SetDescriptionW(std::string_view lang, std::wstring_view text) { descriptions_.SetW(lang, text); }

    // The name in the language, else "en", else "de" (code page 1250); null when the item has
    // no names; throws CTSLError code 0 when none of the three is there.
    const std::string* GetName(std::string_view lang) const;
    const std::wstring* GetNameW(std::string_view lang) const;
    // The same fallbacks; null instead of an error.
    const std::string* GetDescription(std::string_view lang) const;
    const std::wstring* GetDescriptionW(std::string_view lang) const;

    // The list's key: rank ("3" nil, "2" obj, "1" any other class) followed by the fsname.
    std::string SortKey() const;

private:
    std::string fsname_, class_, flags_, mode_, alt_;
    bool production_ = false, development_ = false, deleted_ = false;
    TextSet names_, descriptions_;
};

// True when a comes before b in a list.
bool CompareItems(const CItemInfo& a, const CItemInfo& b);

class CItemList {
public:
    CItemList() = default;
    CItemList(const CItemList&) = delete; // the read cursor points into the list
    CItemList& operator=(const CItemList&) = delete;

    // Reads base folder + name; throws CTSLError. Items read before a failure stay.
    void Load(const std::string& baseFolder, const std::string& name);
    // Copies the current file to name + ".bak", then writes the list over it.
    void Save(const std::string& folder, const std::string& name);

    const CItemInfo* First();
    const CItemInfo* Next();
    size_t Count() const { return items_.size(); }

    bool Add(std::string fsname, std::string cls, std::string flags, bool production, bool development, bool deleted,
             TextSet names, TextSet descriptions, std::string mode, std::string alt);
    bool AddItem(CItemInfo item);
    // The same; the item as it now lies in the list, or null when the key is present.
    const CItemInfo* Insert(CItemInfo item);
    // Replaces the texts, flags, mode and alt of the item of the same fsname, or adds it.
    bool UpdateItem(const CItemInfo& item);
    // Removes that very item (as returned by First/Next).
    bool RemoveItem(const CItemInfo* item);

    const std::string& GetVersion() const { return version_; }
    const std::string& GetUid() const { return uid_; }
    void SetVersion(std::string v) { version_ = std::move(v); }
    void SetUid(std::string v) { uid_ = std::move(v); }
    bool IsUtf8() const { return utf8_; }
    void SetUtf8(bool v) { utf8_ = v; }

    // Walks in list order without touching the cursor.
    template <class F>
    void ForEach(F&& f) const
    {
        for (const auto& [key, item] : items_)
            f(item);
    }

private:
    std::map<std::string, CItemInfo> items_; // by SortKey
    std::map<std::string, CItemInfo>::iterator cursor_ = items_.end();
    std::string version_, uid_;
    bool utf8_ = false;
};

class CItemsIO : public CtslXmlExtensions {
public:
    // How a checked list is read: as the parser goes, each item freed once read, with the whole
    // tree for any list that does not read so to the end; or always from the whole tree (the
    // tests hold the two against each other). Both end alike for every list.
    enum class Reading { Streamed, WholeTree };

    // Lists are always checked; `checkSignature` false serves the fuzzer only.
    explicit CItemsIO(std::string baseFolder, bool checkSignature = true, Reading reading = Reading::Streamed)
        : CtslXmlExtensions(std::move(baseFolder)), check_(checkSignature), reading_(reading)
    {
    }

    void Read(CItemList& list, std::string_view name);
    // Reads a list held in memory (`name` appears in messages).
    void ReadMemory(CItemList& list, std::string_view bytes, std::string_view name);
    void Write(const CItemList& list, std::string_view name, const std::string& uid);

    // True when the last read was done as the parser went; the document is then not held.
    bool Streamed() const { return streamed_; }

private:
    void ReadBytes(CItemList& list, std::string_view bytes, std::string_view name);
    // The list read as the parser goes; false, with the list and the reader as they were, for a
    // list that is not read whole, whose outcome ReadRoot on the parsed tree then decides.
    bool ReadStreamed(CItemList& list, std::string_view bytes, std::string_view name);
    void ReadRoot(CItemList& list, xmlNodePtr root);

    bool check_;
    Reading reading_;
    bool streamed_ = false;
};

} // namespace ZEL
