/*
 * Turns the raw user and message fields of a trail record into readable texts. TranslatePath walks
 * the object tree one path component at a time, writing display names through AppendServer and all
 * other text through Append, so the result knows which bytes came from the server. TranslateUser
 * and TranslateAction both hand the path part of a field to TranslatePath. TranslateAction also
 * adds the German text of the first action code that the field starts with. ScreenText later
 * decodes the collected bytes: the server runs as cp1250 and everything else as cp1252.
 */
#include "Translate.h"

#include "platform/text.h"

namespace audit {

namespace {

// Our own texts in the single-byte page of the results.
std::string Cp1252(std::string_view utf8)
{
    // Our texts are written as UTF-8 literals; they are widened, then encoded in cp1252, so they
    // sit in the same single-byte page as the trail's own characters.
    return tsl::Encode(tsl::NarrowToWide(utf8), tsl::CodePage::Cp1252);
}

// Extra says what the field holds behind the path. Mark means a set or reset letter five
// characters on; Version means a draft or productive letter, followed by text that is copied as it
// stands.
enum class Extra { None, Mark, Version };

// An empty text (USEV, EXTN, ERRO) gives only the translated path followed by " - ".
struct Action {
    std::string_view code;
    std::string text;
    Extra extra;
};

const std::vector<Action>& Actions()
{
    // Allocated on the first call and never deleted, so the table stays valid even during static
    // destruction. Codes are matched as prefixes in this order, and the first match wins.
    static const auto* table = new std::vector<Action>{
        {"ACTF", Cp1252("Entwurf in Produktivversion übernommen "), Extra::None},
        {"PUTF", Cp1252("Entwurfsversion angelegt und Änderungen vorgenommen "), Extra::None},
        {"MARK", Cp1252("Löschmarkierung "), Extra::Mark},
        {"PUTD", Cp1252("Daten anlegt oder verändert "), Extra::None},
        {"DELF", Cp1252("Entwurfsversion gelöscht "), Extra::None},
        {"USEV", "", Extra::Version},
        {"UPDI", Cp1252("Metainformation aufgefrischt "), Extra::None},
        {"EXTN", "", Extra::None},
        {"ERRO", "", Extra::None},
    };
    return *table;
}

// Any of these three characters ends a path component.
bool IsSeparator(char c)
{
    return c == '/' || c == ' ' || c == '\\';
}

// Gives '\0' past the end, so the look-ahead offsets in TranslateAction need no bounds checks of
// their own.
char At(std::string_view s, std::size_t i)
{
    return i < s.size() ? s[i] : '\0';
}

} // namespace

// An empty name adds no run. A run's offset is the byte position where the name begins in bytes.
void ResultText::AppendServer(std::string_view name)
{
    if (name.empty())
        return;
    serverRuns.emplace_back(bytes.size(), name.size());
    bytes += name;
}

namespace {

// Bytes of one page to UTF-8; a byte the page leaves open keeps its value as a character.
void AppendDecoded(std::string& out, std::string_view bytes, tsl::CodePage page)
{
    // First the whole text is decoded at once. If that fails, each byte is decoded alone, and a
    // byte the page cannot map to exactly one character becomes the code point of the same value.
    if (auto wide = tsl::Decode(bytes, page)) {
        out += tsl::WideToNarrow(*wide);
        return;
    }
    std::wstring wide;
    for (char c : bytes) {
        auto one = tsl::Decode(std::string_view(&c, 1), page);
        wide += one && one->size() == 1 ? (*one)[0] : wchar_t(static_cast<unsigned char>(c));
    }
    out += tsl::WideToNarrow(wide);
}

} // namespace

// Runs are taken in order. Example: bytes "ab" + "XY" + "/" with the run (2, 2) gives "ab" decoded
// as cp1252, "XY" as cp1250, then "/" as cp1252.
std::string ScreenText(const ResultText& text)
{
    std::string out;
    std::size_t pos = 0;
    const std::string_view bytes = text.bytes;
    for (const auto& [offset, length] : text.serverRuns) {
        // A run that overlaps the previous one or reaches past the end is skipped, so its bytes
        // are decoded as cp1252 together with the text around them.
        if (offset < pos || offset + length > bytes.size())
            continue;
        AppendDecoded(out, bytes.substr(pos, offset - pos), tsl::CodePage::Cp1252);
        AppendDecoded(out, bytes.substr(offset, length), tsl::CodePage::Cp1250);
        pos = offset + length;
    }
    AppendDecoded(out, bytes.substr(pos), tsl::CodePage::Cp1252);
    return out;
}

std::optional<std::size_t> TranslatePath(const TreeLevel& root, std::string_view input, ResultText& out)
{
    // A copy is needed because a BAK component is rewritten in place. The replacement has the same
    // length, so the positions returned still index the caller's input.
    std::string path(input);
    const TreeLevel* level = &root;
    bool data = false;
    std::size_t pos = 0;
    for (;;) {
        std::string_view rest = std::string_view(path).substr(pos);
        // Only one leading DAT/ is taken. From then on, a component the tree does not know is
        // copied literally instead of failing the translation.
        if (!data && rest.starts_with("DAT/")) {
            pos += 4;
            out.Append("Daten/");
            data = true;
            rest = std::string_view(path).substr(pos);
        }
        // BAK is looked up in the tree under the name SVC, while the output reads Daten/Backup/.
        if (rest.starts_with("BAK/")) {
            path.replace(pos, 3, "SVC");
            out.Append("Daten/Backup/");
        }
        std::size_t end = pos;
        // A component runs to the next separator or to the end of the path.
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::string_view component = std::string_view(path).substr(pos, end - pos);
        const TreeNode* found = nullptr;
        // The first node whose name equals the component exactly is taken.
        for (const TreeNode& node : *level)
            if (node.name == component) {
                found = &node;
                break;
            }
        // Outside the data folder an unknown component fails the whole path, although whatever was
        // already appended stays in out. Inside the data folder the raw component ends the path.
        if (!found) {
            if (!data)
                return std::nullopt;
            out.Append(component);
            return end;
        }
        // A container adds its display name and a slash, then the walk descends into its children
        // past the separator. If the path ends right after a container, the next component is
        // empty and is looked up like any other.
        if (found->type == 'C') {
            out.AppendServer(found->displayName);
            out.Append("/");
            level = &found->children;
            pos = end < path.size() ? end + 1 : end;
            continue;
        }
        // An object inside the data folder shows its own id; elsewhere it shows the server's
        // display name. A node of any other type appends nothing but still ends the path.
        if (found->type == 'O') {
            if (data)
                out.Append(component);
            else
                out.AppendServer(found->displayName);
        }
        return end;
    }
}

ResultText TranslateUser(std::string_view field, const TreeLevel& root, bool raw)
{
    // In raw mode every field stays exactly as the trail holds it.
    if (raw)
        return std::string(field);
    // A leading slash or backslash marks a path, which is translated without that character. If
    // translation fails, the unchanged field is returned and the partial output is dropped.
    if (!field.empty() && (field[0] == '/' || field[0] == '\\')) {
        ResultText out;
        if (TranslatePath(root, field.substr(1), out))
            return out;
        return std::string(field);
    }
    // Three dashes become the fixed name written in the code; any other text stays as it is.
    if (field == "---")
        return std::string("tessaline");
    return std::string(field);
}

ResultText TranslateAction(std::string_view field, const TreeLevel& root, bool raw)
{
    if (raw)
        return std::string(field);
    for (const Action& action : Actions()) {
        if (!field.starts_with(action.code))
            continue;
        // Skips the code and the one character behind it, capped at the field's length. Example:
        // for "ACTF /ROT/r1", start is 5; the '/' there moves it to 6, so the path is "ROT/r1".
        std::size_t start = std::min(field.size(), action.code.size() + 1);
        if (At(field, start) == '/' || At(field, start) == '\\')
            ++start;
        ResultText out;
        // The path is translated even when it fails; out then keeps what was appended before the
        // unknown component, and the action text still follows.
        const auto behind = TranslatePath(root, field.substr(start), out);
        out.Append(" - ");
        out.Append(action.text);
        if (behind) {
            // p indexes the field just behind the translated path. The Mark letter is read five
            // characters on, the Version letter one character on, and the rest of the field from
            // two on is copied unchanged.
            const std::size_t p = start + *behind;
            if (action.extra == Extra::Mark) {
                if (At(field, p + 5) == 'S')
                    out.Append("gesetzt");
                else if (At(field, p + 5) == 'R')
                    out.Append(Cp1252("zurückgesetzt"));
            } else if (action.extra == Extra::Version) {
                if (At(field, p + 1) == 'D')
                    out.Append(Cp1252("Entwurfsversion Parameter geändert:"));
                else if (At(field, p + 1) == 'P')
                    out.Append(Cp1252("Entwurfsversion angelegt und Parameter geändert:"));
                if (p + 2 < field.size())
                    out.Append(field.substr(p + 2));
            }
        }
        return out;
    }
    // A field that starts with no known code is returned unchanged.
    return std::string(field);
}

} // namespace audit
