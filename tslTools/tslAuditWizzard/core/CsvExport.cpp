/*
 * Writes an evaluation's trail records as CSV through an atomic file. Leftover temporaries from
 * killed exports are removed, then a temporary is created beside the target. Rows are buffered and
 * written in batches of at least 64 KiB, and Commit runs only after the whole trail was read and
 * written; an early return never commits.
 */
#include "CsvExport.h"

#include "Translate.h"
#include "platform/atomicfile.h"

namespace audit {

// Doubles each quote and wraps the text in quotes: 5"x becomes "5""x".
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

namespace {

// A file the user named: replaced as the user may write it, never a file of the user's that
// only looks like a temporary one.
tsl::ReplaceOptions ExportReplace()
{
    tsl::ReplaceOptions o;
    o.mark = kExportMark;
    o.followLink = true;
    o.keepAttributes = true;
    o.inPlace = true;
    return o;
}

} // namespace

int RemoveStaleExportFiles(const std::string& targetPath)
{
    return tsl::RemoveLeftovers(targetPath, ExportReplace());
}

ExportResult ExportTrailCsv(const EvaluationContext& c, const std::string& targetPath)
{
    // The count of removed files is ignored here.
    RemoveStaleExportFiles(targetPath);
    tsl::AtomicFile file;
    if (file.CreateUnnamed(targetPath, 0644, ExportReplace()) != 0)
        return ExportResult::CannotCreate;
    TrailReader reader(c.Query(false));
    if (!reader.Open(c.trailPath))
        return ExportResult::CannotOpenTrail; // the temporary file goes with `file`

    // Static, so the reference stays valid; without a tree, translation uses an empty level.
    static const TreeLevel kNoTree;
    const TreeLevel& tree = c.tree ? *c.tree : kNoTree;
    // The title row is padded to four fields and followed by an empty line.
    std::string pending = CsvField(c.title) + ",,,\r\n\r\n";
    bool markWritten = false;
    TrailRecord rec;
    while (reader.Next(rec)) {
        // The corruption line is written once, before the first marked record.
        if (rec.marked && !markWritten) {
            pending += kCorruptLine;
            pending += "\r\n";
            markWritten = true;
        }
        pending += CsvField(rec.timeStamp) + ',' + CsvField(rec.address) + ',' +
                   CsvField(TranslateUser(rec.user, tree, c.raw).bytes) + ',' +
                   CsvField(TranslateAction(rec.message, tree, c.raw).bytes) + "\r\n";
        // Bounds memory use; the last partial batch is written just before Commit.
        if (pending.size() >= 64 * 1024) {
            if (file.Write(pending) != 0)
                return ExportResult::WriteFailed;
            pending.clear();
        }
    }
    // Next also returns false on a read error, so Error() tells that case apart from the end of
    // the trail.
    if (reader.Error() != 0)
        return ExportResult::ReadFailed;
    if (file.Write(pending) != 0 || file.Commit() != 0)
        return ExportResult::WriteFailed;
    return ExportResult::Done;
}

} // namespace audit
