// Builds a folder tree for the central-server simulator from a small description: signed item
// lists ("$$items.xml" per container) and signed object documents, written by the suite's own
// writers, so that no test hand-writes signed XML.
//
// Description, one statement per line ('#' starts a comment line; fields are separated by
// blanks; "double quotes" hold blanks, with \" and \\ inside; the file is UTF-8):
//
//   list <container> [uid=<uid>] [encoding=UTF-8|ISO-8859-1]
//   item <container> <class> <fsname> [name.<lang>=<text>]... [desc.<lang>=<text>]...
//        [production] [development] [deleted] [flags=<f>] [mode=<m>] [alt=<a>]
//   object <path> [class=<c>] [version=<v>] [uid=<u>] [alt=<a>] [section=<s>] [state=P|D|X]
//   admin | properties                      following properties go to that list of the object
//   string|number|date|choice <link> <value>
//   reference <link> <class> <value>
//   text <link> <lang>=<text>...            a multilingual string
//   group <link> | list-property <link> | entity     open a nested property, closed by "end"
//   end
//
// Containers are paths like "/" or "/ROT/"; every container named by a list or an item, and
// every item whose class is a container class, gets its "$$items.xml" (the root always does).
// An object of state D is written to <folder>/$$DEV/<name>, of state X to <folder>/$$DEL/<name>.
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tslsimtree {

// A description error, with its line number in the text.
class DescriptionError : public std::runtime_error {
public:
    DescriptionError(int line, const std::string& what) : std::runtime_error(what), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

// Parses the whole description first and writes nothing when it holds an error; then writes
// the tree below `root` (created when missing). Throws DescriptionError or CTSLError.
void BuildTree(std::string_view description, const std::filesystem::path& root);

} // namespace tslsimtree
