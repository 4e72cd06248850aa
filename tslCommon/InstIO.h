// Object documents ("tsl-inst"): an object's class, identity and two lists of typed,
// possibly nested properties, sealed by the document signature.
#pragma once
#include "tslCommon/TextSet.h"
#include "tslCommon/XmlBase.h"

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace ZEL {

class CPropertyList;

class CProperty {
public:
    enum Type {
        TYPE_NONE = 0,
        TYPE_STRING = 1,
        TYPE_NUMBER = 2,
        TYPE_DATE = 3,
        TYPE_REFERENCE = 4,
        TYPE_CHOICE = 5,
        TYPE_ENTITY = 6,
        TYPE_LIST = 7,
        TYPE_GROUP = 8,
    };

    CProperty();
    ~CProperty();
    CProperty(const CProperty&) = delete;
    CProperty& operator=(const CProperty&) = delete;

    const std::string& GetName() const { return name_; }
    const std::string& GetClass() const { return class_; }
    const std::wstring& GetValueW() const { return value_; }
    // The value in code page 1250, made on first use and kept.
    const std::string& GetValue() const;
    const TextSet& GetTexts() const { return texts_; }
    int GetType() const { return type_; }
    bool IsMultilingual() const { return type_ == TYPE_STRING && !texts_.Empty(); }

    CPropertyList* GetChildren() const { return children_.get(); }
    CProperty* AddChild();
    CProperty* FirstChild();
    CProperty* NextChild();

    void SetString(std::string name, std::wstring value);
    void SetStringTexts(std::string name, TextSet texts);
    void SetNumber(std::string name, std::wstring value);
    void SetDate(std::string name, std::wstring value);
    void SetReference(std::string name, std::string cls, std::wstring value);
    void SetChoice(std::string name, std::wstring value);
    void SetEntity(std::string name);
    void SetList(std::string name);
    void SetGroup(std::string name);

    // Plain field setters, used by the reader.
    void SetName(std::string name) { name_ = std::move(name); }
    void SetValueW(std::wstring value);
    void SetTexts(TextSet texts) { texts_ = std::move(texts); }

    // Walks the children: a group child is searched through first; then the first child of
    // that name gets the value (1). -1 when nothing matched.
    int SetByName(std::string_view name, std::wstring_view value);
    // The first name selects a child, each further one a child of the one before; the last
    // one gets the value (0). -1 when a name is not found.
    int SetByPath(std::span<const std::string> names, std::wstring_view value);

private:
    void SetTyped(Type type, std::string name, std::wstring value);

    std::string name_;
    std::string class_;
    std::wstring value_;
    mutable std::optional<std::string> narrow_;
    TextSet texts_;
    int type_ = TYPE_NONE;
    std::unique_ptr<CPropertyList> children_;
};

// Properties in document order with one read cursor.
class CPropertyList {
public:
    CProperty* Add();
    CProperty* First();
    CProperty* Next();
    size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    void Clear();

    // Walks without touching the cursor.
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::deque<CProperty> items_;
    size_t cursor_ = 0;
};

class CInstance {
public:
    // Reads base folder + name; throws CTSLError. The signature is checked unless
    // `checkSignature` is false (readers that only look up a router's address).
    void Load(const std::string& baseFolder, const std::string& name, bool checkSignature = true);
    void Save(const std::string& baseFolder, const std::string& name);

    // The code page 1250 value of the first top-level property of that name; empty when none.
    std::string GetProperty(std::string_view name) const;

    CProperty* FirstAdmin() { return admin_.First(); }
    CProperty* NextAdmin() { return admin_.Next(); }
    CProperty* FirstProperty() { return properties_.First(); }
    CProperty* NextProperty() { return properties_.Next(); }
    CProperty* AddAdmin() { return admin_.Add(); }
    CProperty* AddProperty() { return properties_.Add(); }
    CPropertyList& Admin() { return admin_; }
    CPropertyList& Properties() { return properties_; }
    const CPropertyList& Admin() const { return admin_; }
    const CPropertyList& Properties() const { return properties_; }

    const std::string& GetClass() const { return class_; }
    const std::string& GetVersion() const { return version_; }
    const std::string& GetUid() const { return uid_; }
    const std::string& GetAlt() const { return alt_; }
    const std::string& GetSectionName() const { return section_; }
    void SetClass(std::string v) { class_ = std::move(v); }
    void SetVersion(std::string v) { version_ = std::move(v); }
    void SetUid(std::string v) { uid_ = std::move(v); }
    void SetAlt(std::string v) { alt_ = std::move(v); }
    void SetSectionName(std::string v) { section_ = std::move(v); }

    // Admin property `admin` with a child `child`: its narrow value (empty when none), its
    // texts (null when none), and setters that do nothing when the child does not exist.
    std::string GetAdminValue(std::string_view admin, std::string_view child) const;
    const TextSet* GetAdminTexts(std::string_view admin, std::string_view child) const;
    void SetAdminValue(std::string_view admin, std::string_view child, std::wstring_view value);
    void SetAdminValue(std::string_view admin, std::string_view child, std::string_view cp1250);
    void SetAdminTexts(std::string_view admin, std::string_view child, const TextSet& texts);

    // 1 when a property (a group searched through) got the value, -1 when none matched.
    int SetValue(std::string_view name, std::wstring_view value);
    // 1 set, 0 already equal, -1 different or no such property.
    int SetValueIfEmpty(std::string_view name, std::wstring_view value);
    // 0 set, -1 when a name of the path is not found.
    int SetValueByPath(std::span<const std::string> names, std::wstring_view value);

private:
    CProperty* FindAdminChild(std::string_view admin, std::string_view child) const;

    CPropertyList admin_;
    CPropertyList properties_;
    std::string section_;
    std::string class_, version_, uid_, alt_;
};

class CInstIO : public CtslXmlExtensions {
public:
    explicit CInstIO(std::string baseFolder, bool checkSignature = true)
        : CtslXmlExtensions(std::move(baseFolder)), check_(checkSignature)
    {
    }

    void Read(CInstance& instance, std::string_view name);
    // Reads a document held in memory (`name` appears in messages).
    void ReadMemory(CInstance& instance, std::string_view bytes, std::string_view name);
    void Write(const CInstance& instance, std::string_view name);

    void ReadProperty(xmlNodePtr node, CProperty& property);
    void WriteProperty(xmlNodePtr parent, const CProperty& property);

private:
    void ReadRoot(CInstance& instance, xmlNodePtr root);
    void ReadList(xmlNodePtr section, CPropertyList& list);

    bool check_;
};

// Turns a result of CXmlSignature::Verify into the readers' error.
void ThrowOnSignature(int verifyResult);

} // namespace ZEL
