/*
 * Reads and writes "tsl-inst" documents through libxml2. A CInstance holds two CPropertyLists,
 * admin and properties, and each CProperty is either a leaf with a wide value or a container with
 * its own child list. On reading, ReadRoot checks the root, optionally verifies the signature,
 * takes the root attributes and then the optional admin and properties sections; ReadProperty
 * recurses into containers. On writing, the sections are built from the lists, a signature
 * computed over the root is appended, and the document is saved without UTF-8 output. Narrow
 * values are code page 1250 copies made on demand from the wide value.
 */
#include "tslCommon/InstIO.h"

#include "tslCommon/Paths.h"
#include "tslCommon/ProcessUtils.h"
#include "tslCommon/XmlSignature.h"

namespace ZEL {

namespace {

// Indexed by CProperty::Type, so the order must match the enum: slot 0 is null for TYPE_NONE, then
// 1 string through 8 group.
constexpr const char* kElementNames[] = {nullptr,  "string", "number", "date", "reference",
                                         "choice", "entity", "list",   "group"};

// Scans types 1 to 8 and compares element names. A non-element, a null node or an unknown name
// gives TYPE_NONE; index 0 is never compared, so its null entry is never passed to xmlStrEqual.
int TypeOfElement(xmlNodePtr node)
{
    if (!node || node->type != XML_ELEMENT_NODE)
        return CProperty::TYPE_NONE;
    for (int t = CProperty::TYPE_STRING; t <= CProperty::TYPE_GROUP; ++t)
        if (xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(kElementNames[t])))
            return t;
    return CProperty::TYPE_NONE;
}

bool IsContainer(int type)
{
    return type == CProperty::TYPE_ENTITY || type == CProperty::TYPE_LIST || type == CProperty::TYPE_GROUP;
}

} // namespace

void ThrowOnSignature(int verifyResult)
{
    // A positive result means no signature and a negative one means a failed check; zero returns
    // without throwing.
    if (verifyResult > 0)
        throw CTSLError(TSLERR_SIGNATURE, "signature missing");
    if (verifyResult < 0)
        throw CTSLError(TSLERR_SIGNATURE, "signature failed");
}

// ---------------------------------------------------------------------------------------------
// CProperty, CPropertyList

CProperty::CProperty() = default;
CProperty::~CProperty() = default;

const std::string& CProperty::GetValue() const
{
    // Converted once and cached in the mutable narrow_; the returned reference stays valid until
    // SetValueW clears the cache.
    if (!narrow_)
        narrow_ = WideToCp1250(value_);
    return *narrow_;
}

void CProperty::SetValueW(std::wstring value)
{
    value_ = std::move(value);
    // Dropping the cached narrow copy makes the next GetValue convert the new value; without it,
    // GetValue would return the old text.
    narrow_.reset();
}

CProperty* CProperty::AddChild()
{
    // The child list is created only on the first child, so leaves keep a null list and
    // GetChildren returns null for them.
    if (!children_)
        children_ = std::make_unique<CPropertyList>();
    return children_->Add();
}

CProperty* CProperty::FirstChild()
{
    // First and Next share the child list's single cursor, so two walks over the same children at
    // once disturb each other.
    return children_ ? children_->First() : nullptr;
}
CProperty* CProperty::NextChild()
{
    return children_ ? children_->Next() : nullptr;
}

void CProperty::SetTyped(Type type, std::string name, std::wstring value)
{
    // Only type, name and value are replaced; class_, texts_ and any children stay as they were.
    type_ = type;
    name_ = std::move(name);
    SetValueW(std::move(value));
}

void CProperty::SetString(std::string name, std::wstring value)
{
    SetTyped(TYPE_STRING, std::move(name), std::move(value));
}
void CProperty::SetNumber(std::string name, std::wstring value)
{
    SetTyped(TYPE_NUMBER, std::move(name), std::move(value));
}
void CProperty::SetDate(std::string name, std::wstring value)
{
    SetTyped(TYPE_DATE, std::move(name), std::move(value));
}
void CProperty::SetChoice(std::string name, std::wstring value)
{
    SetTyped(TYPE_CHOICE, std::move(name), std::move(value));
}
void CProperty::SetEntity(std::string name)
{
    // Containers carry no value of their own: the empty wide string clears any earlier one.
    SetTyped(TYPE_ENTITY, std::move(name), {});
}
void CProperty::SetList(std::string name)
{
    SetTyped(TYPE_LIST, std::move(name), {});
}
void CProperty::SetGroup(std::string name)
{
    SetTyped(TYPE_GROUP, std::move(name), {});
}

void CProperty::SetStringTexts(std::string name, TextSet texts)
{
    // The value stays empty and the texts carry the content; IsMultilingual is true only when
    // these texts are not empty.
    SetTyped(TYPE_STRING, std::move(name), {});
    texts_ = std::move(texts);
}

void CProperty::SetReference(std::string name, std::string cls, std::wstring value)
{
    SetTyped(TYPE_REFERENCE, std::move(name), std::move(value));
    class_ = std::move(cls);
}

// Searches depth-first, but descends only into group children and never into entities or lists. A
// group is searched before its own name is compared, so a matching descendant wins over the group
// itself; a group of that name with no matching descendant gets the value itself. Returns 1 at the
// first hit and -1 when there is nothing to search.
int CProperty::SetByName(std::string_view name, std::wstring_view value)
{
    if (!children_)
        return -1;
    for (CProperty& child : *children_) {
        if (child.type_ == TYPE_GROUP) {
            if (int r = child.SetByName(name, value); r != -1)
                return r;
        }
        if (child.name_ == name) {
            child.SetValueW(std::wstring(value));
            return 1;
        }
    }
    return -1;
}

namespace {

// Uses the range walk, so the list's cursor is left alone; a null list, as a leaf has, gives null.
CProperty* FindByName(CPropertyList* list, std::string_view name)
{
    if (list)
        for (CProperty& p : *list)
            if (p.GetName() == name)
                return &p;
    return nullptr;
}

// Each name is looked up among the children of the previous match. For example, {"net", "ip"}
// finds "net" in the list, then "ip" among net's children, and sets ip. An empty span leaves p
// null and gives -1. A leaf reached before the last name has no child list, so the next lookup
// fails with -1.
int SetPath(CPropertyList* list, std::span<const std::string> names, std::wstring_view value)
{
    CProperty* p = nullptr;
    for (const std::string& name : names) {
        p = FindByName(list, name);
        if (!p)
            return -1;
        list = p->GetChildren();
    }
    if (!p)
        return -1;
    p->SetValueW(std::wstring(value));
    return 0;
}

} // namespace

int CProperty::SetByPath(std::span<const std::string> names, std::wstring_view value)
{
    return SetPath(children_.get(), names, value);
}

CProperty* CPropertyList::Add()
{
    // deque::emplace_back keeps references to earlier items valid, so pointers from Add survive
    // later additions.
    return &items_.emplace_back();
}

CProperty* CPropertyList::First()
{
    // Resets the one shared cursor; a nested First on the same list ends the outer walk's
    // position.
    cursor_ = 0;
    return Next();
}

CProperty* CPropertyList::Next()
{
    if (cursor_ >= items_.size())
        return nullptr;
    return &items_[cursor_++];
}

void CPropertyList::Clear()
{
    items_.clear();
    cursor_ = 0;
}

// ---------------------------------------------------------------------------------------------
// CInstance

void CInstance::Load(const std::string& baseFolder, const std::string& name, bool checkSignature)
{
    // A new reader per call, carrying the signature choice; errors surface as CTSLError from Read.
    CInstIO io(baseFolder, checkSignature);
    io.Read(*this, name);
}

void CInstance::Save(const std::string& baseFolder, const std::string& name)
{
    CInstIO io(baseFolder);
    io.Write(*this, name);
}

std::string CInstance::GetProperty(std::string_view name) const
{
    // Only top-level properties are compared, with no descent into groups, unlike SetValue.
    for (const CProperty& p : properties_)
        if (p.GetName() == name)
            return p.GetValue();
    return {};
}

CProperty* CInstance::FindAdminChild(std::string_view admin, std::string_view child) const
{
    // Every admin property of that name is tried in turn, so a child is found even if an earlier
    // admin entry of the same name lacks it. Returns a writable pointer from a const method
    // through the non-const child list.
    for (const CProperty& p : admin_)
        if (p.GetName() == admin)
            if (CProperty* c = FindByName(p.GetChildren(), child))
                return c;
    return nullptr;
}

std::string CInstance::GetAdminValue(std::string_view admin, std::string_view child) const
{
    const CProperty* c = FindAdminChild(admin, child);
    return c ? c->GetValue() : std::string();
}

const TextSet* CInstance::GetAdminTexts(std::string_view admin, std::string_view child) const
{
    const CProperty* c = FindAdminChild(admin, child);
    return c ? &c->GetTexts() : nullptr;
}

void CInstance::SetAdminValue(std::string_view admin, std::string_view child, std::wstring_view value)
{
    if (CProperty* c = FindAdminChild(admin, child))
        c->SetValueW(std::wstring(value));
}

void CInstance::SetAdminValue(std::string_view admin, std::string_view child, std::string_view cp1250)
{
    // Converts the code page 1250 text to wide first, then goes through the wide overload, which
    // does nothing when the child is missing.
    SetAdminValue(admin, child, std::wstring_view(Cp1250ToWide(cp1250)));
}

void CInstance::SetAdminTexts(std::string_view admin, std::string_view child, const TextSet& texts)
{
    if (CProperty* c = FindAdminChild(admin, child))
        c->SetTexts(texts);
}

int CInstance::SetValue(std::string_view name, std::wstring_view value)
{
    // At the top level a group is only searched through and is never matched by its own name;
    // inside groups, SetByName can match a group by name.
    for (CProperty& p : properties_) {
        if (p.GetType() == CProperty::TYPE_GROUP) {
            if (int r = p.SetByName(name, value); r != -1)
                return r;
        } else if (p.GetName() == name) {
            p.SetValueW(std::wstring(value));
            return 1;
        }
    }
    return -1;
}

int CInstance::SetValueIfEmpty(std::string_view name, std::wstring_view value)
{
    // Looks only at top-level properties. Example: stored "" with value "A" sets it and gives 1;
    // stored "A" with value "A" gives 0; stored "B" gives -1.
    CProperty* p = FindByName(&properties_, name);
    if (!p)
        return -1;
    if (p->GetValueW().empty()) {
        p->SetValueW(std::wstring(value));
        return 1;
    }
    return p->GetValueW() == value ? 0 : -1;
}

int CInstance::SetValueByPath(std::span<const std::string> names, std::wstring_view value)
{
    return SetPath(&properties_, names, value);
}

// ---------------------------------------------------------------------------------------------
// CInstIO

void CInstIO::Read(CInstance& instance, std::string_view name)
{
    ReadRoot(instance, ParseXmlFile(name));
}

void CInstIO::ReadMemory(CInstance& instance, std::string_view bytes, std::string_view name)
{
    ReadRoot(instance, ParseXmlMemory(bytes, name));
}

void CInstIO::ReadList(xmlNodePtr section, CPropertyList& list)
{
    // Every element adds a property, so an unknown element still takes a slot and stays an empty
    // TYPE_NONE entry.
    for (xmlNodePtr n = NextElement(section->children); n; n = NextElement(n->next))
        ReadProperty(n, *list.Add());
}

void CInstIO::ReadRoot(CInstance& instance, xmlNodePtr root)
{
    // The root is checked before the signature, and the signature before any field is set, so a
    // rejected document leaves the instance unchanged. The lists are appended to, not cleared, so
    // loading into a used instance adds to it.
    if (!IsElement(root, "tsl-inst"))
        throw CTSLError(TSLERR_WRONG_TYPE, "document of the wrong type");
    if (check_) {
        CXmlSignature signature;
        ThrowOnSignature(signature.Verify(root));
    }
    instance.SetClass(GetAttribute(root, "class"));
    instance.SetVersion(GetAttribute(root, "version"));
    instance.SetAlt(GetAttribute(root, "alt"));
    instance.SetUid(GetAttribute(root, "uid"));

    // admin is recognised only as the first element and properties only right after it, or first.
    // Any other element stops the reading; only a second properties section straight after the
    // first is treated as an error.
    xmlNodePtr node = NextElement(root->children);
    if (IsElement(node, "admin")) {
        ReadList(node, instance.Admin());
        node = NextElement(node->next);
    }
    if (IsElement(node, "properties")) {
        instance.SetSectionName(GetAttribute(node, "name"));
        ReadList(node, instance.Properties());
        node = NextElement(node->next);
    }
    if (IsElement(node, "properties"))
        throw CTSLError(TSLERR_STRUCTURE, "more than one 'properties' section found");
}

void CInstIO::ReadProperty(xmlNodePtr node, CProperty& property)
{
    // Moves to the first element at or after the node, so leading text before an element is passed
    // over.
    node = NextElement(node);
    const int type = TypeOfElement(node);
    if (type == CProperty::TYPE_NONE)
        return; // an unknown element or a stray text stays an empty property
    // The "link" attribute becomes the property's name, for containers as well as leaves.
    std::string name = GetAttribute(node, "link");
    switch (type) {
    case CProperty::TYPE_STRING: {
        TextSet texts;
        GetTextSetW(node, texts);
        // A string with a text set becomes multilingual; otherwise the element's content is the
        // plain value.
        if (texts.Empty())
            property.SetString(std::move(name), ReadContentW(node));
        else
            property.SetStringTexts(std::move(name), std::move(texts));
        break;
    }
    case CProperty::TYPE_NUMBER: property.SetNumber(std::move(name), ReadContentW(node)); break;
    case CProperty::TYPE_DATE: property.SetDate(std::move(name), ReadContentW(node)); break;
    case CProperty::TYPE_CHOICE: property.SetChoice(std::move(name), ReadContentW(node)); break;
    case CProperty::TYPE_REFERENCE:
        property.SetReference(std::move(name), GetAttribute(node, "class"), ReadContentW(node));
        break;
    default: // entity, list, group
        if (type == CProperty::TYPE_ENTITY)
            property.SetEntity(std::move(name));
        else if (type == CProperty::TYPE_LIST)
            property.SetList(std::move(name));
        else
            property.SetGroup(std::move(name));
        // Children of unknown type still get a slot through AddChild and stay empty.
        for (xmlNodePtr n = NextElement(node->children); n; n = NextElement(n->next))
            ReadProperty(n, *property.AddChild());
        break;
    }
}

void CInstIO::WriteProperty(xmlNodePtr parent, const CProperty& property)
{
    const int type = property.GetType();
    // Types outside 1 to 8 write nothing, so empty properties from unknown elements are dropped on
    // writing.
    if (type <= CProperty::TYPE_NONE || type > CProperty::TYPE_GROUP)
        return;
    const char* element = kElementNames[type];
    xmlNodePtr node = nullptr;
    if (IsContainer(type)) {
        node = xmlNewDocNode(doc_, ns_, reinterpret_cast<const xmlChar*>(element), nullptr);
        xmlAddChild(parent, node);
        // Entities get no "link" attribute; lists and groups do.
        if (type != CProperty::TYPE_ENTITY)
            SetAttribute(node, property.GetName(), "link");
        if (const CPropertyList* children = property.GetChildren())
            for (const CProperty& child : *children)
                WriteProperty(node, child);
        return;
    }
    if (property.IsMultilingual())
        node = PutTextSetIfAnyW(parent, property.GetTexts(), element);
    else
        node = AddTextChildW(parent, property.GetValueW(), element);
    if (type == CProperty::TYPE_REFERENCE)
        SetAttribute(node, property.GetClass(), "class");
    SetAttribute(node, property.GetName(), "link");
}

void CInstIO::Write(const CInstance& instance, std::string_view name)
{
    const std::string fileName(name);
    // The uid is left out when empty or "-1". The "name" attribute is the file's last path part,
    // cut to 999 characters.
    xmlNodePtr root = NewDocument("tsl-inst", DocumentDepth(fileName));
    SetAttribute(root, instance.GetClass(), "class");
    SetAttribute(root, instance.GetVersion(), "version");
    SetAttribute(root, GetLastPathPart(fileName).substr(0, 999), "name");
    if (!instance.GetAlt().empty())
        SetAttribute(root, instance.GetAlt(), "alt");
    const std::string& uid = instance.GetUid();
    if (!uid.empty() && uid != "-1")
        SetAttribute(root, uid, "uid");

    AddEmptyComment(root);
    if (!instance.Admin().Empty()) {
        xmlNodePtr admin = xmlNewDocNode(doc_, ns_, reinterpret_cast<const xmlChar*>("admin"), nullptr);
        xmlAddChild(root, admin);
        for (const CProperty& p : instance.Admin())
            WriteProperty(admin, p);
    }
    AddEmptyComment(root);
    if (!instance.Properties().Empty()) {
        xmlNodePtr props = xmlNewDocNode(doc_, ns_, reinterpret_cast<const xmlChar*>("properties"), nullptr);
        xmlAddChild(root, props);
        SetAttribute(props, instance.GetSectionName(), "name");
        for (const CProperty& p : instance.Properties())
            WriteProperty(props, p);
    }
    AddEmptyComment(root);
    // The signature is computed over the root once the sections are in place and added as its own
    // element.
    CXmlSignature signature;
    AddTextChild(root, signature.Compute(root), tslsig::kSignatureElement.data());
    AddEmptyComment(root);

    // Instance documents are always written without UTF-8 output, unlike item lists, which keep
    // the encoding they were read in.
    SetUtf8Output(false);
    SaveDocument(base_ + fileName);
}

} // namespace ZEL
