// The proxy's file cache: a folder tree below the cache folder that mirrors the central
// server's paths, with development versions in "$$DEV" and deleted ones in "$$DEL" beside the
// production files. Cache files ("tslc") hold a 16-byte header and the scrambled content;
// their last-write time is the server's time of that version.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace proxy {

class ClientSession;

inline constexpr std::size_t kCacheHeaderSize = 16;
inline constexpr char kCacheMagic[] = "tslc";

// "/" becomes "\" in `path` itself; the folder part (up to and with the last "\") and the file
// name are returned apart.
void SplitCachePath(std::string& folder, std::string& name, std::string& path);

// The proxy's own files: "$$items.xml" and "$$itemstmp.xml" in every folder, "$$valid.txt" and
// "tmp.xml" at the cache root only (`folder` as SplitCachePath gives it: empty or "\"). Never
// served from or stored into the cache by GETF.
bool IsProxyOwnFile(std::string_view folder, std::string_view fileName);

// The header of a cache file: magic, R, increment ^ R, start state ^ R (little-endian).
struct CacheHeader {
    std::uint32_t increment = 0;
    std::uint32_t state = 0;
};
// Parses 16 header bytes; false when the magic is wrong.
bool ParseCacheHeader(const unsigned char* bytes, CacheHeader& out);
void MakeCacheHeader(unsigned char* bytes, std::uint32_t r, const CacheHeader& header);

// A regular file of at least 16 bytes that starts with "tslc".
bool IsUsableCacheFile(const std::string& file);
bool IsUsableCacheFile(int fd);

// A fill downloads to a temporary file beside the cache file, ".<name>:fill.XXXXXX"; no client
// path can ask for it, since client paths never hold a colon. A name of that form, or of the
// earlier "<name>:fill.XXXXXX": "<name>:fill." and six characters of mkstemp's alphabet.
inline constexpr std::string_view kFillMark = ":fill.";
bool IsFillLeftover(std::string_view fileName);
// Removes what killed fills left below the cache folder: regular files whose names have the
// fill's form, never following a link (a linked folder is not entered, a link is not
// removed). Run at start, before any session can fill. The number removed.
int RemoveFillLeftovers(const std::string& cacheFolder);

// A cache file goes to the client in pieces of at most this many bytes: few enough calls that
// a large body costs about what one pass over it does, little enough memory per session.
inline constexpr std::size_t kServeChunk = 64 * 1024;

// Sends one cache file to the client: the 200 line (size, version letter, file time) only after
// the header was checked, then the body re-keyed from the file's stream to the client's.
void ServeCacheFile(ClientSession& session, const std::string& file, char letter);
// The same for a cache file already open (read-only, at any offset); `file` names it in the log.
void ServeCacheFile(ClientSession& session, int fd, const std::string& file, char letter);

// Downloads one file version into the cache (GETF rebuilt from the STAT line) over a new
// upstream connection of the session. The file appears under its name only when the whole
// body arrived and its time is the server's time. The body length (0 for an empty file), or
// -1 on every failure (the old copy, if any, stays).
long long FillCache(ClientSession& session, std::string cacheFile, const std::string& statLine,
                    std::uint64_t serverTime);

} // namespace proxy
