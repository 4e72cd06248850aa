// The XML document layer over libxml2: one document per object, parsed without network
// access, DTD loading or entity substitution, and saved whole or not at all.
#pragma once
#include "tslCommon/TSLError.h"
#include "tslCommon/TextSet.h"

#include <libxml/tree.h>

#include <functional>
#include <string>
#include <string_view>

namespace ZEL {

// Error codes of the layer and the document classes.
enum TslXmlError {
    TSLERR_STRUCTURE = 0,
    TSLERR_WRONG_TYPE = 1,
    TSLERR_NEWDOC_CREATE = 2,
    TSLERR_NEWDOC_TYPE = 3,
    TSLERR_NEWDOC_DTD = 4,
    TSLERR_NEWDOC_NODE = 5,
    TSLERR_WRITE = 6,
    TSLERR_SYNTAX = 7,
    TSLERR_EMPTY = 9,
    TSLERR_SIGNATURE = 10,
    TSLERR_FILE = 11,
    TSLERR_DUPLICATE_ITEM = 101,
    TSLERR_MISSING_NAME = 102,
};

// All XML work of the process is serialised by this one recursive lock; every XML object
// holds it for its whole life, so a thread may open a second object while it holds one.
class CXmlLock {
public:
    CXmlLock();
    ~CXmlLock();
    CXmlLock(const CXmlLock&) = delete;
    CXmlLock& operator=(const CXmlLock&) = delete;
};

class CXmlBase {
    CXmlLock lock_; // first in, last out

public:
    // `baseFolder` is put in front of every name given to ParseXmlFile, unchanged.
    explicit CXmlBase(std::string baseFolder);
    virtual ~CXmlBase();
    CXmlBase(const CXmlBase&) = delete;
    CXmlBase& operator=(const CXmlBase&) = delete;

    // A new document with a document type declaration ("../" times depth, type, ".dtd"),
    // the generated-file comment and an empty root element named after the type.
    xmlNodePtr NewDocument(std::string_view type, int depth);
    // Writes the document; a failed save leaves an older file of that name as it was.
    void SaveDocument(std::string path);
    // Parses base folder + name; returns the root element.
    xmlNodePtr ParseXmlFile(std::string_view name);
    // Parses a document held in memory; `name` is used in messages.
    xmlNodePtr ParseXmlMemory(std::string_view bytes, std::string_view name);

    // Parses a document held in memory as ParseXmlMemory does, but never holds its whole tree:
    // `visit` sees the root element first (name and attributes, no children yet), then each child
    // of the root in order as a complete subtree, freed once seen. True when the document was
    // parsed without one parser message and every visit returned true, with `encoding` set to what
    // DeclaredEncoding gives for it; false otherwise. Either way no document is held after, and the
    // messages are as they were before: a caller that gets false reads the document with
    // ParseXmlMemory for the outcome it reports. What a visit throws stops the parse and is
    // thrown on once the parser is gone.
    using StreamVisitor = std::function<bool(xmlNodePtr node, bool isRoot)>;
    bool StreamXmlMemory(std::string_view bytes, std::string_view name, const StreamVisitor& visit,
                         std::string& encoding);

    xmlDocPtr Document() const { return doc_; }
    void SetUtf8Output(bool utf8) { utf8_ = utf8; }
    // The encoding named in the XML declaration of the parsed document, as written.
    std::string DeclaredEncoding() const;

    // Messages from libxml2 are collected while a parse or save runs.
    void AddMessage(std::string_view text);

protected:
    void FreeDocument();
    // The bytes of base folder + name and that path, read as ParseXmlFile reads them; throws what
    // it throws for a file that is missing or cannot be read.
    std::string ReadDocumentFile(std::string_view name, std::string& path);

    xmlDocPtr doc_ = nullptr;
    xmlNsPtr ns_ = nullptr; // always none
    std::string base_;
    std::string messages_;
    size_t messageCount_ = 0; // every message, also those past the limit of `messages_`
    bool utf8_ = false;
};

class CtslXmlExtensions : public CXmlBase {
public:
    using CXmlBase::CXmlBase;

    // The node itself or the first following sibling that is neither a comment nor blank text.
    static xmlNodePtr NextElement(xmlNodePtr node);

    // Narrow readers give Latin-1 (characters beyond it read as '?'), wide readers the text.
    static std::string GetAttribute(xmlNodePtr node, const char* name);
    static std::wstring GetAttributeW(xmlNodePtr node, const char* name);
    static std::string ReadContent(xmlNodePtr element);
    static std::wstring ReadContentW(xmlNodePtr element);

    // Writers: narrow texts are Latin-1. Markup characters in the text are escaped.
    xmlNodePtr AddTextChild(xmlNodePtr parent, std::string_view latin1, const char* name);
    xmlNodePtr AddTextChildW(xmlNodePtr parent, std::wstring_view text, const char* name);
    static void SetAttribute(xmlNodePtr node, std::string_view latin1, const char* name);

    // The element's "text" children (language in "lang") into the set.
    static void GetTextSet(xmlNodePtr element, TextSet& set);
    static void GetTextSetW(xmlNodePtr element, TextSet& set);
    // One text of the element's "text" children: the wanted language, else "en", else the last.
    static std::string GetMultilingualText(xmlNodePtr element, std::string_view lang);
    static std::wstring GetMultilingualTextW(xmlNodePtr element, std::string_view lang);

    // An element holding one "text" child per entry, also for an empty set.
    xmlNodePtr PutTextSet(xmlNodePtr parent, const TextSet& set, const char* name);
    xmlNodePtr PutTextSetW(xmlNodePtr parent, const TextSet& set, const char* name);
    // The same, but nothing (null) for an empty set.
    xmlNodePtr PutTextSetIfAny(xmlNodePtr parent, const TextSet& set, const char* name);
    xmlNodePtr PutTextSetIfAnyW(xmlNodePtr parent, const TextSet& set, const char* name);

    // An empty comment (one blank), as the writers put between sections.
    void AddEmptyComment(xmlNodePtr parent);

    static bool IsElement(xmlNodePtr node, const char* name);
    // The UTF-8 text and character-data children from `first` on, concatenated.
    static std::string NodeTextUtf8(xmlNodePtr first);
    // The UTF-8 value of an attribute; empty when missing.
    static std::string AttributeUtf8(xmlNodePtr node, const char* name);
};

// Folder levels of a document's file name, for the "../" of its document type declaration.
int DocumentDepth(std::string_view fileName);

// UTF-8 from and to Latin-1 bytes.
std::string Utf8ToLatin1(std::string_view utf8);
std::string Latin1ToUtf8(std::string_view latin1);

} // namespace ZEL
