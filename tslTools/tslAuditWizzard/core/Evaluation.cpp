/*
 * Turns the wizard's local period into UTC, builds the context that the result list and the export
 * read with, folds the consistency check's verdict into it, then reads the trail into capped,
 * marked rows and gives each row its colours. The usual order is PrepareEvaluation, then
 * BeginEvaluation and ConcludeEvaluation (or Evaluate, which does both), then FillTrailRows with
 * the result's context. The context keeps only a pointer to the object tree, so that tree must
 * outlive every context and result built from it.
 */
#include "Evaluation.h"

#include "PeriodTime.h"
#include "Translate.h"

#include <cerrno>

namespace audit {

EvaluateRequest PrepareEvaluation(std::uint64_t fromLocal, std::uint64_t toLocal)
{
    EvaluateRequest r;
    // Equal times are refused as well, so a period always has a positive length.
    if (fromLocal >= toLocal) {
        r.message = kMsgStartAfterEnd;
        return r;
    }
    // Each end is converted on its own; either can fail where the zone cannot place that
    // wall-clock time.
    const auto from = LocalToUtc(fromLocal);
    const auto to = LocalToUtc(toLocal);
    if (!from || !to) {
        r.message = kMsgCannotConvert;
        return r;
    }
    r.fromUtc = *from;
    r.toUtc = *to;
    return r;
}

TrailQuery EvaluationContext::Query(bool forList) const
{
    TrailQuery q;
    q.fromText = fromText;
    q.toText = toText;
    q.firstInconsistent = firstInconsistent;
    // Only the list asks the reader to mark every record when the first-inconsistent text starts
    // with '0'.
    q.markAllWhenUnchecked = forList;
    // The export marks only where the check named a record, never when it did not run.
    if (!forList && !firstInconsistent.empty() && firstInconsistent[0] == '0')
        q.firstInconsistent.clear();
    q.keys = keys;
    return q;
}

EvaluationContext BeginEvaluation(std::uint64_t fromUtc, std::uint64_t toUtc, const AuditSettings& settings,
                                  const TreeLevel& tree, bool raw, const tslaudit::TrailKeys& keys)
{
    EvaluationContext c;
    c.fromText = PeriodText(fromUtc);
    c.toText = PeriodText(toUtc);
    c.title = PeriodTitle(c.fromText, c.toText);
    c.raw = raw;
    c.trailPath = settings.trailPath;
    c.tree = &tree;
    c.keys = keys;
    return c;
}

EvaluationResult ConcludeEvaluation(EvaluationContext context, CheckOutcome check)
{
    EvaluationResult r;
    r.context = std::move(context);
    r.check = std::move(check);
    EvaluationContext& c = r.context;
    c.firstInconsistent = r.check.firstInconsistent;
    // A zero result with a text starting with '0' means the check did not run; any other text is
    // the time stamp that goes with the message. A non-zero result leaves the message at 0.
    if (r.check.result == 0) {
        if (!c.firstInconsistent.empty() && c.firstInconsistent[0] == '0') {
            r.message = kMsgCannotCheck;
        } else {
            r.message = kMsgInconsistentSince;
            r.messageArgument = c.firstInconsistent;
        }
    }
    // A trail that cannot be read is said so now, not shown later as an empty period. Where
    // the settings name none, the check's message has said enough.
    TrailText text;
    // Opening a TrailText here only probes the file; it is closed again when text goes out of
    // scope.
    if (!c.trailPath.empty() && !text.Open(c.trailPath))
        r.trailError = text.Error() ? text.Error() : ENOENT;
    return r;
}

EvaluationResult Evaluate(std::uint64_t fromUtc, std::uint64_t toUtc, const AuditSettings& settings,
                          const TreeLevel& tree, bool raw, const tslaudit::TrailKeys& keys)
{
    // The context is built before the check runs, and the check runs to its end before this
    // returns.
    return ConcludeEvaluation(BeginEvaluation(fromUtc, toUtc, settings, tree, raw, keys),
                              RunConsistencyCheck(settings.checkCommand, settings.checkTimeout));
}

TrailRows FillTrailRows(const EvaluationContext& c, std::size_t limit)
{
    TrailRows out;
    // A context that was never begun has no tree; translation then works against this empty one.
    static const TreeLevel kNoTree;
    const TreeLevel& tree = c.tree ? *c.tree : kNoTree;
    TrailReader reader(c.Query(true));
    // A trail that cannot be opened gives no rows and leaves opened false.
    if (!reader.Open(c.trailPath))
        return out;
    out.opened = true;
    TrailRecord rec;
    while (reader.Next(rec)) {
        TrailRow row;
        row.cells[0] = rec.timeStamp;
        row.cells[1] = rec.address;
        row.cells[2] = TranslateUser(rec.user, tree, c.raw);
        row.cells[3] = TranslateAction(rec.message, tree, c.raw);
        row.marked = rec.marked;
        out.rows.push_back(std::move(row));
        // The row is kept before the test, so a stop holds limit + 1 rows: with 5000, the 5001st
        // record sets limitReached and stays in the list.
        if (out.rows.size() > limit) {
            out.limitReached = true;
            break;
        }
    }
    // Taken after a stop at the limit as well, so it reports only errors met before that point.
    out.readError = reader.Error();
    return out;
}

CellColors RowColors(std::size_t row, bool marked, Rgb window)
{
    CellColors c;
    c.text = marked ? kMarkedText : Rgb{0, 0, 0};
    c.background = window;
    // Odd rows are darkened by integer division: a channel of 255 becomes 255 * 96 / 100 = 244.
    if (row % 2 == 1)
        c.background = {window.r * 96 / 100, window.g * 96 / 100, window.b * 96 / 100};
    return c;
}

} // namespace audit
