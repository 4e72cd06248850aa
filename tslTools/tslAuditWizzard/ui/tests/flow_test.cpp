// The assistant headless: wizard, message, result list with its colours, export, and what the
// run leaves in the registry; against the central-server simulator, a written trail and the
// check fixture.
#include "tslTools/tslAuditWizzard/ui/AuditApp.h"
#include "tslTools/tslAuditWizzard/ui/ResultDlg.h"
#include "tslTools/tslAuditWizzard/ui/WizardDlg.h"
#include "tslTools/tslAuditWizzard/res/resource.h"

#include "peers/tslAuditSim/TrailWriter.h"
#include "peers/tslServerSim/ServerSim.h"
#include "platform/filetime.h"
#include "platform/format.h"
#include "platform/registry.h"
#include "platform/ui/controls/listctrl_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/framework/filedialog.h"
#include "platform/ui/automation/screenshot.h"
#include "platform/locale.h"
#include "testing/seam.h"
#include "testing/temp_root.h"
#include "testing/ui_language.h"
#include "testing/wait.h"
#include "platform/ui/framework/waitcursor.h"
#include "platform/uibase/dpi.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QCoreApplication>
#include <QScreen>
#include <QWidget>
#include <functional>

#include <gtest/gtest.h>

namespace audit {
namespace {

using namespace tsl::ui;

// T2 is also the stamp handed to the check fixture in SetUp, so the records from T2 on count as
// inconsistent.
constexpr const char* T1 = "2026-03-10 08:00:00,000Z";
constexpr const char* T2 = "2026-03-10 09:00:00,000Z";
constexpr const char* T3 = "2026-03-10 10:00:00,000Z";

// Fills the four fields the result list shows as time, address, user and message columns.
trailsim::TrailEntry Entry(const char* ts, const char* addr, const char* user, const char* msg)
{
    trailsim::TrailEntry e;
    e.timeStamp = ts;
    e.address = addr;
    e.user = user;
    e.message = msg;
    return e;
}

// std::tm counts years from 1900 and months from 0, so Local(2026, 3, ...) stores tm_year 126 and
// tm_mon 2. The milliseconds go to CalendarToFileTime separately. The fixture forces UTC, so local
// times equal the UTC text.
std::uint64_t Local(int y, int mo, int d, int h, int mi, int s, int ms)
{
    std::tm tm{};
    tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
    return *tsl::CalendarToFileTime(tm, ms);
}

class FlowTest : public ::testing::Test {
protected:
    // Builds everything one audit run needs: the simulator's list tree, a three-record trail, the
    // server and user registry values, and seams that record message boxes and answer the save
    // dialog.
    void SetUp() override
    {
        // The list files give the categories and objects their display names, which is how
        // /USR/admin turns into the user column's text in the first test.
        for (auto [file, text] : {std::pair{"$$list.txt", "C ROT Router\nC USR Benutzer\n"},
                                  std::pair{"ROT/$$list.txt", "O r1.xml Hauptrouter\n"},
                                  std::pair{"USR/$$list.txt", "O admin.xml Administrator\n"}}) {
            // Nested list files need their folders created first.
            std::filesystem::create_directories((tree.path() / file).parent_path());
            tsltest::WriteFile(tree.path() / file, text);
        }
        tslsim::SimOptions o;
        o.root = tree.path();
        o.commandIdleMs = 200;
        sim = std::make_unique<tslsim::CServerSim>(o);
        // The simulator has to be running before its port is written to the registry below.
        ASSERT_EQ(sim->Start(), 0u);

        trail = files.path() / "trail.dat";
        // The third record's user holds double quotes, so the export's quote doubling gets
        // exercised.
        trailsim::WriteTrail(trail,
                             {Entry(T1, "10.0.0.1", "/USR/admin", "ACTF /ROT/r1"),
                              Entry(T2, "10.0.0.2", "---", "MARK /ROT/r1 1234S"),
                              Entry(T3, "10.0.0.3", "say\"hi\"", "HELO")},
                             {});
        const std::string check = tsltest::BuiltProgram("peers/tslAuditSim/tslAuditCheck").string();
        tsl::RegKey server;
        ASSERT_EQ(server.Create(tsl::HKEY_LOCAL_MACHINE, audit::kServerKey), 0);
        server.SetDword("ServerPort", sim->Port());
        server.SetString("ServerInterface", "00-11-22-33-44-55 / 127.0.0.1");
        // Every argument is quoted. Error mode with the T2 stamp makes the check report the trail
        // as inconsistent from T2 on.
        server.SetString("AuthCmd", "\"" + check + "\" \"--mode=error\" \"--stamp=" + std::string(T2) + "\" \"" +
                                        trail.string() + "\"");
        tsl::RegKey user;
        ASSERT_EQ(user.Create(tsl::HKEY_CURRENT_USER, audit::kUserKey), 0);
        // The whole day, stored as high and low 32-bit halves, the way the settings are read back.
        const std::uint64_t from = Local(2026, 3, 10, 0, 0, 0, 0), to = Local(2026, 3, 10, 23, 59, 59, 999);
        user.SetDword("FromHigh", static_cast<tsl::DWORD>(from >> 32));
        user.SetDword("FromLow", static_cast<tsl::DWORD>(from));
        user.SetDword("ToHigh", static_cast<tsl::DWORD>(to >> 32));
        user.SetDword("ToLow", static_cast<tsl::DWORD>(to));

        // Every box is recorded and answered with OK at once, so no run blocks on a message.
        boxSeam.Set([this](const MessageBoxRequest& r) {
            messages.push_back(r.text);
            captions.push_back(r.caption);
            types.push_back(r.type);
            return IDOK;
        });
        // Records what the dialog asked for and always answers with Export.csv in the files
        // folder.
        pickerSeam.Set([this](const PickerRequest& r) -> std::optional<std::string> {
            pickerTitle = r.title;
            pickerName = r.startName;
            pickerOverwrite = r.overwritePrompt;
            return (files.path() / "Export.csv").string();
        });
    }

    // Sends the button's BN_CLICKED command synchronously, as a real click would.
    static void Click(CDialog& dialog, int id) { dialog.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), 0); }
    // "&Auswerten" as a user presses it; the window's loop runs until the evaluation is over
    // (its messages shown, the result dialog opened and closed).
    static void Evaluate(CDialog& dialog)
    {
        auto& wizard = dynamic_cast<CWizardDlg&>(dialog);
        Click(dialog, IDC_EVALUATE);
        // OnCheckDone clears Evaluating before it opens the result dialog, but the loop tests it
        // only after processEvents returns. By then the modal hook has already handled the result
        // dialog. When OnEvaluate rejects the period, the loop never runs.
        while (wizard.Evaluating())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    // The wizard evaluates as a user does and quits; the result dialog it opened is handed to
    // `onResult` and then closed with its quit button.
    void EvaluateThen(std::function<void(CResultDlg&)> onResult)
    {
        // Called for every modal dialog. The wizard and the result dialog are told apart by
        // template id.
        modalSeam.Set([onResult = std::move(onResult)](CDialog& dialog) {
            if (dialog.GetTemplateId() == IDD_WIZARD) {
                Evaluate(dialog);
                Click(dialog, IDC_QUIT);
                return;
            }
            onResult(dynamic_cast<CResultDlg&>(dialog));
            Click(dialog, IDC_RESULT_QUIT);
        });
    }
    // The check command: the fixture with these switches, then the trail.
    static std::string CheckCommand(const std::string& switches, const std::filesystem::path& trail)
    {
        // The switches go in unquoted, so callers quote their own values.
        return "\"" + tsltest::BuiltProgram("peers/tslAuditSim/tslAuditCheck").string() + "\" " + switches + " \"" +
               trail.string() + "\"";
    }

    tsltest::TempRoot root;
    tsltest::ScopedUiLanguage uiLanguage_; // the assistant sets German as it starts
    // UTC makes the local file times and the UTC period texts show the same clock time.
    tsltest::ScopedTimeZone zone{"UTC"};
    tsltest::TempDir tree{"audittree"};
    tsltest::TempDir files{"auditflow"};
    std::filesystem::path trail;
    std::unique_ptr<tslsim::CServerSim> sim;
    std::vector<std::string> messages, captions;
    std::vector<UINT> types;
    std::string pickerTitle, pickerName;
    bool pickerOverwrite = false;
    // The guards restore the seams on teardown, which also undoes tests calling SetModalHook
    // directly.
    tsltest::SeamGuard<ModalHook> modalSeam{SetModalHook};
    tsltest::SeamGuard<MessageBoxResponder> boxSeam{SetMessageBoxResponder};
    tsltest::SeamGuard<PickerSeam> pickerSeam{SetPickerSeam};
};

TEST_F(FlowTest, WizardMessageResultListAndExport)
{
    tsltest::ScopedUiLanguage german(1031);
    struct Row {
        std::string cells[4];
        QColor text, background;
    };
    std::vector<Row> rows;
    std::string period, notice, caption;
    QSize minimum, maximum;

    // Everything is read while the result dialog is open, because it is gone once its quit button
    // is clicked.
    SetModalHook([&](CDialog& dialog) {
        if (dialog.GetTemplateId() == IDD_WIZARD) {
            SaveScreenshot(&dialog, "audit-wizard-de");
            Evaluate(dialog);
            Click(dialog, IDC_QUIT);
            return;
        }
        auto& result = dynamic_cast<CResultDlg&>(dialog);
        caption = result.GetWindowText();
        period = result.GetDlgItemText(IDC_PERIOD);
        notice = result.GetDlgItemText(IDC_NOTICE);
        minimum = WidgetOf(&result)->minimumSize();
        maximum = WidgetOf(&result)->maximumSize();
        CListCtrl* list = result.List();
        QAbstractItemModel* model = detail::ListModelOf(*list);
        for (int r = 0; r < list->GetItemCount(); ++r) {
            Row row;
            for (int c = 0; c < 4; ++c)
                row.cells[c] = list->GetItemText(r, c);
            // Column 1 is read, but the colour callback gives each cell of a row the same colours.
            row.text = model->data(model->index(r, 1), Qt::ForegroundRole).value<QColor>();
            row.background = model->data(model->index(r, 1), Qt::BackgroundRole).value<QColor>();
            rows.push_back(row);
        }
        SaveScreenshot(&dialog, "audit-result-de");
        Click(dialog, IDC_EXPORT);
        Click(dialog, IDC_RESULT_QUIT);
    });

    AuditRun run;
    run.access.firstWaitMs = 10000;
    EXPECT_EQ(RunAudit({"x", "/USR", "y"}, run), 0);

    // The check named T2: message 110 first, then the export's 112.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Die Datei mit den Audit Trails ist ab dem 2026-03-10 09:00:00,000Z nicht mehr konsistent!");
    EXPECT_EQ(messages[1], "Audit-Trails wurden erfolgreich exportiert!");
    EXPECT_EQ(captions[0], "tessaline");
    EXPECT_EQ(caption, "tessaline Audit Trails");
    EXPECT_EQ(period,
              "Alle Meldungen in der Zeit von 2026-03-10 00:00:00,000Z (UTC) bis 2026-03-10 23:59:59,999Z (UTC):");
    EXPECT_EQ(notice, "Die Datei mit den Audit Trails ist nicht konsistent!");
    EXPECT_EQ(maximum, QSize(1920, 1080));
    EXPECT_GT(minimum.width(), 0);

    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].cells[2], "Benutzer/Administrator");
    EXPECT_EQ(rows[0].cells[3], "Router/Hauptrouter - Entwurf in Produktivversion übernommen ");
    EXPECT_EQ(rows[1].cells[2], "tessaline");
    EXPECT_EQ(rows[1].cells[3], "Router/Hauptrouter - Löschmarkierung gesetzt");
    // Red from the inconsistent record on; odd rows on the 96 % shade of the window colour.
    EXPECT_EQ(rows[0].text, QColor(0, 0, 0));
    EXPECT_EQ(rows[1].text, QColor(204, 0, 0));
    EXPECT_EQ(rows[2].text, QColor(204, 0, 0));
    EXPECT_EQ(rows[0].background, rows[2].background);
    const QColor w = rows[0].background;
    // Integer division truncates, e.g. a white window's 255 gives 244, not 245.
    EXPECT_EQ(rows[1].background, QColor(w.red() * 96 / 100, w.green() * 96 / 100, w.blue() * 96 / 100));

    EXPECT_EQ(pickerTitle, "Export der Audit-Trails");
    EXPECT_EQ(pickerName, "Export.csv");
    EXPECT_TRUE(pickerOverwrite);
    const std::string csv = tsltest::ReadFile(files.path() / "Export.csv");
    // The export starts with the period title row and an empty row, then places a marker row
    // before the first inconsistent record. Rows end in CRLF, and quotes inside fields are
    // doubled.
    EXPECT_EQ(csv, "\"Alle Meldungen in der Zeit von 2026-03-10 00:00:00,000Z (UTC) bis 2026-03-10 23:59:59,999Z "
                   "(UTC):\",,,\r\n\r\n"
                   "\"2026-03-10 08:00:00,000Z\",\"10.0.0.1\",\"Benutzer/Administrator\",\"Router/Hauptrouter - "
                   "Entwurf in Produktivversion \xFC"
                   "bernommen \"\r\n"
                   "\"*** Ab hier sind die Daten korrupt ***\",,,\r\n"
                   "\"2026-03-10 09:00:00,000Z\",\"10.0.0.2\",\"tessaline\",\"Router/Hauptrouter - L\xF6schmarkierung "
                   "gesetzt\"\r\n"
                   "\"2026-03-10 10:00:00,000Z\",\"10.0.0.3\",\"say\"\"hi\"\"\",\"HELO\"\r\n");

    // What the run left for the next start.
    const audit::AuditSettings back = audit::LoadSettings();
    // The dates were not touched, so they come back as SetUp stored them.
    EXPECT_EQ(back.from, Local(2026, 3, 10, 0, 0, 0, 0));
    EXPECT_EQ(back.to, Local(2026, 3, 10, 23, 59, 59, 999));
    EXPECT_NE(back.placement[0].left, 0);
    EXPECT_NE(back.placement[1].right, 0);
    // The widths the result dialog's OnQuit left in the run's settings reached the registry
    // through the wizard's SaveSettings.
    EXPECT_EQ(back.columns, run.settings.columns);
}

TEST_F(FlowTest, StartAfterEndAndUncheckableTrail)
{
    tsltest::ScopedUiLanguage german(1031);
    tsl::RegKey server;
    ASSERT_EQ(server.Create(tsl::HKEY_LOCAL_MACHINE, audit::kServerKey), 0);
    // A program that does not exist makes the check impossible, while the trail itself is still
    // read.
    server.SetString("AuthCmd", "\"/nonexistent/check\" \"" + trail.string() + "\"");
    int resultRows = -1;
    EvaluateThen([&](CResultDlg& result) { resultRows = result.List()->GetItemCount(); });
    AuditRun run;
    ASSERT_EQ(RunAudit({"x", "/USR", "y"}, run), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Die Datei mit den Audit Trails kann nicht auf Konsistenz geprüft werden! Alle Anzeigen "
                           "sind nicht vertrauenswürdig!");
    // All three records are still listed after the cannot-check message.
    EXPECT_EQ(resultRows, 3);

    // From equal to To: message 101, no evaluation.
    messages.clear();
    // Start equal to end fails PrepareEvaluation. Saving it makes the next run load that period.
    run.settings.to = run.settings.from;
    audit::SaveSettings(run.settings);
    resultRows = -1;
    AuditRun again;
    ASSERT_EQ(RunAudit({"x", "/USR", "y"}, again), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Das Startdatum muss vor dem Enddatum liegen!");
    // No result dialog opened, because OnEvaluate stopped at the message.
    EXPECT_EQ(resultRows, -1);
}

TEST_F(FlowTest, RowLimitMessageKeepsTheRowsAndTheExportHasAll)
{
    tsltest::ScopedUiLanguage german(1031);
    std::vector<trailsim::TrailEntry> many;
    // i runs up to kRowLimit + 1 inclusive, so the trail has kRowLimit + 2 records. The stamp is i
    // as hours, minutes and seconds, e.g. i = 5001 gives 01:23:21.
    for (unsigned i = 0; i <= audit::kRowLimit + 1; ++i) {
        const std::string stamp = tsl::Format("2026-03-10 %02u:%02u:%02u,000Z", i / 3600, i / 60 % 60, i % 60);
        many.push_back(Entry(stamp.c_str(), "10.0.0.1", "---", "HELO"));
    }
    ASSERT_TRUE(trailsim::WriteTrail(trail, many, {}));
    int resultRows = -1;
    std::size_t messagesAtExport = 0;
    EvaluateThen([&](CResultDlg& result) {
        resultRows = result.List()->GetItemCount();
        messagesAtExport = messages.size();
        // The export is clicked while the result dialog is open, after the row limit message has
        // already appeared.
        Click(result, IDC_EXPORT);
    });
    AuditRun run;
    ASSERT_EQ(RunAudit({"x", "/USR", "y"}, run), 0);
    // The check's message 110, the row limit's 111 while the list fills, then the export's 112.
    ASSERT_EQ(messages.size(), 3u);
    // Two messages before the export: the check's, then the row limit's shown during Fill.
    EXPECT_EQ(messagesAtExport, 2u);
    EXPECT_EQ(messages[1], "Im angegebenen Zeitraum gibt es mehr als 5.000 Meldungen. Bitte exportieren Sie die "
                           "Audit-Trails, um alle Meldungen zu sehen.");
    EXPECT_EQ(captions[1], "tessaline");
    EXPECT_EQ(types[1] & 0xF0u, static_cast<UINT>(MB_ICONERROR));
    // The list holds one row fewer than the trail has records.
    EXPECT_EQ(resultRows, static_cast<int>(audit::kRowLimit) + 1);
    const std::string csv = tsltest::ReadFile(files.path() / "Export.csv");
    // The record for i = 5001 is in the export. Its "---" user comes out as the fixed name the
    // list also shows.
    EXPECT_NE(csv.find("\"2026-03-10 01:23:21,000Z\",\"10.0.0.1\",\"tessaline\",\"HELO\"\r\n"), std::string::npos);
}

// The cell height of the font a control shows its text in.
int FontCellHeight(CWnd& control)
{
    CDC* dc = control.GetDC();
    TEXTMETRIC tm{};
    dc->GetTextMetrics(&tm);
    control.ReleaseDC(dc);
    return tm.tmHeight;
}

TEST_F(FlowTest, TitleNoticeAndDefaultColumnsScaleWithTheResolution)
{
    tsltest::ScopedUiLanguage german(1031);
    // The guard restores the screen resolution after the loop.
    tsltest::SeamGuard<int> dpiSeam{SetScreenDpi};
    for (const int dpi : {96, 120, 144, 192}) {
        SCOPED_TRACE(dpi);
        SetScreenDpi(dpi);
        tsl::RegKey user;
        ASSERT_EQ(user.Create(tsl::HKEY_CURRENT_USER, audit::kUserKey), 0);
        // With no saved widths every column is 0, which selects the resolution-scaled defaults.
        user.DeleteValue("Column"); // no width of the user's: the defaults
        int title = 0, notice = 0, columns[4] = {};
        int timeWidth = 0;
        SetModalHook([&](CDialog& dialog) {
            const std::string suffix = "-de-" + std::to_string(dpi);
            if (dialog.GetTemplateId() == IDD_WIZARD) {
                title = FontCellHeight(*dialog.GetDlgItem(IDC_TITLE));
                SaveScreenshot(&dialog, ("audit-wizard" + suffix).c_str());
                Evaluate(dialog);
                Click(dialog, IDC_QUIT);
                return;
            }
            auto& result = dynamic_cast<CResultDlg&>(dialog);
            notice = FontCellHeight(*result.GetDlgItem(IDC_NOTICE));
            CListCtrl* list = result.List();
            for (int c = 0; c < 4; ++c)
                columns[c] = list->GetColumnWidth(c);
            CDC* dc = list->GetDC();
            timeWidth = dc->GetTextExtent(list->GetItemText(0, 0)).cx;
            list->ReleaseDC(dc);
            SaveScreenshot(&dialog, ("audit-result" + suffix).c_str());
            Click(dialog, IDC_RESULT_QUIT);
        });
        AuditRun run;
        ASSERT_EQ(RunAudit({"x", "/USR", "y"}, run), 0);

        // 24 and 18 pixels at 96 dpi, scaled; the font may come a pixel off the asked cell.
        EXPECT_NEAR(title, tsl::ui::PointsToPixels(18, dpi), 1);
        EXPECT_NEAR(notice, tsl::ui::PointsToPixels(13.5, dpi), 1);
        // E.g. at 144 dpi this gives 225 for the first three columns and 420 for the message
        // column.
        const int want[4] = {tsl::ui::MulDiv(150, dpi, 96), tsl::ui::MulDiv(150, dpi, 96),
                             tsl::ui::MulDiv(150, dpi, 96), tsl::ui::MulDiv(280, dpi, 96)};
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(columns[c], want[c]) << "column " << c;
        // The whole time stamp, milliseconds and zone included, fits its column.
        EXPECT_GT(timeWidth, 0);
        // The time column's default width must hold the full stamp at every resolution.
        EXPECT_LT(timeWidth, columns[0]);
    }
}

TEST_F(FlowTest, SavedResultPositionIsRestoredOrBroughtOnScreen)
{
    tsltest::ScopedUiLanguage german(1031);
    // An exact match is expected only for a rectangle that lies fully on a screen. The others just
    // need to end up inside the available area.
    struct Case {
        const char* what;
        tsl::ui::CRect saved;
        bool exact;
    } cases[] = {
        {"on the screen: as saved", {40, 30, 40 + 720, 30 + 450}, true},
        {"off every screen: into the available area", {5000, 4000, 5000 + 720, 4000 + 450}, false},
        {"partly off the left edge: pulled onto the area", {-300, 30, -300 + 720, 30 + 450}, false},
        {"partly below the bottom: pulled onto the area", {40, 500, 40 + 720, 500 + 450}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        audit::AuditSettings saved = audit::LoadSettings();
        // Saved before each run so the wizard's settings load picks it up.
        saved.placement[audit::kResultPlacement] = c.saved;
        ASSERT_EQ(audit::SaveSettings(saved), 0);
        QRect shown, area;
        EvaluateThen([&](CResultDlg& result) {
            shown = WidgetOf(&result)->geometry();
            area = WidgetOf(&result)->screen()->availableGeometry();
        });
        AuditRun run;
        ASSERT_EQ(RunAudit({"x", "/USR", "y"}, run), 0);
        ASSERT_FALSE(shown.isNull());
        if (c.exact) {
            EXPECT_EQ(shown,
                      QRect(c.saved.left, c.saved.top, c.saved.right - c.saved.left, c.saved.bottom - c.saved.top));
        } else {
            EXPECT_TRUE(area.contains(shown))
                << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        }
        // What the dialog was closed at is what the next start finds.
        EXPECT_EQ(
            audit::LoadSettings().placement[audit::kResultPlacement],
            (tsl::ui::CRect{shown.left(), shown.top(), shown.left() + shown.width(), shown.top() + shown.height()}));
    }
}

TEST_F(FlowTest, WindowStaysDrawnWhileTheCheckRunsAndQuitEndsIt)
{
    tsltest::ScopedUiLanguage german(1031);
    // The fixture writes its own pid there and its child's pid to the same path with ".child"
    // appended.
    const auto pidfile = files.path() / "check.pid";
    tsl::RegKey server;
    ASSERT_EQ(server.Create(tsl::HKEY_LOCAL_MACHINE, audit::kServerKey), 0);
    // Hang mode keeps the check running until it is killed.
    server.SetString("AuthCmd", CheckCommand("--mode=hang \"--pidfile=" + pidfile.string() + "\"", trail));
    bool evaluating = false, waiting = false, buttonEnabled = true, drawn = false, quitEnabled = false;
    int resultDialogs = 0;
    SetModalHook([&](CDialog& dialog) {
        if (dialog.GetTemplateId() != IDD_WIZARD) {
            ++resultDialogs;
            Click(dialog, IDC_RESULT_QUIT);
            return;
        }
        auto& wizard = dynamic_cast<CWizardDlg&>(dialog);
        Click(dialog, IDC_EVALUATE);
        // The window's loop goes on while the check runs: its own events are handled.
        ASSERT_TRUE(tsltest::WaitUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            // The child's pid file appearing shows the check is really under way.
            return !tsltest::ReadFile(pidfile.string() + ".child").empty();
        }));
        bool timerRan = false;
        // A timer on the dialog shows its own messages are still dispatched while the check runs.
        dialog.AddMessage(WM_TIMER, [&](WPARAM, LPARAM) -> LRESULT {
            timerRan = true;
            return 0;
        });
        dialog.SetTimer(77, 10);
        ASSERT_TRUE(tsltest::WaitUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            return timerRan;
        }));
        dialog.KillTimer(77);
        // The state is sampled mid-check, before quitting.
        evaluating = wizard.Evaluating();
        waiting = IsWaiting();
        buttonEnabled = dialog.GetDlgItem(IDC_EVALUATE)->IsWindowEnabled();
        quitEnabled = dialog.GetDlgItem(IDC_QUIT)->IsWindowEnabled();
        SaveScreenshot(&dialog, "audit-wizard-checking-de");
        drawn = WidgetOf(&dialog)->isVisible() && !WidgetOf(&dialog)->grab().isNull();
        // Quitting mid-check goes through StopCheck, which cancels the check and waits for it.
        Click(dialog, IDC_QUIT);
    });
    AuditRun run;
    ASSERT_EQ(RunAudit({"x", "/USR", "y"}, run), 0);
    EXPECT_TRUE(evaluating);
    EXPECT_TRUE(waiting); // the wait cursor while the check runs
    EXPECT_FALSE(buttonEnabled);
    EXPECT_TRUE(quitEnabled);
    EXPECT_TRUE(drawn);
    // StopCheck ended the wait cursor.
    EXPECT_FALSE(IsWaiting());
    // "&Beenden" ended the check with its child; no result followed.
    EXPECT_TRUE(tsltest::ProcessGone(std::stoi(tsltest::ReadFile(pidfile))));
    const pid_t child = std::stoi(tsltest::ReadFile(pidfile.string() + ".child"));
    // The child may take a moment to go away after the cancel, hence the wait.
    EXPECT_TRUE(tsltest::WaitUntil([&] { return tsltest::ProcessGone(child); }));
    EXPECT_EQ(resultDialogs, 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(FlowTest, CheckPastItsTimeOutGivesMessage106)
{
    tsltest::ScopedUiLanguage german(1031);
    const auto pidfile = files.path() / "check.pid";
    tsl::RegKey server;
    ASSERT_EQ(server.Create(tsl::HKEY_LOCAL_MACHINE, audit::kServerKey), 0);
    server.SetString("AuthCmd", CheckCommand("--mode=hang \"--pidfile=" + pidfile.string() + "\"", trail));
    tsl::RegKey user;
    ASSERT_EQ(user.Create(tsl::HKEY_CURRENT_USER, audit::kUserKey), 0);
    // A timeout of 1 cuts the hanging check off, which counts as not checkable.
    user.SetDword(audit::kCheckTimeoutValue, 1);
    int resultRows = -1;
    EvaluateThen([&](CResultDlg& result) { resultRows = result.List()->GetItemCount(); });
    AuditRun run;
    ASSERT_EQ(RunAudit({"x", "/USR", "y"}, run), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Die Datei mit den Audit Trails kann nicht auf Konsistenz geprüft werden! Alle Anzeigen "
                           "sind nicht vertrauenswürdig!");
    // The records are shown even though the check failed.
    EXPECT_EQ(resultRows, 3);
    const pid_t child = std::stoi(tsltest::ReadFile(pidfile.string() + ".child"));
    EXPECT_TRUE(tsltest::WaitUntil([&] { return tsltest::ProcessGone(child); }));
}

TEST_F(FlowTest, TrailThatIsAFolderIsToldAtEvaluateAndNotExported)
{
    tsltest::ScopedUiLanguage german(1031);
    tsl::RegKey server;
    ASSERT_EQ(server.Create(tsl::HKEY_LOCAL_MACHINE, audit::kServerKey), 0);
    // The trail path names a folder, which the check accepts in ok mode but cannot be read as a
    // trail.
    server.SetString("AuthCmd", CheckCommand("--mode=ok", files.path()));
    // An older export shows a failed export leaves the existing file untouched.
    tsltest::WriteFile(files.path() / "Export.csv", "old export");
    int resultRows = -1;
    EvaluateThen([&](CResultDlg& result) {
        resultRows = result.List()->GetItemCount();
        Click(result, IDC_EXPORT);
    });
    AuditRun run;
    ASSERT_EQ(RunAudit({"x", "/USR", "y"}, run), 0);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Die Datei mit den Audit Trails kann nicht gelesen werden: " + files.path().string());
    EXPECT_EQ(types[0] & 0xF0u, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(messages[1], "Die Audit-Trails konnten nicht exportiert werden!");
    // Nothing could be read, so the list is empty.
    EXPECT_EQ(resultRows, 0);
    EXPECT_EQ(tsltest::ReadFile(files.path() / "Export.csv"), "old export");
}

TEST_F(FlowTest, GermanWhateverTheUiLanguage)
{
    // British and American English, and no language at all (LANG unset, C.UTF-8).
    for (LANGID language : {LANGID(2057), LANGID(1033), LANGID(0)}) {
        SCOPED_TRACE(language);
        tsltest::ScopedUiLanguage uiLanguage(language);
        messages.clear();
        std::string caption, evaluate, header, exported;
        SetModalHook([&](CDialog& dialog) {
            if (dialog.GetTemplateId() == IDD_WIZARD) {
                caption = dialog.GetWindowText();
                evaluate = dialog.GetDlgItemText(IDC_EVALUATE);
                if (language == 2057)
                    SaveScreenshot(&dialog, "audit-wizard-en-locale");
                Evaluate(dialog);
                Click(dialog, IDC_QUIT);
                return;
            }
            auto& result = dynamic_cast<CResultDlg&>(dialog);
            header = detail::ListModelOf(*result.List())
                         ->headerData(3, Qt::Horizontal, Qt::DisplayRole)
                         .toString()
                         .toStdString();
            exported = result.GetDlgItemText(IDC_EXPORT);
            if (language == 2057)
                SaveScreenshot(&dialog, "audit-result-en-locale");
            Click(dialog, IDC_EXPORT);
            Click(dialog, IDC_RESULT_QUIT);
        });
        AuditRun run;
        ASSERT_EQ(RunAudit({"x", "/USR", "y"}, run), 0);
        EXPECT_EQ(caption, "tessaline Assistent");
        EXPECT_EQ(evaluate, "&Auswerten");
        EXPECT_EQ(header, "Meldung");
        EXPECT_EQ(exported, "Exportieren");
        EXPECT_EQ(pickerTitle, "Export der Audit-Trails");
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0],
                  "Die Datei mit den Audit Trails ist ab dem 2026-03-10 09:00:00,000Z nicht mehr konsistent!");
        EXPECT_EQ(messages[1], "Audit-Trails wurden erfolgreich exportiert!");
        // The layer's own dialogs follow: the message boxes' buttons and the save dialog.
        EXPECT_EQ(tsl::PRIMARYLANGID(tsl::GetThreadUILanguage()), tsl::LANG_GERMAN);
    }
    tsltest::ScopedUiLanguage german(1031);
}

} // namespace
} // namespace audit
