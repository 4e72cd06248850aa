#include "CsvExport.h"

#include "Translate.h"
#include "platform/atomicfile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace audit {

std::string CsvField(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

int RemoveStaleExportFiles(const std::string& targetPath)
{
    namespace fs = std::filesystem;
    const fs::path target(targetPath);
    const std::string prefix = "." + target.filename().string() + ".";
    std::error_code ec;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    int removed = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The temporary names of the export: the target's name, a dot and six letters or digits.
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix))
            continue;
        if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](unsigned char ch) { return std::isalnum(ch) != 0; }))
            continue;
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

ExportResult ExportTrailCsv(const EvaluationContext& c, const std::string& targetPath)
{
    RemoveStaleExportFiles(targetPath);
    tsl::AtomicFile file;
    if (file.CreateUnnamed(targetPath, 0644) != 0)
        return ExportResult::CannotCreate;
    TrailReader reader(c.Query(false));
    if (!reader.Open(c.trailPath))
        return ExportResult::CannotOpenTrail; // the temporary file goes with `file`

    static const TreeLevel kNoTree;
    const TreeLevel& tree = c.tree ? *c.tree : kNoTree;
    std::string pending = CsvField(c.title) + ",,,\r\n\r\n";
    bool markWritten = false;
    TrailRecord rec;
    while (reader.Next(rec)) {
        if (rec.marked && !markWritten) {
            pending += kCorruptLine;
            pending += "\r\n";
            markWritten = true;
        }
        pending += CsvField(rec.timeStamp) + ',' + CsvField(rec.address) + ',' +
                   CsvField(TranslateUser(rec.user, tree, c.raw).bytes) + ',' +
                   CsvField(TranslateAction(rec.message, tree, c.raw).bytes) + "\r\n";
        if (pending.size() >= 64 * 1024) {
            if (file.Write(pending) != 0)
                return ExportResult::WriteFailed;
            pending.clear();
        }
    }
    if (reader.Error() != 0)
        return ExportResult::ReadFailed;
    if (file.Write(pending) != 0 || file.Commit() != 0)
        return ExportResult::WriteFailed;
    return ExportResult::Done;
}

} // namespace audit
