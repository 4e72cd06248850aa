/*
 * Splits a Windows-style command line into the program name and its arguments. The program name is
 * read with quotes only and no escapes; each following argument is built one character at a time,
 * tracking whether quoting is on and how many backslashes stand before a quote.
 */
#include "WinCommandLine.h"

namespace audit {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::vector<std::string> SplitWindowsCommandLine(std::string_view line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    const std::size_t n = line.size();
    // A line that is empty or holds only blanks gives an empty vector, not even a program name.
    while (i < n && IsBlank(line[i]))
        ++i;
    if (i >= n)
        return out;

    // The program name knows no escapes.
    std::string program;
    // Text after the closing quote still belongs to the name up to the next blank. Example:
    // "\"C:\\a b\"x c" gives the program C:\a bx.
    if (line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"')
            program.push_back(line[i++]);
        if (i < n)
            ++i;
    }
    while (i < n && !IsBlank(line[i]))
        program.push_back(line[i++]);
    out.push_back(std::move(program));

    for (;;) {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        // Blanks end an argument only while quoting is off. An argument of just a pair of quotes
        // ("") gives an empty string.
        while (i < n && (quoted || !IsBlank(line[i]))) {
            if (line[i] == '\\') {
                std::size_t slashes = 0;
                // Example: three backslashes and then a quote give one backslash and a literal
                // quote; two backslashes and then a quote give one backslash, and the quote
                // toggles quoting.
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        arg.push_back('"');
                        ++i;
                    }
                    // An even count leaves the quote to act below.
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (line[i] == '"') {
                // Inside quotes, a doubled quote gives one literal quote and quoting stays on.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg.push_back(line[i++]);
        }
        out.push_back(std::move(arg));
    }
    return out;
}

} // namespace audit
