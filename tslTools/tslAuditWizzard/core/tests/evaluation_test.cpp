// What an evaluation concludes from the check's verdict and the trail file.
#include "tslTools/tslAuditWizzard/core/Evaluation.h"

#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace audit {
namespace {

using Verdict = CheckOutcome::Verdict;

// Builds a check outcome whose result is 1 only for a consistent verdict and 0 for every other
// one, carrying the given first inconsistent stamp.
CheckOutcome Outcome(Verdict verdict, std::string firstInconsistent)
{
    CheckOutcome o;
    o.verdict = verdict;
    o.result = verdict == Verdict::Consistent ? 1 : 0;
    o.firstInconsistent = std::move(firstInconsistent);
    return o;
}

TEST(ConcludeEvaluation, MessageOfTheVerdict)
{
    const std::string unchecked(kUncheckedTimeStamp);
    constexpr const char* kStamp = "2026-03-10 09:00:00,000Z";
    struct Case {
        CheckOutcome check;
        int message;
        std::string argument;
    } cases[] = {
        {Outcome(Verdict::Consistent, ""), 0, ""},
        {Outcome(Verdict::Inconsistent, kStamp), kMsgInconsistentSince, kStamp},
        // A check that hung past its time-out, or was ended with the assistant: not checked.
        {Outcome(Verdict::TimedOut, unchecked), kMsgCannotCheck, ""},
        {Outcome(Verdict::Cancelled, unchecked), kMsgCannotCheck, ""},
        {Outcome(Verdict::NotStarted, unchecked), kMsgCannotCheck, ""},
    };
    // Each verdict is concluded with an empty context, so only the outcome picks the message. The
    // inconsistent stamp becomes the message argument and is also copied into the result's
    // context. The three unchecked verdicts get no argument, though their stamp is still copied.
    for (const Case& c : cases) {
        const EvaluationResult r = ConcludeEvaluation(EvaluationContext{}, c.check);
        EXPECT_EQ(r.message, c.message) << VerdictName(c.check.verdict);
        EXPECT_EQ(r.messageArgument, c.argument) << VerdictName(c.check.verdict);
        EXPECT_EQ(r.context.firstInconsistent, c.check.firstInconsistent) << VerdictName(c.check.verdict);
    }
}

TEST(ConcludeEvaluation, TrailThatCannotBeReadIsToldAtOnce)
{
    tsltest::TempDir dir("evaluation");
    // An empty file still opens, so the plain file case expects error 0; the other errors are
    // errno values.
    tsltest::WriteFile(dir.path() / "trail.dat", "");
    struct Case {
        const char* what;
        std::string path;
        int error;
    } cases[] = {
        {"a file", (dir.path() / "trail.dat").string(), 0},
        {"a folder", dir.path().string(), EISDIR},
        {"missing", (dir.path() / "missing.dat").string(), ENOENT},
        // Without a trail in the settings the check's message 106 says it all.
        {"no trail named", "", 0},
    };
    // The verdict is consistent in every case, so trailError comes only from probing the path, and
    // ConcludeEvaluation reports it in its own result.
    for (const Case& c : cases) {
        EvaluationContext context;
        context.trailPath = c.path;
        EXPECT_EQ(ConcludeEvaluation(context, Outcome(Verdict::Consistent, "")).trailError, c.error) << c.what;
    }
}

} // namespace
} // namespace audit
