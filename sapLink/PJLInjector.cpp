#include "sapLink/PJLInjector.h"

#include "platform/text.h"
#include "sapLink/BcXom.h"
#include "sapLink/http/tslXmlInterface.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace sap {

namespace {

constexpr std::string_view kUelLine = "\x1b%-12345X@PJL\r\n"; // 15 bytes
constexpr std::string_view kUelHead = kUelLine.substr(0, 13); // the UEL and "@PJL"
constexpr std::string_view kEnterLine = "@PJL ENTER LANGUAGE = PCL\r\n";
constexpr std::string_view kJobEnd = "\x1b%-12345X";

// The patterns are matched by hand: linear in the job's size, no backtracking, and never
// across a line end.
struct Cursor {
    std::string_view s;
    std::size_t i;
    bool literal(std::string_view w)
    {
        if (s.substr(i, w.size()) != w)
            return false;
        i += w.size();
        return true;
    }
    std::size_t blanks()
    {
        std::size_t n = 0;
        while (i < s.size() && s[i] == ' ')
            ++i, ++n;
        return n;
    }
};

// "@PJL +ENTER +LANGUAGE *= *PCL" at the start of at.
bool enterAt(std::string_view at)
{
    Cursor c{at, 0};
    return c.literal("@PJL") && c.blanks() > 0 && c.literal("ENTER") && c.blanks() > 0 && c.literal("LANGUAGE") &&
           (c.blanks(), c.literal("=")) && (c.blanks(), c.literal("PCL"));
}

// "@ *PJL *SET *([^= \r\n]*) *= *\"([^\"\r\n]*)\"" at the start of at; the match's length or 0.
std::size_t setAt(std::string_view at, std::string& key, std::string& value)
{
    Cursor c{at, 0};
    if (!c.literal("@"))
        return 0;
    c.blanks();
    if (!c.literal("PJL"))
        return 0;
    c.blanks();
    if (!c.literal("SET"))
        return 0;
    c.blanks();
    std::size_t k = c.i;
    while (c.i < at.size() && at[c.i] != '=' && at[c.i] != ' ' && at[c.i] != '\r' && at[c.i] != '\n')
        ++c.i;
    std::size_t kEnd = c.i;
    c.blanks();
    if (!c.literal("="))
        return 0;
    c.blanks();
    if (!c.literal("\""))
        return 0;
    std::size_t v = c.i;
    while (c.i < at.size() && at[c.i] != '"' && at[c.i] != '\r' && at[c.i] != '\n')
        ++c.i;
    std::size_t vEnd = c.i;
    if (!c.literal("\""))
        return 0;
    key.assign(at.substr(k, kEnd - k));
    value.assign(at.substr(v, vEnd - v));
    return c.i;
}

// A line of the header: empty (blanks and CR only), or a PJL command as the SET and ENTER
// patterns can start on it, blanks before and after the at sign, the word PJL in any case.
bool isHeaderLine(std::string_view line)
{
    Cursor c{line, 0};
    c.blanks();
    if (line.find_first_not_of(" \r", c.i) == std::string_view::npos)
        return true;
    if (!c.literal("@"))
        return false;
    c.blanks();
    return tsl::EqualsNoCase(line.substr(c.i, 3), "PJL");
}

// Offset of the ENTER PCL command among the header lines that follow from, or npos. Scanning
// stops at the first line that is no header line (print data, a second UEL), so print data is
// never taken for header. With firstIsPjl the line at from counts as one whatever it starts
// with (the rest of the UEL line).
std::size_t findEnter(std::string_view job, std::size_t from, bool firstIsPjl = false)
{
    std::size_t pos = from;
    while (pos < job.size()) {
        std::size_t end = job.find('\n', pos);
        std::string_view line = job.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!firstIsPjl && !isHeaderLine(line))
            return std::string_view::npos;
        firstIsPjl = false;
        for (std::size_t at = line.find('@'); at != std::string_view::npos; at = line.find('@', at + 1))
            if (enterAt(line.substr(at)))
                return pos + at;
        if (end == std::string_view::npos)
            return std::string_view::npos;
        pos = end + 1;
    }
    return std::string_view::npos;
}

void collectSets(std::string_view region, std::map<std::string, std::string>& vars)
{
    std::string key, value;
    std::size_t at = region.find('@');
    while (at != std::string_view::npos) {
        std::size_t len = setAt(region.substr(at), key, value);
        if (len > 0)
            vars[tsl::AsciiUpper(key)] = value;
        at = region.find('@', at + (len > 0 ? len : 1));
    }
}

} // namespace

void PJLInjector::inject(const BcXomCommand& command, std::string& job)
{
    std::size_t start = 0;
    inject(command, job, start);
    job.erase(0, start); // a header shorter than the one it replaced
}

void PJLInjector::inject(const BcXomCommand& command, std::string& buffer, std::size_t& start)
{
    start = std::min(start, buffer.size());
    const std::string_view job = std::string_view(buffer).substr(start);
    std::map<std::string, std::string> vars;
    // The original bytes [cutFrom, cutTo) are replaced by the new UEL line, the SET lines and,
    // when the job has no ENTER PCL line of its own, the ENTER line.
    std::size_t cutFrom = 0, cutTo = 0;
    bool ownEnter = false;
    std::size_t d = job.find(kUelHead);
    if (d != std::string::npos) {
        cutFrom = d;
        std::size_t e = d + kUelHead.size();
        if (e < job.size() && job[e] == '\r')
            ++e;
        // Text behind "@PJL" on the UEL line is a line of the header of its own: the PJL command
        // that the UEL line carries. Its quoted SET counts like one on a line of its own.
        bool tail = e < job.size() && job[e] != '\n';
        if (e < job.size() && job[e] == '\n')
            ++e;
        std::size_t r = findEnter(job, e, tail);
        ownEnter = r != std::string::npos;
        if (ownEnter) {
            // Every PJL line between the UEL line and the ENTER line goes; quoted SETs stay in effect.
            std::string_view region = job.substr(e, r - e);
            if (tail) {
                std::size_t lineEnd = std::min(region.find('\n'), region.size());
                collectSets("@PJL" + std::string(region.substr(0, lineEnd)), vars);
                region.remove_prefix(lineEnd);
            }
            collectSets(region, vars);
            cutTo = r;
        } else {
            cutTo = e;
        }
    }

    vars["SAVE"] = "YES";
    vars["JOBID"] = command.get("EG") + " " + command.get("EI");
    if (printers_) {
        const std::string p = command.get("P");
        for (const auto& printer : printers_())
            if (printer.printername == p) {
                vars["PRINTER"] = printer.printerid;
                break;
            }
    }

    log_.debug("Adding PJL commands");
    std::string head(kUelLine);
    for (const auto& [key, value] : vars)
        head += "@PJL SET " + key + "=\"" + value + "\"\r\n";
    if (!ownEnter)
        head += kEnterLine;
    // The new job is job[0, cutFrom), the head, job[cutTo, end).
    const std::size_t before = cutFrom + head.size();
    if (before <= start + cutTo) {
        const std::size_t newStart = start + cutTo - before;
        std::memmove(buffer.data() + newStart, buffer.data() + start, cutFrom);
        std::memcpy(buffer.data() + newStart + cutFrom, head.data(), head.size());
        start = newStart;
    } else {
        buffer.replace(start + cutFrom, cutTo - cutFrom, head);
    }

    log_.debug("Adding PJL ending");
    if (!std::string_view(buffer).substr(start).ends_with(kJobEnd))
        buffer += kJobEnd;
}

} // namespace sap
