// The document signature: an MD5 digest over a document's element names, attribute names and
// values and non-blank texts in document order, leaving out the signature element itself.
#pragma once
#include "tslCommon/CMD5.h"
#include "tslCommon/SignatureKeys.h"

#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>

namespace ZEL {

// One object serves one computation or one check.
class CXmlSignature : public CMD5 {
public:
    // Feeds the node, its following siblings and everything below them.
    void Add(xmlNodePtr node);
    // The digest text over the root element.
    std::string Compute(xmlNodePtr root);
    // 0 when the root's signature matches, 1 when it is missing, -1 when it does not match.
    int Verify(xmlNodePtr root);

    // 32 characters: per digest byte one of the high alphabet, one of the low alphabet.
    static std::string DigestText(const unsigned char digest[16], const tslsig::Alphabets& alphabets);
    // True for an element that bears the signature element's name.
    static bool IsSignatureElement(xmlNodePtr node);
};

// The check of a reader that walks the tree itself: it hands over the root and then each of the
// root's children in order, as it comes to them, so that the tree is walked once for both. The
// result is the one CXmlSignature::Verify gives for the same tree. Nothing handed over needs to
// outlive its call: a reader that streams may free each child once it is fed.
class CSignatureCheck {
public:
    // Feeds the root's name and attributes; the root must not be a signature element.
    explicit CSignatureCheck(xmlNodePtr root);
    ~CSignatureCheck();
    CSignatureCheck(const CSignatureCheck&) = delete;
    CSignatureCheck& operator=(const CSignatureCheck&) = delete;

    // One direct child of the root and everything below it (not its siblings).
    void Child(xmlNodePtr child);
    // After the last child: 0 match, 1 missing, -1 mismatch.
    int Result();

private:
    class Feeder;
    CXmlSignature signature_;
    std::unique_ptr<Feeder> feeder_;
    // The first signature element among the children: whether one came, and the digest text it
    // holds (none when its first child is no text, empty when that text has no content).
    bool sealed_ = false;
    std::optional<std::string> seal_;
};

} // namespace ZEL
