// Turning the raw fields of a trail record into readable texts: object-id paths into display
// paths from the object tree, action codes into German descriptions. Texts are single-byte:
// the trail's characters and our own texts in cp1252, the server's display names as it sent
// them (cp1250).
#pragma once
#include "ObjectTree.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace audit {

// A result text as the export writes it: single-byte text of the trail and of our own texts
// (cp1252), and runs that are display names of the server, kept as the bytes it sent (cp1250).
// Only the screen decodes them, each run by its own page.
struct ResultText {
    std::string bytes;
    std::vector<std::pair<std::size_t, std::size_t>> serverRuns; // offset and length in bytes

    ResultText() = default;
    ResultText(std::string own) : bytes(std::move(own)) {}
    void Append(std::string_view own) { bytes += own; }
    void AppendServer(std::string_view name);
    bool operator==(const ResultText&) const = default;
};

// The text for the screen (UTF-8): server runs decoded as cp1250, the rest as cp1252; a byte
// that its page leaves open stands for itself, so one letter always shows one way.
std::string ScreenText(const ResultText& text);

// Appends the display path of `path` below `level` to `out`; the position in `path` behind
// the translated part, or nothing when a component is unknown outside the data folder.
// Works on its own copy of the path.
std::optional<std::size_t> TranslatePath(const TreeLevel& level, std::string_view path, ResultText& out);

ResultText TranslateUser(std::string_view field, const TreeLevel& root, bool raw);
ResultText TranslateAction(std::string_view field, const TreeLevel& root, bool raw);

} // namespace audit
