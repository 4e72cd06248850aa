#include "CsvExport.h"

#include "Translate.h"
#include "platform/atomicfile.h"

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

ExportResult ExportTrailCsv(const EvaluationContext& c, const std::string& targetPath)
{
    tsl::AtomicFile file;
    if (file.Create(targetPath, 0644) != 0)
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
                   CsvField(TranslateUser(rec.user, tree, c.raw)) + ',' +
                   CsvField(TranslateAction(rec.message, tree, c.raw)) + "\r\n";
        if (pending.size() >= 64 * 1024) {
            if (file.Write(pending) != 0)
                return ExportResult::WriteFailed;
            pending.clear();
        }
    }
    if (file.Write(pending) != 0 || file.Commit() != 0)
        return ExportResult::WriteFailed;
    return ExportResult::Done;
}

} // namespace audit
