// The central server's side of its signed documents, for the simulators and test helpers:
// the digest walk and its check, a reader of item lists and a writer of item lists and object
// documents. Written apart from the suite's document classes (libxml2 parses, OpenSSL hashes),
// so that a fault in the suite's reader or writer shows instead of cancelling out.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace simdocs {

// Digest text: the high half-byte of each digest byte picks a character of `high`, the low
// half-byte one of `low`.
struct Alphabets {
    std::string high = "k3x9m1q7c5v0b8n2";
    std::string low = "h6t0y4p9j2w8r1z5";
};

// The machine's override of the alphabets (HKEY_LOCAL_MACHINE "SOFTWARE\Zelvant
// Datentechnik\tessaline", value "DocumentDigestAlphabets": 32 characters, 16 distinct in each
// half), else the defaults.
Alphabets MachineAlphabets();
// Two alphabets from a 32-character text; nothing when a half has a repeated character.
std::optional<Alphabets> ParseAlphabets(std::string_view text);

// The digest text of a document: over every element name, attribute name and value and
// non-blank text in document order, outside elements named "signature". Nothing when the text
// is no well-formed document.
std::optional<std::string> Digest(std::string_view document, const Alphabets& alphabets);
// 0 when the root's "signature" child holds the digest, 1 when it is missing (or holds no text
// first), -1 when it differs; 1 as well for a text that is no document.
int CheckSignature(std::string_view document, const Alphabets& alphabets);
// The document with its first "<signature/>" replaced by the signature element holding the
// digest. Throws std::runtime_error when there is no such placeholder or no document.
std::string Sign(std::string document, const Alphabets& alphabets);

// Text sets: language -> UTF-8 text, in the order given.
using Texts = std::vector<std::pair<std::string, std::string>>;

struct Item {
    std::string cls, fsname, flags, mode, alt; // UTF-8
    bool production = false, development = false, deleted = false;
    Texts names, descriptions;
};

// The error number of a list that cannot be served (the numbers the suite's listings report).
enum ItemsError : int {
    kStructure = 0,  // a name without texts, a repeated language
    kWrongType = 1,  // the root is not "tsl-items"
    kSyntax = 7,     // not well-formed
    kEmpty = 9,      // no root element
    kSignature = 10, // missing or not matching
    kNotFound = 11,  // no such file
    kDuplicate = 101 // two items of one rank and fsname
};

// The items of a signed item list in listing order: containers, files and servers first,
// then objects, then "nil" items, each group by fsname (bytes of its Latin-1 form); or the
// error number.
struct ItemsRead {
    std::vector<Item> items;
    std::optional<int> error;
};
ItemsRead ReadItems(const std::filesystem::path& file, const Alphabets& alphabets);

// The display name for a language: that one, else "en", else "de"; "" for an item without
// names; nothing when the names hold none of these.
std::optional<std::string> DisplayName(const Item& item, std::string_view language);

// Signed documents as the central server writes them. Texts are UTF-8; `utf8` false writes
// ISO-8859-1 (characters beyond it as character references). The depth of the document type's
// reference follows the folder levels of `relative`.
struct ItemList {
    std::string uid;
    bool utf8 = true;
    std::vector<Item> items; // written in listing order
};
std::string ItemListText(const ItemList& list, const std::string& relative, const Alphabets& alphabets);

struct Property {
    std::string element; // "string", "number", "date", "choice", "reference", "entity", "list", "group"
    std::string link, cls, value;
    Texts texts; // a multilingual string when not empty
    std::vector<Property> children;
};
struct Object {
    std::string cls, version, uid, alt, section;
    std::vector<Property> admin, properties;
};
std::string ObjectText(const Object& object, const std::string& relative, const Alphabets& alphabets);

// Writes a text whole or not at all (temporary file, then rename); 0 or the errno.
int WriteWhole(const std::filesystem::path& file, std::string_view text);

} // namespace simdocs
