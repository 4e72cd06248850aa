// One evaluation: from the wizard's period to the check's verdict, the rows of the result list
// and their colours. Message numbers are those of the program's string table.
#pragma once
#include "AuditSettings.h"
#include "ConsistencyCheck.h"
#include "ObjectTree.h"
#include "TrailReader.h"
#include "Translate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace audit {

// String table numbers.
enum Message : int {
    kMsgStartAfterEnd = 101, // "Das Startdatum muss vor dem Enddatum liegen!"
    kMsgColumnTime = 102,
    kMsgColumnAddress = 103,
    kMsgColumnUser = 104,
    kMsgColumnMessage = 105,
    kMsgCannotCheck = 106,
    kMsgNotConsistentNotice = 107,
    kMsgCannotConvert = 108,
    kMsgInconsistentSince = 110, // with the time stamp
    kMsgTooManyRows = 111,
    kMsgExported = 112,
    kMsgExportFailed = 113,    // our own: the export could not be written
    kMsgTrailUnreadable = 115, // our own: the trail file cannot be read (with its path)
};

// What "&Auswerten" decides before anything runs: a message, or the UTC period.
struct EvaluateRequest {
    int message = 0; // 101 or 108 stop the evaluation
    std::uint64_t fromUtc = 0;
    std::uint64_t toUtc = 0;
};
EvaluateRequest PrepareEvaluation(std::uint64_t fromLocal, std::uint64_t toLocal);

// What the result list and the export of one evaluation read with.
struct EvaluationContext {
    std::string fromText, toText, title;
    std::string firstInconsistent = std::string(kUncheckedTimeStamp);
    bool raw = false;
    std::string trailPath;
    const TreeLevel* tree = nullptr;
    tslaudit::TrailKeys keys;

    TrailQuery Query(bool forList) const;
};

struct EvaluationResult {
    EvaluationContext context;
    CheckOutcome check;
    int message = 0;             // 106, 110 or 0
    std::string messageArgument; // the time stamp of 110
    int trailError = 0;          // the errno why the named trail cannot be read (message 115), or 0
};

// Formats the period; what the list and the export read with, before the check runs.
EvaluationContext BeginEvaluation(std::uint64_t fromUtc, std::uint64_t toUtc, const AuditSettings& settings,
                                  const TreeLevel& tree, bool raw, const tslaudit::TrailKeys& keys);
// The check's verdict into the context, its message, and whether the trail can be read.
EvaluationResult ConcludeEvaluation(EvaluationContext context, CheckOutcome check);
// Both, with the check run on the calling thread.
EvaluationResult Evaluate(std::uint64_t fromUtc, std::uint64_t toUtc, const AuditSettings& settings,
                          const TreeLevel& tree, bool raw, const tslaudit::TrailKeys& keys);

struct TrailRow {
    ResultText cells[4]; // time stamp, address, user, message
    bool marked = false;
};

inline constexpr std::size_t kRowLimit = 5000;

struct TrailRows {
    std::vector<TrailRow> rows;
    bool limitReached = false; // more than kRowLimit: reading stopped (message 111)
    bool opened = false;
    int readError = 0; // a read error ended the list early
};
TrailRows FillTrailRows(const EvaluationContext& context, std::size_t limit = kRowLimit);

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kMarkedText{204, 0, 0};
struct CellColors {
    Rgb text, background;
};
// Red text from the first inconsistent record on; odd rows on a 96 % shade of the window colour.
CellColors RowColors(std::size_t row, bool marked, Rgb window);

} // namespace audit
