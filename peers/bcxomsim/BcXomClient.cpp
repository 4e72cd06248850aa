/*
 * Builds and takes apart the "<length>;<payload>" frames, URL-encodes the header fields of a
 * request, and runs one TCP exchange: connect, send each piece with an optional pause, optionally
 * half-close, then collect everything that arrives. splitAt cuts prepared bytes into the pieces
 * that exchange sends, and unframe checks the reply it returns.
 */
#include "peers/bcxomsim/BcXomClient.h"

#include "platform/net.h"

#include <thread>

namespace bcxom {

std::string frame(std::string_view payload)
{
    return std::to_string(payload.size()) + ";" + std::string(payload);
}

std::optional<std::string> unframe(std::string_view raw)
{
    std::size_t semi = raw.find(';');
    // The length is 1 to 10 decimal digits before the first ';', which keeps len from overflowing
    // size_t.
    if (semi == std::string_view::npos || semi == 0 || semi > 10)
        return std::nullopt;
    std::size_t len = 0;
    for (std::size_t i = 0; i < semi; ++i) {
        if (raw[i] < '0' || raw[i] > '9')
            return std::nullopt;
        len = len * 10 + static_cast<std::size_t>(raw[i] - '0');
    }
    // The rest must be exactly len bytes: "5;hello" gives "hello", while "5;hell" and "5;hello!"
    // give none.
    if (raw.size() - semi - 1 != len)
        return std::nullopt;
    return std::string(raw.substr(semi + 1));
}

std::string encodeField(std::string_view field)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : field) {
        // Letters, digits and "-._~" pass unchanged and a blank becomes '+'; every other byte
        // becomes %XX in upper-case hex, so "a+b/c" becomes "a%2Bb%2Fc".
        if (c == ' ')
            out += '+';
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += '%', out += hex[c >> 4], out += hex[c & 15];
    }
    return out;
}

std::string requestHeader(std::string_view command, std::string_view p, std::string_view eg, std::string_view last)
{
    return encodeField(command) + " " + encodeField(p) + " " + encodeField(eg) + " " + encodeField(last) + "\n";
}

std::optional<std::string> exchange(const std::string& host, std::uint16_t port, const Exchange& ex)
{
    // Keeps a send to a peer that has already closed from ending the process with SIGPIPE.
    tsl::net::IgnoreSigpipe();
    tsl::net::Socket s;
    if (tsl::net::Connect(host, port, ex.timeoutMs, s) != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < ex.pieces.size(); ++i) {
        if (i > 0 && ex.pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ex.pauseMs));
        if (tsl::net::SendAll(s, ex.pieces[i], ex.timeoutMs) != 0)
            break; // the link may answer early and stop reading; its reply still counts
    }
    if (ex.halfClose)
        s.ShutdownSend();
    std::string received;
    char buf[65536];
    // Stops at the first receive that returns zero or less and returns what arrived so far, so
    // only a failed connect yields none.
    for (;;) {
        long n = tsl::net::RecvSome(s, buf, sizeof buf, ex.timeoutMs);
        if (n <= 0)
            break;
        received.append(buf, static_cast<std::size_t>(n));
    }
    return received;
}

std::vector<std::string> splitAt(const std::string& bytes, const std::vector<std::size_t>& offsets)
{
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at : offsets) {
        // Offsets that do not increase, or that lie at or past the end, are skipped: "abcdef" with
        // {2, 2, 4, 9} gives "ab", "cd", "ef". The last piece is always added, even when it is
        // empty.
        if (at <= from || at >= bytes.size())
            continue;
        pieces.push_back(bytes.substr(from, at - from));
        from = at;
    }
    pieces.push_back(bytes.substr(from));
    return pieces;
}

} // namespace bcxom
