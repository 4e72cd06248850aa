/*
 * Computes and checks the document signature by walking the tree and feeding element names,
 * attribute names and values and non-blank texts into an MD5 digest, skipping every element named
 * as the signature element at any depth. CXmlSignature walks a whole tree in one call.
 * CSignatureCheck feeds the same walk in pieces (the root's name and attributes, then each child
 * as it is handed over), so both give the same digest for the same tree. The digest is spelled as
 * 32 characters and compared with the text of the first signature element among the root's
 * children.
 */
#include "tslCommon/XmlSignature.h"

#include <cstring>

namespace ZEL {

bool CXmlSignature::IsSignatureElement(xmlNodePtr node)
{
    const auto& name = tslsig::kSignatureElement;
    // Comparing the length first means a name that only begins with the signature name does not
    // match.
    return node->type == XML_ELEMENT_NODE && node->name &&
           std::strlen(reinterpret_cast<const char*>(node->name)) == name.size() &&
           std::memcmp(node->name, name.data(), name.size()) == 0;
}

namespace {

using IsSealElement = bool (*)(xmlNodePtr);
constexpr IsSealElement IsSignatureElement = &CXmlSignature::IsSignatureElement;

// Names and texts are short: they go to the digest gathered in blocks, which gives the same
// digest in far fewer calls.
class BlockFeeder {
public:
    explicit BlockFeeder(CMD5& md5) : md5_(md5) {}
    BlockFeeder(const BlockFeeder&) = delete;
    BlockFeeder& operator=(const BlockFeeder&) = delete;

    void Feed(const xmlChar* text)
    {
        if (!text)
            return;
        const std::size_t len = std::strlen(reinterpret_cast<const char*>(text));
        // A text that does not fit in the space left flushes first, so bytes reach the digest in
        // document order; e.g. 4000 used and 200 more: flush, then copy to the start.
        if (len > sizeof buffer_ - used_)
            Flush();
        // Texts of 4096 bytes or more bypass the buffer, after the flush above.
        if (len >= sizeof buffer_) {
            md5_.Update(text, len);
            return;
        }
        std::memcpy(buffer_ + used_, text, len);
        used_ += len;
    }
    void Flush()
    {
        if (used_)
            md5_.Update(buffer_, used_);
        used_ = 0;
    }

private:
    CMD5& md5_;
    std::size_t used_ = 0;
    unsigned char buffer_[4096];
};

void Walk(xmlNodePtr node, BlockFeeder& feeder);

// One node and everything below it.
void WalkOne(xmlNodePtr node, BlockFeeder& feeder)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
        // The signature element is left out whole, with its attributes and children, so the digest
        // it holds does not feed itself.
        if (IsSignatureElement(node))
            break;
        feeder.Feed(node->name);
        Walk(reinterpret_cast<xmlNodePtr>(node->properties), feeder);
        Walk(node->children, feeder);
        break;
    case XML_ATTRIBUTE_NODE:
        feeder.Feed(node->name);
        Walk(node->children, feeder);
        break;
    case XML_TEXT_NODE:
        // Whitespace-only texts are skipped, so indentation does not change the digest.
        if (!xmlIsBlankNode(node))
            feeder.Feed(node->content);
        break;
    default: // comments, character data, entity references, processing instructions
        break;
    }
}

void Walk(xmlNodePtr node, BlockFeeder& feeder)
{
    for (; node; node = node->next)
        WalkOne(node, feeder);
}

} // namespace

void CXmlSignature::Add(xmlNodePtr node)
{
    BlockFeeder feeder(*this);
    Walk(node, feeder);
    // Without this flush the last buffered texts would never reach the digest.
    feeder.Flush();
}

std::string CXmlSignature::DigestText(const unsigned char digest[16], const tslsig::Alphabets& alphabets)
{
    std::string text;
    text.reserve(32);
    for (int i = 0; i < 16; ++i) {
        // High nibble picks from one alphabet, low nibble from the other: byte 0x3A gives high[3]
        // then low[10].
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
    // 1 when no signature element is found, or when its first child is not text.
    if (!sig || !sig->children || sig->children->type != XML_TEXT_NODE)
        return 1;
    const std::string expected = Compute(root);
    const char* actual = reinterpret_cast<const char*>(sig->children->content);
    // A null content counts as a mismatch.
    return actual && expected == actual ? 0 : -1;
}

class CSignatureCheck::Feeder : public BlockFeeder {
public:
    using BlockFeeder::BlockFeeder;
};

CSignatureCheck::CSignatureCheck(xmlNodePtr root) : feeder_(std::make_unique<Feeder>(signature_))
{
    // The root as Walk takes it: its name, its attributes; its children come one by one.
    feeder_->Feed(root->name);
    // The root skips WalkOne's signature-element test, hence the constructor's precondition.
    Walk(reinterpret_cast<xmlNodePtr>(root->properties), *feeder_);
}

CSignatureCheck::~CSignatureCheck() = default;

void CSignatureCheck::Child(xmlNodePtr child)
{
    // Only the first signature element supplies the seal, as in Verify; later ones are still
    // skipped by WalkOne.
    if (!sealed_ && IsSignatureElement(child)) {
        sealed_ = true;
        if (const xmlNodePtr text = child->children; text && text->type == XML_TEXT_NODE)
            seal_ = text->content ? reinterpret_cast<const char*>(text->content) : "";
    }
    WalkOne(child, *feeder_);
}

int CSignatureCheck::Result()
{
    // Texts still in the buffer must reach the digest before Final.
    feeder_->Flush();
    if (!seal_)
        return 1;
    unsigned char digest[16];
    signature_.Final(digest);
    // A digest text is never empty, so a text without content fails as it should.
    return CXmlSignature::DigestText(digest, tslsig::CurrentAlphabets()) == *seal_ ? 0 : -1;
}

} // namespace ZEL
