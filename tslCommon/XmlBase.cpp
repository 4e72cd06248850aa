#include "tslCommon/XmlBase.h"

#include "platform/text.h"
#include "platform/winerror.h"
#include "tslCommon/Paths.h"
#include "tslCommon/WholeFile.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace ZEL {

namespace {

// Outside documents may not reach the network, load a DTD or expand entities.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS;

// A log line is no place for an endless list of parser complaints.
constexpr size_t kMaxMessages = 8192;

constexpr const char* kGeneratedComment = "\n\tDO NOT EDIT, THIS IS A GENERATED FILE\n";

std::recursive_mutex& XmlMutex()
{
    // Created once and never destroyed: threads that outlive main may still hold XML objects.
    static auto* m = new std::recursive_mutex;
    return *m;
}

thread_local CXmlBase* tCollector = nullptr;

void CollectStructured(void* ctx, xmlErrorPtr err)
{
    auto* self = static_cast<CXmlBase*>(ctx);
    if (!self || !err || !err->message)
        return;
    std::string text;
    if (err->file)
        text = tsl::Format("%s:%d: ", err->file, err->line);
    else if (err->line > 0)
        text = tsl::Format("line %d: ", err->line);
    text += err->message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    self->AddMessage(text);
}

// Every load of an external entity or DTD is refused, whatever the options say.
xmlParserInputPtr RefuseExternalEntity(const char* url, const char*, xmlParserCtxtPtr)
{
    if (tCollector)
        tCollector->AddMessage(tsl::Format("refused to load external entity '%s'", url ? url : ""));
    return nullptr;
}

// Installs the message collector for one parse or save and always removes it again.
class CollectorScope {
public:
    explicit CollectorScope(CXmlBase* self)
    {
        tCollector = self;
        xmlSetStructuredErrorFunc(self, CollectStructured);
    }
    ~CollectorScope()
    {
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        tCollector = nullptr;
    }
    CollectorScope(const CollectorScope&) = delete;
    CollectorScope& operator=(const CollectorScope&) = delete;
};

bool IsAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

const xmlChar* X(const char* s)
{
    return reinterpret_cast<const xmlChar*>(s);
}
const char* C(const xmlChar* s)
{
    return reinterpret_cast<const char*>(s);
}

} // namespace

CXmlLock::CXmlLock()
{
    XmlMutex().lock();
    static const bool initialised = [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternalEntity);
        return true;
    }();
    (void)initialised;
}

CXmlLock::~CXmlLock()
{
    XmlMutex().unlock();
}

// ---------------------------------------------------------------------------------------------
// Text conversions

std::string Utf8ToLatin1(std::string_view utf8)
{
    if (IsAscii(utf8))
        return std::string(utf8);
    auto wide = tsl::DecodeUtf8(utf8);
    return tsl::Encode(wide ? *wide : tsl::NarrowToWide(utf8), tsl::CodePage::Latin1, '?');
}

std::string Latin1ToUtf8(std::string_view latin1)
{
    if (IsAscii(latin1))
        return std::string(latin1);
    std::string out;
    out.reserve(latin1.size() * 2);
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

std::wstring Utf8ToWide(std::string_view utf8)
{
    if (auto w = tsl::DecodeUtf8(utf8))
        return *std::move(w);
    return tsl::NarrowToWide(utf8);
}

} // namespace

int DocumentDepth(std::string_view fileName)
{
    std::string name(fileName);
    for (char& c : name)
        if (c == '/')
            c = '\\';
    int depth = 0;
    bool previousSeparator = false;
    for (char c : name) {
        const bool sep = c == '\\';
        if (sep && !previousSeparator)
            ++depth;
        previousSeparator = sep;
    }
    if (!name.empty() && name[0] == '\\')
        --depth;
    return depth;
}

// ---------------------------------------------------------------------------------------------
// CXmlBase

CXmlBase::CXmlBase(std::string baseFolder) : base_(std::move(baseFolder))
{
    xmlIndentTreeOutput = 1;
    xmlKeepBlanksDefault(0);
}

CXmlBase::~CXmlBase()
{
    FreeDocument();
}

void CXmlBase::FreeDocument()
{
    if (doc_) {
        xmlFreeDoc(doc_);
        doc_ = nullptr;
    }
}

void CXmlBase::AddMessage(std::string_view text)
{
    ++messageCount_;
    if (messages_.size() >= kMaxMessages)
        return;
    if (!messages_.empty())
        messages_ += " - ";
    if (messages_.size() + text.size() > kMaxMessages) {
        messages_.append(text.substr(0, kMaxMessages - messages_.size()));
        messages_ += " ...";
        return;
    }
    messages_.append(text);
}

std::string CXmlBase::DeclaredEncoding() const
{
    return doc_ && doc_->encoding ? C(doc_->encoding) : std::string();
}

xmlNodePtr CXmlBase::NewDocument(std::string_view type, int depth)
{
    FreeDocument();
    doc_ = xmlNewDoc(X("1.0"));
    if (!doc_)
        throw CTSLError(TSLERR_NEWDOC_CREATE, "NewDocument: can't create");
    if (type.size() > 16)
        throw CTSLError(TSLERR_NEWDOC_TYPE, "NewDocument: type overflow");
    const std::string typeName(type);
    std::string system;
    for (int i = 0; i < depth; ++i)
        system += "../";
    system += typeName + ".dtd";
    if (!xmlCreateIntSubset(doc_, X(typeName.c_str()), nullptr, X(system.c_str())))
        throw CTSLError(TSLERR_NEWDOC_DTD, "NewDocument: can't create new dtd entry");
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc_), xmlNewDocComment(doc_, X(kGeneratedComment)));
    xmlNodePtr root = xmlNewDocNode(doc_, ns_, X(typeName.c_str()), nullptr);
    if (!root)
        throw CTSLError(TSLERR_NEWDOC_NODE, "NewDocument: can't get new doc node");
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc_), root);
    return root;
}

void CXmlBase::SaveDocument(std::string path)
{
    NormalizeFolderPath(path);
    messages_.clear();
    int err = 0;
    {
        CollectorScope collect(this);
        xmlChar* mem = nullptr;
        int size = 0;
        if (doc_)
            xmlDocDumpFormatMemoryEnc(doc_, &mem, &size, utf8_ ? "UTF-8" : "ISO-8859-1", 1);
        if (!mem || size < 0) {
            err = EIO;
        } else {
            err = tsl::ReplaceFileContents(path, std::string_view(C(mem), static_cast<size_t>(size)));
        }
        xmlFree(mem);
    }
    if (err != 0)
        throw CTSLError(TSLERR_WRITE, "can't write document '%s' (%d, %d) [%s]", path,
                        static_cast<int>(tsl::WinErrorFromErrno(err)), err, messages_);
}

std::string CXmlBase::ReadDocumentFile(std::string_view name, std::string& path)
{
    path = base_ + std::string(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            throw CTSLError(TSLERR_FILE, "File not found: %s", name);
        throw CTSLError(TSLERR_FILE, "Error %d", static_cast<int>(tsl::WinErrorFromErrno(err)));
    }
    std::string bytes;
    const int err = tsl::ReadWholeFile(path, bytes);
    if (err != 0) {
        FreeDocument();
        AddMessage(tsl::Format("can't read '%s': %s", path, std::strerror(err)));
        throw CTSLError::WithDetails(TSLERR_SYNTAX, messages_, "ParseXmlFile: xml syntax error");
    }
    return bytes;
}

xmlNodePtr CXmlBase::ParseXmlFile(std::string_view name)
{
    std::string full;
    const std::string bytes = ReadDocumentFile(name, full);
    return ParseXmlMemory(bytes, full);
}

xmlNodePtr CXmlBase::ParseXmlMemory(std::string_view bytes, std::string_view name)
{
    FreeDocument();
    const std::string url(name);
    {
        CollectorScope collect(this);
        if (bytes.size() > static_cast<size_t>(INT_MAX))
            AddMessage("document too large");
        else
            doc_ = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), url.c_str(), nullptr, kParseOptions);
    }
    if (!doc_)
        throw CTSLError::WithDetails(TSLERR_SYNTAX, messages_, "ParseXmlFile: xml syntax error");
    xmlNodePtr root = xmlDocGetRootElement(doc_);
    if (!root)
        throw CTSLError(TSLERR_EMPTY, "ParseXmlFile: empty document");
    return root;
}

namespace {

// The parser reports some faults through the generic channel (stderr) as well: while a document
// streams they count as messages and are never printed. Their text is not kept, as the parse of
// the whole tree that follows reports such a document.
void CountGeneric(void* ctx, const char*, ...)
{
    static_cast<CXmlBase*>(ctx)->AddMessage("");
}

class GenericScope {
public:
    explicit GenericScope(CXmlBase* self) { xmlSetGenericErrorFunc(self, CountGeneric); }
    ~GenericScope() { xmlSetGenericErrorFunc(nullptr, nullptr); }
    GenericScope(const GenericScope&) = delete;
    GenericScope& operator=(const GenericScope&) = delete;
};

// A whole parse whose tree builder is libxml2's own, but for two steps: the root is handed over
// once its start tag is read, and when a child element of the root ends, the root's children up
// to it are handed over in order and freed. So the parser, its messages and every node are those
// of a whole parse; only the tree never grows past one child of the root (and the nodes before
// it). What the parser looks at of the tree while it parses is its current element and that
// element's last children: under the root that decides only whether blank text is kept, and
// blank text is no content, neither for the readers nor for the signature.
struct Stream {
    xmlParserCtxtPtr ctxt = nullptr;
    const CXmlBase::StreamVisitor* visit = nullptr;
    xmlNodePtr root = nullptr;
    bool ok = true;
    std::exception_ptr thrown;              // by a visit: it must not pass through the parser
    startElementNsSAX2Func start = nullptr; // libxml2's own tree builder
    endElementNsSAX2Func end = nullptr;

    // One visit; a false one or one that throws stops the parser.
    void Visit(xmlNodePtr node, bool isRoot)
    {
        if (!ok)
            return;
        try {
            ok = (*visit)(node, isRoot);
        } catch (...) {
            thrown = std::current_exception();
            ok = false;
        }
        if (!ok)
            xmlStopParser(ctxt);
    }

    // The root's children up to and with `last` (all of them for null) handed over and freed.
    void HandOver(xmlNodePtr last)
    {
        while (xmlNodePtr child = root->children) {
            const bool done = child == last;
            Visit(child, false);
            xmlUnlinkNode(child);
            xmlFreeNode(child);
            if (done)
                break;
        }
    }

    static Stream& Of(void* ctx) { return *static_cast<Stream*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

    static void Start(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nbNs,
                      const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes)
    {
        Stream& s = Of(ctx);
        s.start(ctx, localname, prefix, uri, nbNs, namespaces, nbAttributes, nbDefaulted, attributes);
        // Entity texts are parsed in contexts of their own that share the handlers: only the
        // document's own root counts.
        auto* c = static_cast<xmlParserCtxtPtr>(ctx);
        if (c != s.ctxt || s.root || !c->node || c->node->parent != reinterpret_cast<xmlNodePtr>(c->myDoc))
            return;
        s.root = c->node;
        s.Visit(s.root, true);
    }

    static void End(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri)
    {
        Stream& s = Of(ctx);
        auto* c = static_cast<xmlParserCtxtPtr>(ctx);
        const xmlNodePtr ended = c->node;
        s.end(ctx, localname, prefix, uri);
        if (c == s.ctxt && s.root && ended && ended->parent == s.root)
            s.HandOver(ended);
    }
};

struct FreeContext {
    void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};
struct FreeDoc {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};

} // namespace

bool CXmlBase::StreamXmlMemory(std::string_view bytes, std::string_view name, const StreamVisitor& visit,
                               std::string& encoding)
{
    FreeDocument();
    if (bytes.size() > static_cast<size_t>(INT_MAX))
        return false;
    const std::string url(name);
    const std::string before = messages_;
    const size_t counted = messageCount_;
    bool ok = false;
    std::exception_ptr thrown;
    {
        CollectorScope collect(this);
        GenericScope generic(this);
        std::unique_ptr<xmlParserCtxt, FreeContext> ctxt(xmlNewParserCtxt());
        if (ctxt && ctxt->sax) {
            Stream s;
            s.ctxt = ctxt.get();
            s.visit = &visit;
            s.start = ctxt->sax->startElementNs;
            s.end = ctxt->sax->endElementNs;
            if (s.start && s.end) {
                ctxt->sax->startElementNs = Stream::Start;
                ctxt->sax->endElementNs = Stream::End;
                ctxt->_private = &s;
                // The very read that ParseXmlMemory does, in a context of our own.
                std::unique_ptr<xmlDoc, FreeDoc> doc(xmlCtxtReadMemory(
                    ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), url.c_str(), nullptr, kParseOptions));
                if (doc && s.root && xmlDocGetRootElement(doc.get()) == s.root) {
                    s.HandOver(nullptr);
                    ok = s.ok && messageCount_ == counted;
                    encoding = doc->encoding ? C(doc->encoding) : std::string();
                }
                thrown = s.thrown;
            }
        }
    }
    messages_ = before;
    if (thrown)
        std::rethrow_exception(thrown);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// CtslXmlExtensions

bool CtslXmlExtensions::IsElement(xmlNodePtr node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, X(name));
}

xmlNodePtr CtslXmlExtensions::NextElement(xmlNodePtr node)
{
    while (node && (node->type == XML_COMMENT_NODE || xmlIsBlankNode(node)))
        node = node->next;
    return node;
}

std::string CtslXmlExtensions::NodeTextUtf8(xmlNodePtr first)
{
    // Entity references contribute nothing: entities are never expanded.
    std::string out;
    for (xmlNodePtr n = first; n; n = n->next)
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
            out += C(n->content);
    return out;
}

namespace {

// The text NodeTextUtf8 joins, without a copy where it is one text node (names, values and
// texts almost always are); `joined` holds it otherwise.
std::string_view NodeText(xmlNodePtr first, std::string& joined)
{
    if (!first)
        return {};
    if (!first->next && (first->type == XML_TEXT_NODE || first->type == XML_CDATA_SECTION_NODE))
        return first->content ? std::string_view(C(first->content)) : std::string_view();
    joined = CtslXmlExtensions::NodeTextUtf8(first);
    return joined;
}

xmlNodePtr AttributeChildren(xmlNodePtr node, const char* name)
{
    if (!node || node->type != XML_ELEMENT_NODE)
        return nullptr;
    for (xmlAttrPtr a = node->properties; a; a = a->next)
        if (xmlStrEqual(a->name, X(name)))
            return a->children;
    return nullptr;
}

} // namespace

std::string CtslXmlExtensions::AttributeUtf8(xmlNodePtr node, const char* name)
{
    return NodeTextUtf8(AttributeChildren(node, name));
}

std::string CtslXmlExtensions::GetAttribute(xmlNodePtr node, const char* name)
{
    std::string joined;
    return Utf8ToLatin1(NodeText(AttributeChildren(node, name), joined));
}

std::wstring CtslXmlExtensions::GetAttributeW(xmlNodePtr node, const char* name)
{
    std::string joined;
    return Utf8ToWide(NodeText(AttributeChildren(node, name), joined));
}

std::string CtslXmlExtensions::ReadContent(xmlNodePtr element)
{
    std::string joined;
    return element ? Utf8ToLatin1(NodeText(NextElement(element->children), joined)) : std::string();
}

std::wstring CtslXmlExtensions::ReadContentW(xmlNodePtr element)
{
    std::string joined;
    return element ? Utf8ToWide(NodeText(NextElement(element->children), joined)) : std::wstring();
}

xmlNodePtr CtslXmlExtensions::AddTextChild(xmlNodePtr parent, std::string_view latin1, const char* name)
{
    return xmlNewTextChild(parent, ns_, X(name), X(Latin1ToUtf8(latin1).c_str()));
}

xmlNodePtr CtslXmlExtensions::AddTextChildW(xmlNodePtr parent, std::wstring_view text, const char* name)
{
    return xmlNewTextChild(parent, ns_, X(name), X(tsl::WideToNarrow(text).c_str()));
}

void CtslXmlExtensions::SetAttribute(xmlNodePtr node, std::string_view latin1, const char* name)
{
    xmlSetProp(node, X(name), X(Latin1ToUtf8(latin1).c_str()));
}

void CtslXmlExtensions::AddEmptyComment(xmlNodePtr parent)
{
    xmlAddChild(parent, xmlNewDocComment(doc_, X(" ")));
}

namespace {

// Comments, every text node and blank character data are passed over between "text" elements.
xmlNodePtr SkipToTextElement(xmlNodePtr node)
{
    while (node && (node->type == XML_COMMENT_NODE || node->type == XML_TEXT_NODE || xmlIsBlankNode(node)))
        node = node->next;
    return node;
}

void ReadTextSet(xmlNodePtr element, TextSet& set, const char* who)
{
    if (!element)
        return;
    xmlNodePtr node = SkipToTextElement(element->children);
    if (!CtslXmlExtensions::IsElement(node, "text"))
        return;
    for (; node; node = SkipToTextElement(node->next)) {
        if (!CtslXmlExtensions::IsElement(node, "text"))
            throw CTSLError(TSLERR_STRUCTURE, "GetTextSet: expected <text>");
        const std::string lang = CtslXmlExtensions::GetAttribute(node, "lang");
        if (!set.AddW(lang, CtslXmlExtensions::ReadContentW(node)))
            throw CTSLError(TSLERR_STRUCTURE, "%s: lang already defined %s", who, lang);
    }
}

// The node of the chosen text, or throws as the layer defines.
xmlNodePtr ChooseMultilingual(xmlNodePtr element, std::string_view lang)
{
    xmlNodePtr node = element ? CtslXmlExtensions::NextElement(element->children) : nullptr;
    // Only the name is compared, as the tree names a text node "text" too.
    auto named = [](xmlNodePtr n) { return n && xmlStrEqual(n->name, X("text")); };
    if (!named(node))
        throw CTSLError(TSLERR_STRUCTURE, "<text> missing");
    xmlNodePtr english = nullptr;
    xmlNodePtr last = nullptr;
    for (; node; node = CtslXmlExtensions::NextElement(node->next)) {
        if (!named(node))
            throw CTSLError(TSLERR_STRUCTURE, "GetMultilingualText: expected <text>");
        const std::string code = CtslXmlExtensions::AttributeUtf8(node, "lang");
        if (code.size() != 2)
            throw CTSLError(TSLERR_STRUCTURE, "GetMultilingualText: <text> without lang attribute");
        if (CtslXmlExtensions::NodeTextUtf8(CtslXmlExtensions::NextElement(node->children)).empty())
            throw CTSLError(TSLERR_STRUCTURE, "GetMultilingualText: text missing");
        if (code == lang)
            return node;
        if (code == "en")
            english = node;
        last = node;
    }
    return english ? english : last;
}

} // namespace

// Both readers take the wide content, so that the two forms of every entry agree.
void CtslXmlExtensions::GetTextSet(xmlNodePtr element, TextSet& set)
{
    ReadTextSet(element, set, "GetTextSet");
}

void CtslXmlExtensions::GetTextSetW(xmlNodePtr element, TextSet& set)
{
    ReadTextSet(element, set, "GetTextSetW");
}

std::string CtslXmlExtensions::GetMultilingualText(xmlNodePtr element, std::string_view lang)
{
    return ReadContent(ChooseMultilingual(element, lang));
}

std::wstring CtslXmlExtensions::GetMultilingualTextW(xmlNodePtr element, std::string_view lang)
{
    return ReadContentW(ChooseMultilingual(element, lang));
}

xmlNodePtr CtslXmlExtensions::PutTextSetW(xmlNodePtr parent, const TextSet& set, const char* name)
{
    xmlNodePtr element = xmlNewDocNode(doc_, ns_, X(name), nullptr);
    xmlAddChild(parent, element);
    for (const auto& [lang, entry] : set)
        SetAttribute(AddTextChildW(element, entry.wide, "text"), lang, "lang");
    return element;
}

// The narrow form is the code page 1250 one; written through its wide twin so that no
// character is misread as Latin-1.
xmlNodePtr CtslXmlExtensions::PutTextSet(xmlNodePtr parent, const TextSet& set, const char* name)
{
    return PutTextSetW(parent, set, name);
}

xmlNodePtr CtslXmlExtensions::PutTextSetIfAnyW(xmlNodePtr parent, const TextSet& set, const char* name)
{
    return set.Empty() ? nullptr : PutTextSetW(parent, set, name);
}

xmlNodePtr CtslXmlExtensions::PutTextSetIfAny(xmlNodePtr parent, const TextSet& set, const char* name)
{
    return PutTextSetIfAnyW(parent, set, name);
}

} // namespace ZEL
