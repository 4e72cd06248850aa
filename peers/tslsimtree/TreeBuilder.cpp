#include "peers/tslsimtree/TreeBuilder.h"

#include "tslCommon/InstIO.h"
#include "tslCommon/ItemsIO.h"
#include "platform/text.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace tslsimtree {

namespace {

struct ListPlan {
    std::string uid;
    bool utf8 = true;
    std::vector<CItemInfo> items;
    std::set<std::string> keys;
};

struct ObjectPlan {
    std::string path; // relative to the root, '/'-separated
    std::unique_ptr<CInstance> instance;
};

class Parser {
public:
    void Run(std::string_view text)
    {
        lists_["/"];
        size_t pos = 0;
        while (pos <= text.size()) {
            ++line_;
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos)
                end = text.size();
            Statement(Tokens(text.substr(pos, end - pos)));
            pos = end + 1;
        }
        if (!open_.empty())
            Fail("\"end\" missing for a nested property");
    }

    std::map<std::string, ListPlan> lists_;
    std::vector<ObjectPlan> objects_;

private:
    [[noreturn]] void Fail(const std::string& what) const { throw DescriptionError(line_, what); }

    std::vector<std::string> Tokens(std::string_view l) const
    {
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        std::vector<std::string> out;
        size_t i = 0;
        while (i < l.size()) {
            while (i < l.size() && (l[i] == ' ' || l[i] == '\t'))
                ++i;
            if (i >= l.size() || (out.empty() && l[i] == '#'))
                break;
            std::string token;
            bool quoted = false;
            for (; i < l.size() && (quoted || (l[i] != ' ' && l[i] != '\t')); ++i) {
                if (l[i] == '"') {
                    quoted = !quoted;
                } else if (quoted && l[i] == '\\' && i + 1 < l.size()) {
                    token += l[++i];
                } else {
                    token += l[i];
                }
            }
            if (quoted)
                Fail("unterminated quote");
            out.push_back(std::move(token));
        }
        return out;
    }

    // A relative path below the root: no empty, "." or ".." segments, no '\', ':' or control bytes.
    std::string CheckedPath(const std::string& path, bool folder) const
    {
        std::string rel = path;
        if (!rel.empty() && rel.front() == '/')
            rel.erase(0, 1);
        if (folder && !rel.empty() && rel.back() == '/')
            rel.pop_back();
        if (rel.empty()) {
            if (folder)
                return rel;
            Fail("empty path");
        }
        size_t start = 0;
        while (start <= rel.size()) {
            size_t end = rel.find('/', start);
            if (end == std::string::npos)
                end = rel.size();
            const std::string seg = rel.substr(start, end - start);
            if (seg.empty() || seg == "." || seg == "..")
                Fail("path leaves the tree: " + path);
            start = end + 1;
        }
        for (unsigned char c : rel)
            if (c < 0x20 || c == '\\' || c == ':')
                Fail("bad character in path: " + path);
        return rel;
    }

    // The container path in its one form: "/" or "/A/B/".
    std::string Container(const std::string& path) const
    {
        const std::string rel = CheckedPath(path, true);
        return rel.empty() ? "/" : "/" + rel + "/";
    }

    static bool SafeSegment(const std::string& name)
    {
        if (name.empty() || name == "." || name == "..")
            return false;
        for (unsigned char c : name)
            if (c < 0x20 || c == '/' || c == '\\' || c == ':')
                return false;
        return true;
    }

    static bool IsContainerClass(const std::string& cls)
    {
        return cls != "nil" && cls != "fil" && cls != "obj" && cls != "srv";
    }

    static bool Split(const std::string& token, std::string& key, std::string& value)
    {
        const size_t eq = token.find('=');
        if (eq == std::string::npos)
            return false;
        key = token.substr(0, eq);
        value = token.substr(eq + 1);
        return true;
    }

    std::wstring Wide(const std::string& utf8) const
    {
        auto w = tsl::DecodeUtf8(utf8);
        if (!w)
            Fail("text is not UTF-8");
        return *w;
    }

    // Narrow fields of the documents are Latin-1.
    std::string Latin1(const std::string& utf8) const
    {
        const std::wstring w = Wide(utf8);
        for (wchar_t c : w)
            if (c > 0xFF)
                Fail("field beyond Latin-1: " + utf8);
        return tsl::Encode(w, tsl::CodePage::Latin1);
    }

    void Statement(const std::vector<std::string>& t)
    {
        if (t.empty())
            return;
        const std::string& kw = t[0];
        if (kw == "list")
            return ListStatement(t);
        if (kw == "item")
            return ItemStatement(t);
        if (kw == "object")
            return ObjectStatement(t);
        if (!current_)
            Fail("\"" + kw + "\" outside an object");
        if (kw == "admin" || kw == "properties") {
            if (!open_.empty())
                Fail("\"" + kw + "\" inside a nested property");
            admin_ = kw == "admin";
            return;
        }
        if (kw == "end") {
            if (open_.empty())
                Fail("\"end\" without a nested property");
            open_.pop_back();
            return;
        }
        PropertyStatement(t);
    }

    void ListStatement(const std::vector<std::string>& t)
    {
        if (t.size() < 2)
            Fail("list: container missing");
        ListPlan& list = lists_[Container(t[1])];
        for (size_t i = 2; i < t.size(); ++i) {
            std::string key, value;
            if (!Split(t[i], key, value))
                Fail("list: unknown field " + t[i]);
            if (key == "uid")
                list.uid = Latin1(value);
            else if (key == "encoding" && (value == "UTF-8" || value == "ISO-8859-1"))
                list.utf8 = value == "UTF-8";
            else
                Fail("list: unknown field " + t[i]);
        }
    }

    void ItemStatement(const std::vector<std::string>& t)
    {
        if (t.size() < 4)
            Fail("item: container, class and fsname wanted");
        const std::string container = Container(t[1]);
        CItemInfo item(Latin1(t[3]), Latin1(t[2]));
        if (t[3].empty())
            Fail("item: empty fsname");
        for (size_t i = 4; i < t.size(); ++i) {
            std::string key, value;
            if (t[i] == "production")
                item.SetProduction(true);
            else if (t[i] == "development")
                item.SetDevelopment(true);
            else if (t[i] == "deleted")
                item.SetDeleted(true);
            else if (!Split(t[i], key, value))
                Fail("item: unknown field " + t[i]);
            else if (key.rfind("name.", 0) == 0 && key.size() > 5)
                item.SetNameW(key.substr(5), Wide(value));
            else if (key.rfind("desc.", 0) == 0 && key.size() > 5)
                item.SetDescriptionW(key.substr(5), Wide(value));
            else if (key == "flags")
                item.SetFlags(Latin1(value));
            else if (key == "mode")
                item.SetMode(Latin1(value));
            else if (key == "alt")
                item.SetAlt(Latin1(value));
            else
                Fail("item: unknown field " + t[i]);
        }
        if (item.GetNames().Empty() && item.GetItemClass() != "nil")
            Fail("item: a name is needed (name.<lang>=...)");
        // A container gets its own list; one whose name would leave the tree (kept so that
        // tests can offer such names to a client) gets none.
        if (IsContainerClass(item.GetItemClass()) && SafeSegment(t[3]))
            lists_[Container(container + t[3] + "/")];
        ListPlan& list = lists_[container];
        if (!list.keys.insert(item.SortKey()).second)
            Fail("item: duplicate " + t[3]);
        list.items.push_back(std::move(item));
    }

    void ObjectStatement(const std::vector<std::string>& t)
    {
        if (!open_.empty())
            Fail("\"end\" missing before the next object");
        if (t.size() < 2)
            Fail("object: path missing");
        std::string rel = CheckedPath(t[1], false);
        auto inst = std::make_unique<CInstance>();
        char state = 'P';
        for (size_t i = 2; i < t.size(); ++i) {
            std::string key, value;
            if (!Split(t[i], key, value))
                Fail("object: unknown field " + t[i]);
            if (key == "class")
                inst->SetClass(Latin1(value));
            else if (key == "version")
                inst->SetVersion(Latin1(value));
            else if (key == "uid")
                inst->SetUid(Latin1(value));
            else if (key == "alt")
                inst->SetAlt(Latin1(value));
            else if (key == "section")
                inst->SetSectionName(Latin1(value));
            else if (key == "state" && (value == "P" || value == "D" || value == "X"))
                state = value[0];
            else
                Fail("object: unknown field " + t[i]);
        }
        if (state != 'P') {
            const size_t slash = rel.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
            const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
            rel = folder + (state == 'D' ? "$$DEV/" : "$$DEL/") + name;
        }
        admin_ = false;
        objects_.push_back({rel, std::move(inst)});
        current_ = objects_.back().instance.get();
    }

    void PropertyStatement(const std::vector<std::string>& t)
    {
        const std::string& kw = t[0];
        auto need = [&](size_t n) {
            if (t.size() != n)
                Fail(kw + ": " + std::to_string(n - 1) + " fields wanted");
        };
        CProperty* p = open_.empty() ? (admin_ ? current_->AddAdmin() : current_->AddProperty()) : open_.back()->AddChild();
        if (kw == "string" || kw == "number" || kw == "date" || kw == "choice") {
            need(3);
            std::string link = Latin1(t[1]);
            std::wstring value = Wide(t[2]);
            if (kw == "string")
                p->SetString(std::move(link), std::move(value));
            else if (kw == "number")
                p->SetNumber(std::move(link), std::move(value));
            else if (kw == "date")
                p->SetDate(std::move(link), std::move(value));
            else
                p->SetChoice(std::move(link), std::move(value));
        } else if (kw == "reference") {
            need(4);
            p->SetReference(Latin1(t[1]), Latin1(t[2]), Wide(t[3]));
        } else if (kw == "text") {
            if (t.size() < 3)
                Fail("text: link and at least one <lang>=<text> wanted");
            TextSet texts;
            for (size_t i = 2; i < t.size(); ++i) {
                std::string lang, value;
                if (!Split(t[i], lang, value) || lang.empty() || !texts.AddW(lang, Wide(value)))
                    Fail("text: bad or repeated language in " + t[i]);
            }
            p->SetStringTexts(Latin1(t[1]), std::move(texts));
        } else if (kw == "group" || kw == "list-property") {
            need(2);
            kw == "group" ? p->SetGroup(Latin1(t[1])) : p->SetList(Latin1(t[1]));
            open_.push_back(p);
        } else if (kw == "entity") {
            need(1);
            p->SetEntity("");
            open_.push_back(p);
        } else {
            Fail("unknown statement \"" + kw + "\"");
        }
    }

    int line_ = 0;
    CInstance* current_ = nullptr;
    bool admin_ = false;
    std::vector<CProperty*> open_;
};

} // namespace

void BuildTree(std::string_view description, const fs::path& root)
{
    Parser parser;
    parser.Run(description);

    fs::create_directories(root);
    const std::string base = root.string() + "/";
    for (const auto& [container, plan] : parser.lists_) {
        const std::string rel = container.substr(1); // "" or "A/B/"
        fs::create_directories(root / rel);
        CItemList list;
        list.SetUtf8(plan.utf8);
        for (const CItemInfo& item : plan.items)
            list.AddItem(item);
        CItemsIO io(base);
        io.Write(list, rel + "$$items.xml", plan.uid);
    }
    for (const ObjectPlan& object : parser.objects_) {
        fs::create_directories((root / object.path).parent_path());
        object.instance->Save(base, object.path);
    }
}

} // namespace tslsimtree
