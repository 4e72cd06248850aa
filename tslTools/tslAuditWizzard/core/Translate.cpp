#include "Translate.h"

#include "platform/text.h"

namespace audit {

namespace {

// Our own texts in the single-byte page of the results.
std::string Cp1252(std::string_view utf8)
{
    return tsl::Encode(tsl::NarrowToWide(utf8), tsl::CodePage::Cp1252);
}

enum class Extra { None, Mark, Version };

struct Action {
    std::string_view code;
    std::string text;
    Extra extra;
};

const std::vector<Action>& Actions()
{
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

bool IsSeparator(char c)
{
    return c == '/' || c == ' ' || c == '\\';
}

char At(std::string_view s, std::size_t i)
{
    return i < s.size() ? s[i] : '\0';
}

} // namespace

std::string DisplayText(std::string_view serverBytes)
{
    if (auto text = tsl::Recode(serverBytes, tsl::CodePage::Cp1250, tsl::CodePage::Cp1252))
        return *text;
    return std::string(serverBytes);
}

std::optional<std::size_t> TranslatePath(const TreeLevel& root, std::string_view input, std::string& out)
{
    std::string path(input);
    const TreeLevel* level = &root;
    bool data = false;
    std::size_t pos = 0;
    for (;;) {
        std::string_view rest = std::string_view(path).substr(pos);
        if (!data && rest.starts_with("DAT/")) {
            pos += 4;
            out += "Daten/";
            data = true;
            rest = std::string_view(path).substr(pos);
        }
        if (rest.starts_with("BAK/")) {
            path.replace(pos, 3, "SVC");
            out += "Daten/Backup/";
        }
        std::size_t end = pos;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::string_view component = std::string_view(path).substr(pos, end - pos);
        const TreeNode* found = nullptr;
        for (const TreeNode& node : *level)
            if (node.name == component) {
                found = &node;
                break;
            }
        if (!found) {
            if (!data)
                return std::nullopt;
            out += component;
            return end;
        }
        if (found->type == 'C') {
            out += DisplayText(found->displayName);
            out += '/';
            level = &found->children;
            pos = end < path.size() ? end + 1 : end;
            continue;
        }
        if (found->type == 'O')
            out += data ? std::string(component) : DisplayText(found->displayName);
        return end;
    }
}

std::string TranslateUser(std::string_view field, const TreeLevel& root, bool raw)
{
    if (raw)
        return std::string(field);
    if (!field.empty() && (field[0] == '/' || field[0] == '\\')) {
        std::string out;
        if (TranslatePath(root, field.substr(1), out))
            return out;
        return std::string(field);
    }
    if (field == "---")
        return "tessaline";
    return std::string(field);
}

std::string TranslateAction(std::string_view field, const TreeLevel& root, bool raw)
{
    if (raw)
        return std::string(field);
    for (const Action& action : Actions()) {
        if (!field.starts_with(action.code))
            continue;
        std::size_t start = std::min(field.size(), action.code.size() + 1);
        if (At(field, start) == '/' || At(field, start) == '\\')
            ++start;
        std::string out;
        const auto behind = TranslatePath(root, field.substr(start), out);
        out += " - ";
        out += action.text;
        if (behind) {
            const std::size_t p = start + *behind;
            if (action.extra == Extra::Mark) {
                if (At(field, p + 5) == 'S')
                    out += "gesetzt";
                else if (At(field, p + 5) == 'R')
                    out += Cp1252("zurückgesetzt");
            } else if (action.extra == Extra::Version) {
                if (At(field, p + 1) == 'D')
                    out += Cp1252("Entwurfsversion Parameter geändert:");
                else if (At(field, p + 1) == 'P')
                    out += Cp1252("Entwurfsversion angelegt und Parameter geändert:");
                if (p + 2 < field.size())
                    out += field.substr(p + 2);
            }
        }
        return out;
    }
    return std::string(field);
}

} // namespace audit
