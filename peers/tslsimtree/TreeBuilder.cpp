/*
 * Parses a line-based tree description into planned item lists and object documents, then writes
 * them below a root folder. Parser::Run turns each line into tokens and sends them to one
 * statement handler. "list" and "item" fill lists_, keyed by container path. "object" appends to
 * objects_ and makes that object the target of later property lines, kept in current_, admin_ and
 * open_. BuildTree runs the whole parse before it touches the disk, so a description error throws
 * before any folder or file is made.
 */
#include "peers/tslsimtree/TreeBuilder.h"

#include "platform/text.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace tslsimtree {

namespace {

// One container's list, plus the SortKey of each item already in it, which is how duplicates are
// found.
struct ListPlan {
    simdocs::ItemList list;
    std::set<std::string> keys;
};

// One object document and the place below the root where it is written; for states D and X this
// place already holds the "$$DEV/" or "$$DEL/" folder.
struct ObjectPlan {
    std::string path; // relative to the root, '/'-separated
    simdocs::Object object;
};

class Parser {
public:
    // Counts lines from 1, so line_ always holds the number of the line being handled. Because the
    // loop runs while pos <= size, text ending in '\n' gets one more, empty, line. That line
    // raises line_, which an "end missing" error then reports.
    void Run(std::string_view text)
    {
        // Makes sure the root list exists, so the root's "$$items.xml" is written even for an
        // empty description.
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
        // Drops a trailing '\r', so CRLF text tokenizes the same as LF text.
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        std::vector<std::string> out;
        size_t i = 0;
        while (i < l.size()) {
            while (i < l.size() && (l[i] == ' ' || l[i] == '\t'))
                ++i;
            // '#' starts a comment only as the first token of a line; later on a line it is plain
            // text.
            if (i >= l.size() || (out.empty() && l[i] == '#'))
                break;
            std::string token;
            bool quoted = false;
            // A quote toggles quoting anywhere in a token and is not kept, so "name.de=Oben und
            // unten" gives one token without quotes. A backslash escapes the next byte only inside
            // quotes; outside them it is copied as is.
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
        // Example: "/a/../../b.xml" becomes "a/../../b.xml", and its ".." segment fails. For a
        // folder, "/ROT/" becomes "ROT". A file path with a trailing slash ends in an empty
        // segment and fails.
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
        // "/ROT", "ROT/" and "/ROT/" all map to the key "/ROT/", so every spelling finds the same
        // ListPlan.
        const std::string rel = CheckedPath(path, true);
        return rel.empty() ? "/" : "/" + rel + "/";
    }

    static bool SafeSegment(const std::string& name)
    {
        // Unlike CheckedPath this also rejects '/', so a single fsname such as "a/b" cannot reach
        // a deeper folder.
        if (name.empty() || name == "." || name == "..")
            return false;
        for (unsigned char c : name)
            if (c < 0x20 || c == '/' || c == '\\' || c == ':')
                return false;
        return true;
    }

    static bool IsContainerClass(const std::string& cls)
    {
        // Any other class, such as "ROT" or "Gruppe", counts as a container and gets a list of its
        // own.
        return cls != "nil" && cls != "fil" && cls != "obj" && cls != "srv";
    }

    static bool Split(const std::string& token, std::string& key, std::string& value)
    {
        // Splits at the first '=', so later '=' stay in the value; "name.de=a=b" gives key
        // "name.de" and value "a=b".
        const size_t eq = token.find('=');
        if (eq == std::string::npos)
            return false;
        key = token.substr(0, eq);
        value = token.substr(eq + 1);
        return true;
    }

    // Texts are UTF-8 and must be able to stand in XML.
    std::string Text(const std::string& utf8) const
    {
        if (!tsl::IsValidUtf8(utf8))
            Fail("text is not UTF-8");
        for (unsigned char c : utf8)
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                Fail("control character in a text");
        return utf8;
    }

    // Narrow fields of the documents are Latin-1.
    std::string Latin1(const std::string& utf8) const
    {
        // Widens the checked UTF-8 text and rejects any code point above 0xFF. The text is
        // returned still in UTF-8.
        for (wchar_t c : tsl::NarrowToWide(Text(utf8)))
            if (c > 0xFF)
                Fail("field beyond Latin-1: " + utf8);
        return utf8;
    }

    // Sets one language of a text set; a repeated language replaces the earlier text.
    void AddText(simdocs::Texts& texts, const std::string& lang, const std::string& text) const
    {
        for (auto& t : texts)
            if (t.first == lang) {
                t.second = Text(text);
                return;
            }
        texts.emplace_back(lang, Text(text));
    }

    // The listing order's key: containers, files and servers, then objects, then "nil".
    static std::string SortKey(const simdocs::Item& item)
    {
        // Here the key serves only for duplicate checks within one list, and items keep
        // description order. Example: "obj a.xml" gives "2a.xml" and "nil gone" gives "3gone". A
        // "srv" and a "fil" with the same fsname share rank "1" and collide.
        return (item.cls == "nil" ? "3" : item.cls == "obj" ? "2" : "1") + item.fsname;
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
        // Every keyword other than list, item and object needs an object opened earlier.
        if (!current_)
            Fail("\"" + kw + "\" outside an object");
        // Switching sections is allowed only at the top level; nested properties stay in the
        // section where they opened.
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
        // Operator[] creates the list when missing. A repeated "list" statement for the same
        // container updates the same list.
        simdocs::ItemList& list = lists_[Container(t[1])].list;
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
        simdocs::Item item;
        item.fsname = Latin1(t[3]);
        item.cls = Latin1(t[2]);
        if (t[3].empty())
            Fail("item: empty fsname");
        for (size_t i = 4; i < t.size(); ++i) {
            std::string key, value;
            if (t[i] == "production")
                item.production = true;
            else if (t[i] == "development")
                item.development = true;
            else if (t[i] == "deleted")
                item.deleted = true;
            else if (!Split(t[i], key, value))
                Fail("item: unknown field " + t[i]);
            else if (key.rfind("name.", 0) == 0 && key.size() > 5)
                AddText(item.names, Latin1(key.substr(5)), value);
            else if (key.rfind("desc.", 0) == 0 && key.size() > 5)
                AddText(item.descriptions, Latin1(key.substr(5)), value);
            else if (key == "flags")
                item.flags = Latin1(value);
            else if (key == "mode")
                item.mode = Latin1(value);
            else if (key == "alt")
                item.alt = Latin1(value);
            else
                Fail("item: unknown field " + t[i]);
        }
        // Only "nil" items may have no name.
        if (item.names.empty() && item.cls != "nil")
            Fail("item: a name is needed (name.<lang>=...)");
        // A container gets its own list; one whose name would leave the tree (kept so that
        // tests can offer such names to a client) gets none.
        if (IsContainerClass(item.cls) && SafeSegment(t[3]))
            lists_[Container(container + t[3] + "/")];
        // Also creates the item's own container list, so naming a container in an item is enough
        // for its "$$items.xml" to be written.
        ListPlan& list = lists_[container];
        if (!list.keys.insert(SortKey(item)).second)
            Fail("item: duplicate " + t[3]);
        list.list.items.push_back(std::move(item));
    }

    void ObjectStatement(const std::vector<std::string>& t)
    {
        if (!open_.empty())
            Fail("\"end\" missing before the next object");
        if (t.size() < 2)
            Fail("object: path missing");
        std::string rel = CheckedPath(t[1], false);
        simdocs::Object object;
        char state = 'P';
        for (size_t i = 2; i < t.size(); ++i) {
            std::string key, value;
            if (!Split(t[i], key, value))
                Fail("object: unknown field " + t[i]);
            if (key == "class")
                object.cls = Latin1(value);
            else if (key == "version")
                object.version = Latin1(value);
            else if (key == "uid")
                object.uid = Latin1(value);
            else if (key == "alt")
                object.alt = Latin1(value);
            else if (key == "section")
                object.section = Latin1(value);
            else if (key == "state" && (value == "P" || value == "D" || value == "X"))
                state = value[0];
            else
                Fail("object: unknown field " + t[i]);
        }
        // Example: "ROT/r2.xml" with state=D becomes "ROT/$$DEV/r2.xml". "a.xml" with state=X has
        // no slash and becomes "$$DEL/a.xml".
        if (state != 'P') {
            const size_t slash = rel.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
            const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
            rel = folder + (state == 'D' ? "$$DEV/" : "$$DEL/") + name;
        }
        // Each object starts in its properties section.
        admin_ = false;
        objects_.push_back({rel, std::move(object)});
        // Taken after the push, because push_back may move earlier elements; current_ is only ever
        // used for the last object.
        current_ = &objects_.back().object;
    }

    // The list the next property goes to: the open nested property's children, else the
    // section's.
    std::vector<simdocs::Property>& Target()
    {
        if (open_.empty())
            return admin_ ? current_->admin : current_->properties;
        // Walks the open indexes down from the section list. Example: group Net at index 2 of
        // properties, then Ports at index 1 of its children, gives open_ {2, 1}. Indexes are
        // stored rather than pointers because pushing into a children vector can move its
        // elements.
        std::vector<simdocs::Property>* list = admin_ ? &current_->admin : &current_->properties;
        for (size_t index : open_)
            list = &(*list)[index].children;
        return *list;
    }

    void PropertyStatement(const std::vector<std::string>& t)
    {
        const std::string& kw = t[0];
        // The count includes the keyword. "number n" has 2 tokens, so need(3) fails with "number:
        // 2 fields wanted".
        auto need = [&](size_t n) {
            if (t.size() != n)
                Fail(kw + ": " + std::to_string(n - 1) + " fields wanted");
        };
        simdocs::Property p;
        bool nested = false;
        if (kw == "string" || kw == "number" || kw == "date" || kw == "choice") {
            need(3);
            p.element = kw;
            p.link = Latin1(t[1]);
            p.value = Text(t[2]);
        } else if (kw == "reference") {
            need(4);
            p.element = kw;
            p.link = Latin1(t[1]);
            p.cls = Latin1(t[2]);
            p.value = Text(t[3]);
        } else if (kw == "text") {
            if (t.size() < 3)
                Fail("text: link and at least one <lang>=<text> wanted");
            p.element = "string";
            p.link = Latin1(t[1]);
            for (size_t i = 2; i < t.size(); ++i) {
                std::string lang, value;
                if (!Split(t[i], lang, value) || lang.empty())
                    Fail("text: bad or repeated language in " + t[i]);
                // Unlike AddText for item names, a repeated language here is an error.
                for (const auto& have : p.texts)
                    if (have.first == lang)
                        Fail("text: bad or repeated language in " + t[i]);
                p.texts.emplace_back(Latin1(lang), Text(value));
            }
        } else if (kw == "group" || kw == "list-property") {
            need(2);
            p.element = kw == "group" ? "group" : "list";
            p.link = Latin1(t[1]);
            nested = true;
        } else if (kw == "entity") {
            need(1);
            p.element = "entity";
            nested = true;
        } else {
            Fail("unknown statement \"" + kw + "\"");
        }
        auto& target = Target();
        target.push_back(std::move(p));
        // The new group, list or entity is now the last element of target, so its index opens the
        // next nesting level until "end" pops it.
        if (nested)
            open_.push_back(target.size() - 1);
    }

    int line_ = 0;
    simdocs::Object* current_ = nullptr; // the last object of objects_
    // True after "admin" until "properties" or the next object.
    bool admin_ = false;
    std::vector<size_t> open_; // indexes of the open nested properties, outermost first
};

} // namespace

// The parse comes first: a DescriptionError leaves the root uncreated.
void BuildTree(std::string_view description, const fs::path& root, const simdocs::Alphabets& alphabets)
{
    Parser parser;
    parser.Run(description);

    auto write = [](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        // A nonzero return is taken as an errno value for strerror.
        if (int err = simdocs::WriteWhole(file, text))
            throw std::runtime_error("can't write " + file.string() + ": " + std::strerror(err));
    };
    fs::create_directories(root);
    // Map order puts "/" first. Any other order would also work, since each write creates its own
    // parent folders.
    for (const auto& [container, plan] : parser.lists_) {
        // The relative file path is also handed to the writer; the test finds a "../tsl-items.dtd"
        // reference in "ROT/$$items.xml".
        const std::string rel = container.substr(1) + "$$items.xml"; // "$$items.xml" or "A/B/$$items.xml"
        write(root / rel, simdocs::ItemListText(plan.list, rel, alphabets));
    }
    for (const ObjectPlan& plan : parser.objects_)
        write(root / plan.path, simdocs::ObjectText(plan.object, plan.path, alphabets));
}

} // namespace tslsimtree
