// The document signature: an MD5 digest over a document's element names, attribute names and
// values and non-blank texts in document order, leaving out the signature element itself.
#pragma once
#include "tslCommon/CMD5.h"
#include "tslCommon/SignatureKeys.h"

#include <libxml/tree.h>

#include <string>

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
};
