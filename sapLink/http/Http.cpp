/*
 * Performs one HTTP/1.1 GET to the router over a new IPv4 TCP connection and returns the body, or
 * the error marker on any failure. The request sends the shared session cookie, and the cookie is
 * replaced from a successful reply's header. Failures are logged through the given SapLog, with
 * session values masked. urlEncode and md5Hex prepare query values, and both stop at the first
 * zero byte of their input.
 */
#include "sapLink/http/Http.h"

#include "platform/net.h"

#include <openssl/evp.h>
#include <sys/socket.h>

namespace sap {

std::string RouterSession::cookie() const
{
    std::lock_guard lock(mutex_);
    return cookie_;
}

void RouterSession::setCookie(std::string cookie)
{
    std::lock_guard lock(mutex_);
    cookie_ = std::move(cookie);
}

namespace {

// "tslRouterSession=" and what follows up to ";" or the end of its line, then ";".
void takeSessionCookie(const std::string& header, RouterSession& session)
{
    static constexpr std::string_view kName = "tslRouterSession=";
    std::size_t pos = header.find(kName);
    if (pos == std::string::npos)
        return;
    std::size_t start = pos + kName.size();
    // Only the first occurrence counts. The value ends at ';', CR or LF, or at the end of the
    // header when none of these follows. The stored cookie is the name, the value and a closing
    // ';', ready for the Cookie line.
    std::size_t end = header.find_first_of(";\r\n", start);
    if (end == std::string::npos)
        end = header.size();
    session.setCookie(std::string(kName) + header.substr(start, end - start) + ";");
}

} // namespace

std::string httpGet(const std::string& host, int port, std::string path, RouterSession& session, SapLog& log,
                    const HttpLimits& limits)
{
    // A path without a leading slash gets one: "printers.xml" becomes "/printers.xml".
    if (path.empty() || path[0] != '/')
        path.insert(0, "/");

    sockaddr_in addr{};
    if (tsl::DWORD err = tsl::net::ResolveIPv4(host, std::to_string(port), addr)) {
        log.error("http.h::httpGet(): Could not resolve Router address. Error %d", err);
        return kErrorMarker;
    }
    tsl::net::Socket s;
    tsl::DWORD err = tsl::net::OpenStream(s);
    if (err == 0)
        err = tsl::net::ConnectStream(s, addr, limits.connectLimitMs, 250, nullptr);
    // A connect time-out returns the marker without a log line. Any other error is logged with its
    // code.
    if (err == tsl::WSAETIMEDOUT)
        return kErrorMarker;
    if (err != 0) {
        log.error("http.h::httpGet(): WSAError %d", err);
        return kErrorMarker;
    }

    std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) + "\r\n";
    std::string cookie = session.cookie();
    if (!cookie.empty())
        request += "Cookie: " + cookie + "\r\n";
    request += "\r\n";
    if (tsl::DWORD e = tsl::net::SendAll(s, request, limits.readTimeoutMs)) {
        log.error("http.h::httpGet(): send failed: WSAError %d", e);
        ::shutdown(s.fd(), SHUT_RDWR);
        return kErrorMarker;
    }

    // Ending the send side marks the request as complete. The reply is then read until RecvSome
    // returns 0.
    s.ShutdownSend();
    std::string response;
    char chunk[1024];
    for (;;) {
        tsl::DWORD e = 0;
        long n = tsl::net::RecvSome(s, chunk, sizeof chunk, limits.readTimeoutMs, &e);
        if (n == 0)
            break;
        if (n < 0) {
            log.error("http.h::httpGet(): recv failed: WSAError %d", e);
            // A receive error ends the loop, but the part already received still goes on to
            // parsing.
            break;
        }
        // A chunk that would take the reply past maxResponse stops the reading. The bytes received
        // before it are kept and still parsed.
        if (response.size() + static_cast<std::size_t>(n) > limits.maxResponse) {
            log.error("http.h::httpGet(): recv failed: WSAError %d", tsl::WSAENOBUFS);
            break;
        }
        response.append(chunk, static_cast<std::size_t>(n));
    }
    ::shutdown(s.fd(), SHUT_RDWR);
    s.Close();

    std::size_t blank = response.find("\r\n\r\n");
    if (blank == std::string::npos) {
        log.error("http.h::httpGet():Invalid HTTP-Response:\n%s", maskSessionCookies(response));
        return kErrorMarker;
    }
    std::string header = response.substr(0, blank);
    // Only a header that contains "HTTP/1.1 200 OK" is accepted; any other status line gives the
    // marker.
    if (header.find("HTTP/1.1 200 OK") == std::string::npos) {
        log.error("http.h::httpGet():Router responded with HTTP error:\n%s", maskSessionCookies(header));
        return kErrorMarker;
    }
    // The cookie is taken only from an accepted reply. When the reply has no cookie, the session
    // keeps its old one.
    takeSessionCookie(header, session);
    // This removes the header and the four-byte blank line, leaving only the body.
    response.erase(0, blank + 4);
    return response;
}

std::string urlEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // A zero byte ends the input, as in a C string.
        if (c == 0)
            break;
        if (c == ' ')
            out += '+';
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            // For example, '/' (0x2F) becomes "%2F": the high nibble gives 2 and the low nibble
            // gives F.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string md5Hex(std::string_view text)
{
    // Without a zero byte, find returns npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx)
        return {};
    bool ok = EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 && EVP_DigestUpdate(ctx, text.data(), text.size()) == 1 &&
              EVP_DigestFinal_ex(ctx, digest, &len) == 1 && len == 16;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Each of the 16 bytes becomes two lower-case hex digits, which gives 32 characters.
    for (unsigned i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

} // namespace sap
