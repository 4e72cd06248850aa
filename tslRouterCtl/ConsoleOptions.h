// The console's command line: the option table, the parser of one argument and the usage
// text. Everything the console does comes from here; there are no other settings.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

enum class OptionType : char { Text = 's', Number = 'l', Switch = 'b' };

struct ConsoleOption {
    const char* name;
    OptionType type;
    std::size_t size;        // text storage with its terminating zero: at most size - 1 characters
    const char* placeholder; // nullptr: shown without "=<placeholder>"
    const char* help;        // nullptr: not listed in the usage
    std::string text;        // type s
    std::int32_t number = 0; // type l
    bool given = false;
    // The built-in default, which the usage shows: never a value given on the command line.
    std::string defaultText;
    std::int32_t defaultNumber = 0;
};

// Results of ParseOption.
enum ParseResult {
    kOptionAccepted = 0,
    kNotAnOption = 1,   // no leading "-" or "/", or the option was given before
    kValueTooLong = 2,  // the text does not fit the option's storage
    kUnknownOption = 3, // no option of that name
    kBadValue = 4,      // a number that is not one, or a command word with a blank or control byte
};

class CConsoleOptions {
public:
    enum Index {
        ServerName,
        ServerPort,
        EventPort,
        MaxCount,
        User,
        Password,
        RouterId,
        SrcObjId,
        SrcState,
        DstObjId,
        DstState,
        LogPath,
        LogLevel,
        LogSize,
        Crash,
        Help,
        PasswordFile, // the password from a file's first line ("-": standard input); not in the usage
        kCount
    };

    // The defaults; LogPath's default is the temporary folder given here.
    explicit CConsoleOptions(std::string logPathDefault);

    int ParseOption(std::string_view argument);
    // The whole usage text as PrintUsage writes it.
    std::string UsageText() const;
    // Writes the usage text to standard error.
    void PrintUsage() const;

    const ConsoleOption& operator[](Index i) const { return table_[i]; }
    const std::string& Text(Index i) const { return table_[i].text; }
    std::int32_t Number(Index i) const { return table_[i].number; }
    bool Given(Index i) const { return table_[i].given; }
    // Replaces a text option's value as an argument would; false (nothing changed) when it
    // does not fit the option's storage.
    bool SetText(Index i, std::string value);
    // The option an argument names ("-password=x", "//PASSWORD"), or kCount; the argument
    // need not be valid otherwise.
    static Index NameOf(std::string_view argument);
    // What a refused argument is, for the line in front of the usage (never its value).
    static const char* ResultText(int result);

private:
    std::array<ConsoleOption, kCount> table_;
};

// The argument as the log header shows it: a Password argument without its value.
std::string MaskedArgument(std::string_view argument);
// Removes the value of every Password argument from the program's own argument vector, so
// that the process list (/proc/<pid>/cmdline, ps) shows neither it nor its length. Call it
// once the arguments are copied.
void BlankPasswordValues(int argc, char** argv);

} // namespace console
