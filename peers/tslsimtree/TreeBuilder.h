// Builds a folder tree for the central-server simulator from a small description: signed item
// lists ("$$items.xml" per container) and signed object documents, written as the central
// server writes them (peers/simdocs, apart from the suite's writers), so that no test
// hand-writes signed XML.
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
#include "peers/simdocs/SimDocs.h"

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
// the tree below `root` (created when missing), each file whole or not at all, signed with
// `alphabets`. Throws DescriptionError, or std::runtime_error when a file cannot be written.
void BuildTree(std::string_view description, const std::filesystem::path& root,
               const simdocs::Alphabets& alphabets = {});

} // namespace tslsimtree
