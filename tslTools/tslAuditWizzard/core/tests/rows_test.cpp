// The result list's rows: the row limit counts shown records only, and the export has none.
#include "tslTools/tslAuditWizzard/core/CsvExport.h"
#include "tslTools/tslAuditWizzard/core/Evaluation.h"

#include "peers/tslAuditSim/TrailWriter.h"
#include "platform/format.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

namespace audit {
namespace {

// Records of one day, a second apart, each in the period.
std::string Stamp(std::size_t i)
{
    return tsl::Format("2026-03-10 %02u:%02u:%02u,000Z", unsigned(i / 3600), unsigned(i / 60 % 60), unsigned(i % 60));
}

std::vector<trailsim::TrailEntry> Records(std::size_t shown)
{
    std::vector<trailsim::TrailEntry> out;
    // Neither a record before the period nor the checker's own record is a row.
    trailsim::TrailEntry before;
    before.timeStamp = "2026-03-09 23:59:59,999Z";
    before.address = "10.0.0.9";
    before.user = "u";
    before.message = "m";
    out.push_back(before);
    out.push_back(trailsim::MarkerEntry(Stamp(0), std::string(tslaudit::kDefaultTrailMarker)));
    for (std::size_t i = 0; i < shown; ++i) {
        trailsim::TrailEntry e;
        e.timeStamp = Stamp(i);
        e.address = "10.0.0.1";
        e.user = "---";
        e.message = tsl::Format("row %u", unsigned(i));
        out.push_back(e);
    }
    return out;
}

TEST(TrailRowsLimit, Table)
{
    struct Case {
        std::size_t records, rows;
        bool reached;
    } cases[] = {
        {0, 0, false},
        {kRowLimit, kRowLimit, false},
        // More than the limit inserted: the row that went over stays, reading stops.
        {kRowLimit + 1, kRowLimit + 1, true},
        {kRowLimit + 3, kRowLimit + 1, true},
    };
    tsltest::TempDir dir("rows");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        const auto trail = dir.path() / "trail.dat";
        ASSERT_TRUE(trailsim::WriteTrail(trail, Records(c.records), {}));
        EvaluationContext context;
        context.fromText = "2026-03-10 00:00:00,000Z";
        context.toText = "2026-03-10 23:59:59,999Z";
        context.title = "title";
        context.firstInconsistent.clear();
        context.trailPath = trail.string();
        const TrailRows rows = FillTrailRows(context);
        EXPECT_TRUE(rows.opened);
        ASSERT_EQ(rows.rows.size(), c.rows);
        EXPECT_EQ(rows.limitReached, c.reached);
        if (c.rows > 0) {
            EXPECT_EQ(rows.rows.front().cells[0].bytes, Stamp(0));
            EXPECT_EQ(rows.rows.back().cells[3].bytes, tsl::Format("row %u", unsigned(c.rows - 1)));
        }

        // The export holds every record of the period, whatever the list shows.
        const auto target = dir.path() / "Export.csv";
        ASSERT_EQ(ExportTrailCsv(context, target.string()), ExportResult::Done);
        const std::string csv = tsltest::ReadFile(target);
        std::size_t lines = 0;
        for (std::size_t p = 0; (p = csv.find("\r\n", p)) != std::string::npos; p += 2)
            ++lines;
        EXPECT_EQ(lines, c.records + 2); // the title line and the empty line
        if (c.records > 0) {
            EXPECT_NE(csv.find(tsl::Format("\"row %u\"\r\n", unsigned(c.records - 1))), std::string::npos);
        }
    }
}

} // namespace
} // namespace audit
