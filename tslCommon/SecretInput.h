// Secrets of the console programs (the console's password, the SAP link's PIN) given so that
// the process list never shows them: read from a file or from standard input, and the
// argument forms hidden from the argument vector once they are copied.
#pragma once
#include <cstddef>
#include <string>

namespace ZEL {

// Reads a secret: the first line of the file `source`, or of standard input when `source` is
// "-". The line ends at LF (a CR before it is dropped) or at the end of the input; an empty
// input gives an empty secret. A line longer than maxLength bytes, a zero byte in it and a file
// that cannot be read are errors: false, with `error` saying why (never the secret).
// From a terminal the input is read without echo, after `prompt` on standard error.
bool ReadSecret(const std::string& source, std::size_t maxLength, std::string& secret, std::string& error,
                const char* prompt = "Secret: ");

// Removes the text of argv[index] from byte `keep` on from the program's own argument vector,
// so that the process list (/proc/<pid>/cmdline, ps) shows neither the text nor its length:
// the arguments behind it move up and the bytes freed at the end of the block become zeros.
// The pointers of the moved arguments are updated. Where the arguments do not lie one behind
// the other (not the system's own vector) the text is only overwritten with zeros.
void HideArgumentText(int argc, char** argv, int index, std::size_t keep = 0);

} // namespace ZEL
