#include "tslCommon/XmlSignature.h"

#include <cstring>

namespace {

bool IsSignatureElement(xmlNodePtr node)
{
    const auto& name = tslsig::kSignatureElement;
    return node->type == XML_ELEMENT_NODE && node->name &&
           std::strlen(reinterpret_cast<const char*>(node->name)) == name.size() &&
           std::memcmp(node->name, name.data(), name.size()) == 0;
}

} // namespace

void CXmlSignature::Feed(const xmlChar* text)
{
    if (text)
        Update(text, std::strlen(reinterpret_cast<const char*>(text)));
}

void CXmlSignature::Add(xmlNodePtr node)
{
    for (; node; node = node->next) {
        if (node->type == XML_COMMENT_NODE || xmlIsBlankNode(node))
            continue;
        switch (node->type) {
        case XML_ELEMENT_NODE:
            if (IsSignatureElement(node))
                break;
            Feed(node->name);
            Add(reinterpret_cast<xmlNodePtr>(node->properties));
            Add(node->children);
            break;
        case XML_ATTRIBUTE_NODE:
            Feed(node->name);
            Add(node->children);
            break;
        case XML_TEXT_NODE:
            Feed(node->content);
            break;
        default: // character data, entity references, processing instructions
            break;
        }
    }
}

std::string CXmlSignature::DigestText(const unsigned char digest[16], const tslsig::Alphabets& alphabets)
{
    std::string text;
    text.reserve(32);
    for (int i = 0; i < 16; ++i) {
        text += alphabets.high[digest[i] >> 4];
        text += alphabets.low[digest[i] & 0x0F];
    }
    return text;
}

std::string CXmlSignature::Compute(xmlNodePtr root)
{
    Add(root);
    unsigned char digest[16];
    Final(digest);
    return DigestText(digest, tslsig::CurrentAlphabets());
}

int CXmlSignature::Verify(xmlNodePtr root)
{
    xmlNodePtr sig = root ? root->children : nullptr;
    while (sig && !IsSignatureElement(sig))
        sig = sig->next;
    if (!sig || !sig->children || sig->children->type != XML_TEXT_NODE)
        return 1;
    const std::string expected = Compute(root);
    const char* actual = reinterpret_cast<const char*>(sig->children->content);
    return actual && expected == actual ? 0 : -1;
}
