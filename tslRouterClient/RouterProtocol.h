// Wire format of the router control protocol that the client and the console share: the line
// splitter, the greeting tokens and the command lines. The scrambler is the central server's
// (ZEL::CScrambler). The router simulator reads and writes these lines with its own code.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace router {

// SplitResponse over a router line whose line end (CR LF, or a bare LF) is cut off first,
// into slotCount slots; returns its count.
int SplitRouterLine(std::string_view line, std::vector<std::string>& slots, int slotCount, int argCount);

// The first six tokens of a greeting; a byte from 0x00 to 0x20 ends a token, so two in a
// row give an empty token. Missing tokens are empty.
std::array<std::string, 6> SplitGreeting(std::string_view line);

// A value that may stand as one token of a command line: not empty, no blank, no control
// byte. Values from settings or from a peer are checked before they go into a command.
bool IsCommandToken(std::string_view value);

// The router's command lines, CR LF included; nothing when a value is not a command token.
std::optional<std::string> MakeMoveToDevice(std::string_view device, std::string_view job, std::string_view target);
std::optional<std::string> MakeMoveBefore(std::string_view device, std::string_view job, std::string_view anchor);
std::optional<std::string> MakeMoveToEnd(std::string_view device, std::string_view job);
std::optional<std::string> MakeSetJob(std::string_view device, std::string_view job, std::string_view state);
std::optional<std::string> MakeSetDevice(std::string_view device, char state);

// Event paths: every "\" becomes "/"; with collapseDoubleSlash also every "//" becomes "/".
std::string NormaliseEventPath(std::string_view path, bool collapseDoubleSlash);

} // namespace router
