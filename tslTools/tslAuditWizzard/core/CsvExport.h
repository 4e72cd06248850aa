// The export of one evaluation's records to a CSV file: single-byte cp1252, CR LF, every field
// in double quotes with its quotes doubled, no row limit.
#pragma once
#include "Evaluation.h"

#include <string>

namespace audit {

enum class ExportResult {
    Done,
    CannotCreate, // the target could not be created
    CannotOpenTrail,
    ReadFailed,  // reading the trail failed on the way
    WriteFailed, // a write, the flush or the close failed
};

inline constexpr std::string_view kCorruptLine = "\"*** Ab hier sind die Daten korrupt ***\",,,";

// The mark of the export's temporary files: ".<name>.tslAudit-XXXXXX" beside the file.
inline constexpr std::string_view kExportMark = ".tslAudit-";

// Writes the file whole or not at all: a failure leaves a target that existed as it was, and a
// process killed on the way leaves no temporary file. A file the user may not write is not
// exported (CannotCreate); an existing one keeps its mode, owner and group; a link is followed
// to the file it names; where the folder takes no new name, an existing file is written in
// place. Temporary files that an export killed before (under kExportMark) are removed first.
ExportResult ExportTrailCsv(const EvaluationContext& context, const std::string& targetPath);

// Removes the temporary files of earlier exports to `targetPath` that never finished; the
// number removed.
int RemoveStaleExportFiles(const std::string& targetPath);

// One field as the file holds it: in quotes, its quotes doubled.
std::string CsvField(std::string_view text);

} // namespace audit
