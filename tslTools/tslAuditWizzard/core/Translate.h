// Turning the raw fields of a trail record into readable texts: object-id paths into display
// paths from the object tree, action codes into German descriptions. Texts are single-byte
// cp1252 (the trail's characters are taken as such; display names are recoded from cp1250).
#pragma once
#include "ObjectTree.h"

#include <optional>
#include <string>
#include <string_view>

namespace audit {

// Appends the display path of `path` below `level` to `out`; the position in `path` behind
// the translated part, or nothing when a component is unknown outside the data folder.
// Works on its own copy of the path.
std::optional<std::size_t> TranslatePath(const TreeLevel& level, std::string_view path, std::string& out);

std::string TranslateUser(std::string_view field, const TreeLevel& root, bool raw);
std::string TranslateAction(std::string_view field, const TreeLevel& root, bool raw);

// A display name of the server in the texts' code page.
std::string DisplayText(std::string_view serverBytes);

} // namespace audit
