/*
 * Checks sap::PJLInjector by table: each PjlCase holds a job, SAP's printer name P and the exact
 * bytes the job must hold after inject. The expected jobs show the rewrite. A UEL line comes
 * first. Then come the job's quoted SET lines in key order, merged with JOBID, PRINTER and SAVE.
 * An ENTER line and the print data follow, and a single closing UEL ends the job. Both TEST_P run
 * every case of both instantiations. The first works on a job alone. The second works on a job
 * received behind spare bytes, with a start offset. Two plain tests bound the cost on large jobs
 * and long header lines.
 */
#include "sapLink/BcXom.h"
#include "sapLink/PJLInjector.h"

#include <gtest/gtest.h>

namespace {

// Tests build jobs from these constants, so the expected lengths can be counted by hand: UEL is 9
// bytes and UELLINE is 15.
const std::string UEL = "\x1b%-12345X";
const std::string UELLINE = UEL + "@PJL\r\n";
// The ENTER line the injector writes when a header ends without one of its own; a job's own ENTER
// line stays as it was written, as the LANGUAGE=PCL and LF-only cases show.
const std::string ENTER = "@PJL ENTER LANGUAGE = PCL\r\n";
const std::string ESCE = std::string("\x1b") + "E"; // PCL's reset, where a driver's print data starts

// One table row; name doubles as the gtest case name through the naming lambda of each
// instantiation.
struct PjlCase {
    const char* name;
    // Raw bytes as SAP sends them, often holding escape bytes and bare CR or LF.
    std::string job;
    std::string p; // SAP's printer name
    // The whole job after inject, compared byte for byte.
    std::string expected;
};

// gtest prints parameters through this overload in failure messages; printing only the name keeps
// escape bytes and megabyte jobs out of the output.
void PrintTo(const PjlCase& c, std::ostream* os)
{
    *os << c.name;
}

// JOBID "G1 4711", SAVE YES; PRINTER "3" when P names "Printer A".
std::string sets(const std::string& extraBefore = "", bool printer = true, const std::string& extraAfter = "")
{
    // Keys appear sorted: extraBefore holds keys between JOBID and PRINTER (K, KCOLOR), extraAfter
    // keys between PRINTER and SAVE (RESOLUTION). JOBID is EG, a blank and EI: "G1" and "4711"
    // give "G1 4711". printer=false leaves out the PRINTER line, as when P matches no router
    // printer.
    return "@PJL SET JOBID=\"G1 4711\"\r\n" + extraBefore + (printer ? "@PJL SET PRINTER=\"3\"\r\n" : "") + extraAfter +
           "@PJL SET SAVE=\"YES\"\r\n";
}

// Empty fixture: the cases come only from the two INSTANTIATE_TEST_SUITE_P lists below.
class Pjl : public ::testing::TestWithParam<PjlCase> {};

TEST_P(Pjl, Rewrites)
{
    const PjlCase& c = GetParam();
    sap::BcXomCommand cmd;
    cmd.set("__command", "submit");
    cmd.set("EG", "G1");
    cmd.set("EI", "4711");
    cmd.set("P", c.p);
    sap::MemoryLog log;
    int asked = 0;
    // "Printer A" is listed twice, as "3" with "PCL" and as "4" with an empty third field; every
    // case naming it expects PRINTER "3".
    sap::PJLInjector injector(log, [&] {
        ++asked;
        return std::vector<sap::RouterPrinter>{
            {"1", "Other", "PCL"}, {"3", "Printer A", "PCL"}, {"4", "Printer A", ""}};
    });
    // inject edits the string it is given, so each run works on a copy of the case's job.
    std::string job = c.job;
    injector.inject(cmd, job);
    EXPECT_EQ(job, c.expected);
    // The printer list is asked for exactly once per inject, even when P matches nothing or the
    // job is empty.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(log.has("Adding PJL commands", 5));
    EXPECT_TRUE(log.has("Adding PJL ending", 5));
}

// The rewrite of a job received behind room, as the link receives it: the same bytes as the
// rewrite of the job alone, with the job's bytes behind its header left where they were.
TEST_P(Pjl, RewritesIntoTheRoomBeforeTheJob)
{
    // No "__command" here, unlike Rewrites: the expected bytes are the same without it.
    const PjlCase& c = GetParam();
    sap::BcXomCommand cmd;
    cmd.set("EG", "G1");
    cmd.set("EI", "4711");
    cmd.set("P", c.p);
    sap::NullLog log;
    sap::PJLInjector injector(log, [] {
        return std::vector<sap::RouterPrinter>{
            {"1", "Other", "PCL"}, {"3", "Printer A", "PCL"}, {"4", "Printer A", ""}};
    });
    // 0 leaves no room in front of the job, 3 too little for any header, and 300 enough for all
    // headers in the table.
    for (const std::size_t room : {std::size_t{0}, std::size_t{3}, std::size_t{300}}) {
        // The 'r' bytes stand for what lies in front of the job in the link's buffer; the job
        // starts at offset room.
        std::string buffer = std::string(room, 'r') + c.job;
        buffer.reserve(buffer.size() + 64); // the link's buffers have room behind the job too
        // Kept to show, for room 300, that the buffer was never reallocated.
        const char* data = buffer.data();
        // In and out: inject moves start to the first byte of the rewritten job, which may lie
        // inside the room.
        std::size_t start = room;
        injector.inject(cmd, buffer, start);
        EXPECT_EQ(std::string_view(buffer).substr(start), c.expected) << "room " << room;
        // Only the room bytes in front of the new start are checked: with room 300 the header is
        // written into the tail of the room, so start drops below room.
        EXPECT_EQ(std::string_view(buffer).substr(0, std::min(start, room)), std::string(std::min(start, room), 'r'))
            << "room " << room << ": the bytes before the job are its own";
        if (room == 300) {
            // Only the header was written: the job's last byte is where it was received.
            const bool ended = std::string_view(c.job).ends_with(UEL);
            EXPECT_EQ(buffer.data(), data);
            // Trace for plain_pcl: the job "PCLDATA" grows by a whole header, yet the buffer grows
            // only by the 9-byte closing UEL, because the header went into the room in front.
            EXPECT_EQ(buffer.size(), room + c.job.size() + (ended ? 0 : UEL.size())) << "room " << room;
        }
    }
}

// worked_example: the quoted RESOLUTION is kept and sorted after PRINTER, while the unquoted
// COPIES=2 is dropped. A job's own JOBID or PRINTER, in any case, gives way to the link's. A job
// ending in UEL gets none added. Only a UEL followed by "@PJL" and then a header, then ENTER
// LANGUAGE = PCL, is read as a header. Otherwise, as in other_language_keeps_the_header, the job's
// bytes stay whole behind the new header. set_on_the_uel_line_without_enter is traced this way:
// with no ENTER line, the text behind "@PJL" becomes print data " SET X=...".
INSTANTIATE_TEST_SUITE_P(
    PJLInjector, Pjl,
    ::testing::Values(
        PjlCase{"worked_example",
                UELLINE + "@PJL SET RESOLUTION=\"600\"\r\n@PJL SET COPIES=2\r\n" + ENTER + "PCLDATA" + UEL, "Printer A",
                UELLINE + sets("", true, "@PJL SET RESOLUTION=\"600\"\r\n") + ENTER + "PCLDATA" + UEL},
        PjlCase{"plain_pcl", "PCLDATA", "Printer A", UELLINE + sets() + ENTER + "PCLDATA" + UEL},
        PjlCase{"empty_job", "", "Printer A", UELLINE + sets() + ENTER + UEL},
        PjlCase{"ends_with_job_end_already", "PCL" + UEL, "Printer A", UELLINE + sets() + ENTER + "PCL" + UEL},
        PjlCase{"uel_with_lf_only", UEL + "@PJL\n" + ENTER + "D", "Printer A", UELLINE + sets() + ENTER + "D" + UEL},
        PjlCase{"uel_without_line_end", UEL + "@PJL" + ENTER + "D", "Printer A", UELLINE + sets() + ENTER + "D" + UEL},
        PjlCase{"uel_at_the_very_end", UEL + "@PJL", "Printer A", UELLINE + sets() + ENTER + UEL},
        PjlCase{"lower_case_jobid_is_overwritten", UELLINE + "@PJL SET jobid=\"old\"\r\n" + ENTER + "D", "Printer A",
                UELLINE + sets() + ENTER + "D" + UEL},
        PjlCase{"blanks_around_equals", UELLINE + "@PJL SET Holdkey = \"abc\"\r\n" + ENTER + "D", "Printer A",
                UELLINE + "@PJL SET HOLDKEY=\"abc\"\r\n" + sets() + ENTER + "D" + UEL},
        PjlCase{"other_language_keeps_the_header",
                UELLINE + "@PJL SET A=\"1\"\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n%!PS", "Printer A",
                UELLINE + sets() + ENTER + "@PJL SET A=\"1\"\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n%!PS" + UEL},
        PjlCase{"unknown_printer_keeps_the_jobs_own", UELLINE + "@PJL SET PRINTER=\"9\"\r\n" + ENTER + "D", "Nowhere",
                UELLINE + sets("@PJL SET PRINTER=\"9\"\r\n", false) + ENTER + "D" + UEL},
        PjlCase{"unknown_printer_without_own", "D", "Nowhere", UELLINE + sets("", false) + ENTER + "D" + UEL},
        PjlCase{"router_printer_wins_over_the_jobs_own", UELLINE + "@PJL SET PRINTER=\"9\"\r\n" + ENTER + "D",
                "Printer A", UELLINE + sets() + ENTER + "D" + UEL},
        PjlCase{"enter_without_blanks_around_equals", UELLINE + "@PJL SET B=\"2\"\r\n@PJL ENTER LANGUAGE=PCL\r\nD",
                "Printer A", UELLINE + "@PJL SET B=\"2\"\r\n" + sets() + "@PJL ENTER LANGUAGE=PCL\r\nD" + UEL},
        // Print data that merely contains an ENTER text is never taken for header.
        PjlCase{"enter_inside_print_data_is_not_header",
                UELLINE + "@PJL SET C=\"3\"\r\nBINARY@PJL ENTER LANGUAGE = PCL\r\nMORE", "Printer A",
                UELLINE + sets() + ENTER + "@PJL SET C=\"3\"\r\nBINARY@PJL ENTER LANGUAGE = PCL\r\nMORE" + UEL},
        // A SET value never runs over a line end.
        PjlCase{"set_pattern_stops_at_line_end", UELLINE + "@PJL SET X=\"open\r\n@PJL SET Y=\"y\"\r\n" + ENTER + "D",
                "Printer A", UELLINE + sets() + "@PJL SET Y=\"y\"\r\n" + ENTER + "D" + UEL},
        PjlCase{"later_line_of_a_key_wins",
                UELLINE + "@PJL SET K=\"1\"\r\n@PJL COMMENT x\r\n@PJL SET k=\"2\"\r\n" + ENTER + "D", "Printer A",
                UELLINE + sets("@PJL SET K=\"2\"\r\n") + ENTER + "D" + UEL},
        PjlCase{"data_before_the_uel_stays", "LEAD" + UELLINE + ENTER + "D", "Printer A",
                "LEAD" + UELLINE + sets() + ENTER + "D" + UEL},
        // Text behind "@PJL" on the UEL line is a header line of its own: the lines after it
        // stay header, their quoted SETs in effect.
        PjlCase{"command_on_the_uel_line", UEL + "@PJL JOB NAME=\"x\"\r\n@PJL SET COPIES=\"2\"\r\n" + ENTER + "D",
                "Printer A", UELLINE + "@PJL SET COPIES=\"2\"\r\n" + sets() + ENTER + "D" + UEL},
        PjlCase{"blank_behind_pjl_on_the_uel_line", UEL + "@PJL \r\n@PJL SET RESOLUTION=\"600\"\r\n" + ENTER + "D",
                "Printer A", UELLINE + sets("", true, "@PJL SET RESOLUTION=\"600\"\r\n") + ENTER + "D" + UEL},
        PjlCase{"set_on_the_uel_line", UEL + "@PJL SET X=\"1\"\r\n" + ENTER + "D", "Printer A",
                UELLINE + sets() + "@PJL SET X=\"1\"\r\n" + ENTER + "D" + UEL},
        PjlCase{"set_on_the_uel_line_without_enter", UEL + "@PJL SET X=\"1\"\r\nD", "Printer A",
                UELLINE + sets() + ENTER + " SET X=\"1\"\r\nD" + UEL},
        PjlCase{"cr_then_text_on_the_uel_line", UEL + "@PJL\r SET Y=\"2\"\n" + ENTER + "D", "Printer A",
                UELLINE + sets() + "@PJL SET Y=\"2\"\r\n" + ENTER + "D" + UEL}),
    [](const auto& info) { return std::string(info.param.name); });

// Headers as printer drivers and SAP device types write them: empty lines, lower-case
// commands and blanks after the at sign are still header; a second UEL or print data ends it.
INSTANTIATE_TEST_SUITE_P(
    DriverHeaders, Pjl,
    ::testing::Values(
        PjlCase{"job_on_the_uel_line_and_empty_line_before_enter",
                UEL +
                    "@PJL JOB NAME=\"Microsoft Word - Bericht.docx\"\r\n@PJL SET USERNAME=\"meier\"\r\n"
                    "@PJL SET RESOLUTION=600\r\n\r\n" +
                    ENTER + ESCE + "\x1b&l26A" + UEL,
                "Printer A", UELLINE + sets() + "@PJL SET USERNAME=\"meier\"\r\n" + ENTER + ESCE + "\x1b&l26A" + UEL},
        PjlCase{"lower_case_command_line",
                UELLINE + "@PJL SET PAPER=A4\r\n@pjl set duplex=\"off\"\r\n@PJL SET HOLDKEY=\"1234\"\r\n" + ENTER +
                    ESCE + "DATA",
                "Printer A", UELLINE + "@PJL SET HOLDKEY=\"1234\"\r\n" + sets() + ENTER + ESCE + "DATA" + UEL},
        PjlCase{"blank_after_the_at_sign",
                UELLINE + "@PJL SET QTY=1\r\n@ PJL SET KCOLOR=\"MONO\"\r\n" + ENTER + ESCE + "DATA", "Printer A",
                UELLINE + sets("@PJL SET KCOLOR=\"MONO\"\r\n") + ENTER + ESCE + "DATA" + UEL},
        PjlCase{"blanks_only_line",
                UELLINE + "@PJL SET USERID=\"u1\"\r\n   \r\n  @PJL SET DATAMODE=\"PCL\"\r\n" + ENTER + ESCE + "DATA",
                "Printer A",
                UELLINE + "@PJL SET DATAMODE=\"PCL\"\r\n" + sets() + "@PJL SET USERID=\"u1\"\r\n" + ENTER + ESCE +
                    "DATA" + UEL},
        PjlCase{"lf_only_lines_with_an_empty_line",
                UEL + "@PJL\n@PJL SET HOLD=\"ON\"\n\n@PJL ENTER LANGUAGE = PCL\n" + ESCE + "D", "Printer A",
                UELLINE + "@PJL SET HOLD=\"ON\"\r\n" + sets() + "@PJL ENTER LANGUAGE = PCL\n" + ESCE + "D" + UEL},
        PjlCase{"second_uel_ends_the_header", UELLINE + "@PJL SET A=\"1\"\r\n" + UEL + "@PJL ENTER LANGUAGE = PCL\r\nD",
                "Printer A",
                UELLINE + sets() + ENTER + "@PJL SET A=\"1\"\r\n" + UEL + "@PJL ENTER LANGUAGE = PCL\r\nD" + UEL},
        PjlCase{"print_data_after_an_empty_line_ends_the_header",
                UELLINE + "@PJL SET A=\"1\"\r\n\r\n" + ESCE + "@PJL ENTER LANGUAGE = PCL\r\nD", "Printer A",
                UELLINE + sets() + ENTER + "@PJL SET A=\"1\"\r\n\r\n" + ESCE + "@PJL ENTER LANGUAGE = PCL\r\nD" + UEL}),
    [](const auto& info) { return std::string(info.param.name); });

// Print data of 4 MiB behind a short header, with 4096 bytes reserved behind it: the rewrite must
// fit that capacity without moving the data.
TEST(PJLInjector, LargeJobIsEditedInPlace)
{
    sap::BcXomCommand cmd;
    cmd.set("EG", "G");
    cmd.set("EI", "1");
    cmd.set("P", "p");
    sap::NullLog log;
    // An empty printer-list callback: the expected size below has no PRINTER line.
    sap::PJLInjector injector(log, {});
    std::string job = UELLINE + "@PJL SET A=\"1\"\r\n" + ENTER + std::string(4u << 20, 'x');
    job.reserve(job.size() + 4096);
    const char* before = job.data();
    injector.inject(cmd, job);
    EXPECT_EQ(job.data(), before);                                  // grown inside the buffer's room, not copied
    // 15 for UEL plus "@PJL\r\n"; 16 for @PJL SET A="1" with CR LF; 22 for JOBID "G 1", from EG
    // "G" and EI "1"; 21 for SAVE "YES"; 27 for the ENTER line; and the 9-byte closing UEL.
    EXPECT_EQ(job.size(), 15 + 16 + 22 + 21 + 27 + (4u << 20) + 9); // UEL, A, JOBID, SAVE, ENTER, data, end
}

TEST(PJLInjector, LongHeaderLineOfAtSignsIsScannedOnce)
{
    // One long "PJL line" full of at signs, then the ENTER line: every position is tried once.
    sap::BcXomCommand cmd;
    sap::NullLog log;
    sap::PJLInjector injector(log, {});
    // The line of 1 MiB of at signs is dropped from the header; the test passes only if this
    // finishes within gtest's time, since scanning each at sign as a new start would be quadratic.
    std::string job = UELLINE + "@PJL " + std::string(1u << 20, '@') + "\r\n" + ENTER + "D";
    injector.inject(cmd, job);
    // cmd has no EG, EI or P: JOBID is the joining blank alone, and no PRINTER line is written.
    EXPECT_EQ(job, UELLINE + "@PJL SET JOBID=\" \"\r\n@PJL SET SAVE=\"YES\"\r\n" + ENTER + "D" + UEL);
}

} // namespace
