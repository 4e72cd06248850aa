#include "peers/simdocs/SimDocs.h"

#include "platform/atomicfile.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

namespace simdocs {

namespace {

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// libxml2 reports into this instead of stderr.
void Quiet(void*, const char*, ...) {}

Doc Parse(std::string_view text)
{
    xmlSetGenericErrorFunc(nullptr, Quiet);
    Doc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "doc.xml", nullptr, XML_PARSE_NONET));
    xmlSetGenericErrorFunc(nullptr, nullptr);
    return doc;
}

std::string_view Chars(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

bool Blank(xmlNode* node)
{
    if (node->type != XML_TEXT_NODE)
        return false;
    for (char c : Chars(node->content))
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    return true;
}

bool Skipped(xmlNode* node)
{
    return node->type == XML_COMMENT_NODE || Blank(node);
}

bool Named(xmlNode* node, std::string_view name)
{
    return node->type == XML_ELEMENT_NODE && Chars(node->name) == name;
}

constexpr std::string_view kSignatureElement = "signature";

class Md5 {
public:
    Md5() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr); }
    ~Md5() { EVP_MD_CTX_free(ctx_); }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    void Feed(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }
    std::string Text(const Alphabets& a)
    {
        unsigned char digest[16];
        unsigned int size = 0;
        EVP_DigestFinal_ex(ctx_, digest, &size);
        std::string text;
        for (unsigned i = 0; i < size; ++i) {
            text += a.high.at(digest[i] >> 4);
            text += a.low.at(digest[i] & 15);
        }
        return text;
    }

private:
    EVP_MD_CTX* ctx_;
};

// A node, its following siblings and everything below them.
void Walk(xmlNode* node, Md5& md5)
{
    for (; node; node = node->next) {
        if (Skipped(node))
            continue;
        if (node->type == XML_ELEMENT_NODE) {
            if (Named(node, kSignatureElement))
                continue;
            md5.Feed(Chars(node->name));
            for (xmlAttr* a = node->properties; a; a = a->next) {
                md5.Feed(Chars(a->name));
                Walk(a->children, md5);
            }
            Walk(node->children, md5);
        } else if (node->type == XML_TEXT_NODE) {
            md5.Feed(Chars(node->content));
        }
    }
}

std::string RootDigest(xmlDoc* doc, const Alphabets& alphabets)
{
    Md5 md5;
    Walk(xmlDocGetRootElement(doc), md5);
    return md5.Text(alphabets);
}

std::string Attribute(xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string out(Chars(value));
    xmlFree(value);
    return out;
}

std::string Content(xmlNode* node)
{
    xmlChar* value = xmlNodeGetContent(node);
    std::string out(Chars(value));
    xmlFree(value);
    return out;
}

// UTF-8 to Latin-1 bytes ('?' for what Latin-1 lacks).
std::string Latin1(std::string_view utf8)
{
    return tsl::Encode(tsl::NarrowToWide(utf8), tsl::CodePage::Latin1);
}

// The "text" children of a name or description element; false on a stray child or a
// repeated language.
bool ReadTexts(xmlNode* element, Texts& texts)
{
    for (xmlNode* c = element->children; c; c = c->next) {
        if (Skipped(c))
            continue;
        if (!Named(c, "text"))
            return false;
        const std::string lang = Attribute(c, "lang");
        for (const auto& t : texts)
            if (t.first == lang)
                return false;
        texts.emplace_back(lang, Content(c));
    }
    return true;
}

std::string SortKey(const Item& item)
{
    const char rank = item.cls == "nil" ? '3' : item.cls == "obj" ? '2' : '1';
    return rank + Latin1(item.fsname);
}

} // namespace

std::optional<Alphabets> ParseAlphabets(std::string_view text)
{
    auto distinct = [](std::string_view half) { return std::set<char>(half.begin(), half.end()).size() == 16; };
    if (text.size() != 32 || !distinct(text.substr(0, 16)) || !distinct(text.substr(16)))
        return std::nullopt;
    return Alphabets{std::string(text.substr(0, 16)), std::string(text.substr(16))};
}

Alphabets MachineAlphabets()
{
    tsl::RegKey key;
    std::string value;
    if (key.Open(tsl::HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline") == 0 &&
        key.GetString("DocumentDigestAlphabets", value) == 0)
        if (auto parsed = ParseAlphabets(value))
            return *parsed;
    return Alphabets{};
}

std::optional<std::string> Digest(std::string_view document, const Alphabets& alphabets)
{
    Doc doc = Parse(document);
    if (!doc || !xmlDocGetRootElement(doc.get()))
        return std::nullopt;
    return RootDigest(doc.get(), alphabets);
}

int CheckSignature(std::string_view document, const Alphabets& alphabets)
{
    Doc doc = Parse(document);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root)
        return 1;
    xmlNode* sig = root->children;
    while (sig && !Named(sig, kSignatureElement))
        sig = sig->next;
    if (!sig || !sig->children || sig->children->type != XML_TEXT_NODE)
        return 1;
    return Chars(sig->children->content) == RootDigest(doc.get(), alphabets) ? 0 : -1;
}

std::string Sign(std::string document, const Alphabets& alphabets)
{
    constexpr std::string_view kPlaceholder = "<signature/>";
    const std::size_t at = document.find(kPlaceholder);
    const auto digest = Digest(document, alphabets);
    if (at == std::string::npos || !digest)
        throw std::runtime_error("no document with a <signature/> to sign");
    document.replace(at, kPlaceholder.size(), "<signature>" + *digest + "</signature>");
    return document;
}

ItemsRead ReadItems(const std::filesystem::path& file, const Alphabets& alphabets)
{
    ItemsRead out;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        out.error = kNotFound;
        return out;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    Doc doc = Parse(text);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!doc || !root) {
        out.error = doc ? kEmpty : kSyntax;
        return out;
    }
    if (!Named(root, "tsl-items")) {
        out.error = kWrongType;
        return out;
    }
    if (CheckSignature(text, alphabets) != 0) {
        out.error = kSignature;
        return out;
    }
    std::set<std::string> keys;
    for (xmlNode* n = root->children; n; n = n->next) {
        if (!Named(n, "item"))
            continue;
        Item item;
        item.cls = Attribute(n, "class");
        item.fsname = Attribute(n, "fsname");
        item.flags = Attribute(n, "flags");
        item.alt = Attribute(n, "alt");
        for (xmlNode* c = n->children; c; c = c->next) {
            if (Named(c, "name")) {
                if (!ReadTexts(c, item.names) || item.names.empty()) {
                    out.error = kStructure;
                    return out;
                }
            } else if (Named(c, "description")) {
                if (!ReadTexts(c, item.descriptions)) {
                    out.error = kStructure;
                    return out;
                }
            } else if (Named(c, "production")) {
                item.production = true;
            } else if (Named(c, "development")) {
                item.development = true;
            } else if (Named(c, "deleted")) {
                item.deleted = true;
            } else if (Named(c, "mode")) {
                item.mode = Content(c);
            }
        }
        if (!keys.insert(SortKey(item)).second) {
            out.error = kDuplicate;
            return out;
        }
        out.items.push_back(std::move(item));
    }
    std::stable_sort(out.items.begin(), out.items.end(),
                     [](const Item& a, const Item& b) { return SortKey(a) < SortKey(b); });
    return out;
}

std::optional<std::string> DisplayName(const Item& item, std::string_view language)
{
    if (item.names.empty())
        return std::string();
    for (std::string_view wanted : {language, std::string_view("en"), std::string_view("de")})
        for (const auto& [lang, text] : item.names)
            if (lang == wanted)
                return text;
    return std::nullopt;
}

namespace {

// A document's text in UTF-8 while it is built; markup characters escaped.
std::string Escaped(std::string_view text, bool attribute)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        default: out += c;
        }
    }
    return out;
}

class Writer {
public:
    void Open(std::string_view name, const std::vector<std::pair<std::string, std::string>>& attributes = {})
    {
        Indent();
        text_ += "<" + std::string(name);
        for (const auto& [key, value] : attributes)
            text_ += " " + key + "=\"" + Escaped(value, true) + "\"";
        text_ += ">\n";
        open_.emplace_back(name);
    }
    void Close()
    {
        const std::string name = open_.back();
        open_.pop_back();
        Indent();
        text_ += "</" + name + ">\n";
    }
    void Empty(std::string_view name)
    {
        Indent();
        text_ += "<" + std::string(name) + "/>\n";
    }
    void Leaf(std::string_view name, const std::vector<std::pair<std::string, std::string>>& attributes,
              std::string_view content)
    {
        Indent();
        text_ += "<" + std::string(name);
        for (const auto& [key, value] : attributes)
            text_ += " " + key + "=\"" + Escaped(value, true) + "\"";
        text_ += ">" + Escaped(content, false) + "</" + std::string(name) + ">\n";
    }
    void Comment()
    {
        Indent();
        text_ += "<!-- -->\n";
    }
    void TextSet(std::string_view name, const Texts& texts)
    {
        Open(name);
        for (const auto& [lang, text] : texts)
            Leaf("text", {{"lang", lang}}, text);
        Close();
    }
    std::string& Text() { return text_; }

private:
    void Indent() { text_.append(2 * open_.size(), ' '); }
    std::string text_;
    std::vector<std::string> open_;
};

// Prolog and document type with "../" once per folder level of the file's path.
std::string Prolog(const std::string& type, const std::string& relative, bool utf8)
{
    const auto depth = std::count(relative.begin(), relative.end(), '/') - (relative.rfind('/', 0) == 0 ? 1 : 0);
    std::string system;
    for (long i = 0; i < depth; ++i)
        system += "../";
    return std::string("<?xml version=\"1.0\" encoding=\"") + (utf8 ? "UTF-8" : "ISO-8859-1") + "\"?>\n" +
           "<!DOCTYPE " + type + " SYSTEM \"" + system + type + ".dtd\">\n" +
           "<!--\n\tDO NOT EDIT, THIS IS A GENERATED FILE\n-->\n";
}

// The signed UTF-8 text in its file encoding.
std::string Finish(std::string text, bool utf8, const Alphabets& alphabets)
{
    // Signed in the encoding it is stored in, since the digest is over what a reader parses.
    if (utf8)
        return Sign(std::move(text), alphabets);
    auto wide = tsl::DecodeUtf8(text);
    if (!wide)
        throw std::runtime_error("document text is not UTF-8");
    std::string out;
    for (wchar_t c : *wide) {
        if (static_cast<std::uint32_t>(c) < 0x100)
            out += static_cast<char>(c);
        else
            out += "&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";";
    }
    return Sign(std::move(out), alphabets);
}

bool HasUid(const std::string& uid)
{
    return !uid.empty() && uid != "-1";
}

void WriteProperty(Writer& w, const Property& p)
{
    if (p.element == "entity" || p.element == "list" || p.element == "group") {
        if (p.element == "entity")
            w.Open("entity");
        else
            w.Open(p.element, {{"link", p.link}});
        for (const Property& c : p.children)
            WriteProperty(w, c);
        return w.Close();
    }
    if (p.element == "string" && !p.texts.empty()) {
        w.Open("string", {{"link", p.link}});
        for (const auto& [lang, text] : p.texts)
            w.Leaf("text", {{"lang", lang}}, text);
        return w.Close();
    }
    if (p.element == "reference")
        return w.Leaf("reference", {{"class", p.cls}, {"link", p.link}}, p.value);
    w.Leaf(p.element, {{"link", p.link}}, p.value);
}

} // namespace

std::string ItemListText(const ItemList& list, const std::string& relative, const Alphabets& alphabets)
{
    std::vector<Item> items = list.items;
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return SortKey(a) < SortKey(b); });
    Writer w;
    w.Text() = Prolog("tsl-items", relative, list.utf8);
    std::vector<std::pair<std::string, std::string>> rootAttributes{{"version", "1.0"}};
    if (HasUid(list.uid))
        rootAttributes.emplace_back("uid", list.uid);
    w.Open("tsl-items", rootAttributes);
    w.Comment();
    for (const Item& item : items) {
        std::vector<std::pair<std::string, std::string>> a{{"class", item.cls}, {"fsname", item.fsname}};
        if (!item.flags.empty())
            a.emplace_back("flags", item.flags);
        if (!item.alt.empty())
            a.emplace_back("alt", item.alt);
        w.Open("item", a);
        if (!item.names.empty())
            w.TextSet("name", item.names);
        if (!item.descriptions.empty())
            w.TextSet("description", item.descriptions);
        if (item.production)
            w.Empty("production");
        if (item.development)
            w.Empty("development");
        if (item.deleted)
            w.Empty("deleted");
        if (!item.mode.empty())
            w.Leaf("mode", {}, item.mode);
        w.Close();
    }
    w.Comment();
    w.Empty("signature");
    w.Comment();
    w.Close();
    return Finish(std::move(w.Text()), list.utf8, alphabets);
}

std::string ObjectText(const Object& object, const std::string& relative, const Alphabets& alphabets)
{
    Writer w;
    w.Text() = Prolog("tsl-inst", relative, false);
    const std::size_t slash = relative.rfind('/');
    std::vector<std::pair<std::string, std::string>> a{
        {"class", object.cls},
        {"version", object.version},
        {"name", slash == std::string::npos ? relative : relative.substr(slash + 1)}};
    if (!object.alt.empty())
        a.emplace_back("alt", object.alt);
    if (HasUid(object.uid))
        a.emplace_back("uid", object.uid);
    w.Open("tsl-inst", a);
    w.Comment();
    if (!object.admin.empty()) {
        w.Open("admin");
        for (const Property& p : object.admin)
            WriteProperty(w, p);
        w.Close();
    }
    w.Comment();
    if (!object.properties.empty()) {
        w.Open("properties", {{"name", object.section}});
        for (const Property& p : object.properties)
            WriteProperty(w, p);
        w.Close();
    }
    w.Comment();
    w.Empty("signature");
    w.Comment();
    w.Close();
    return Finish(std::move(w.Text()), false, alphabets);
}

int WriteWhole(const std::filesystem::path& file, std::string_view text)
{
    return tsl::WriteFileAtomic(file.string(), text);
}

} // namespace simdocs
