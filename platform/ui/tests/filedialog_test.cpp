// File and folder pickers through the seam: filters as the platform writes them, what the
// picker is asked, and what comes back to the caller.
#include "platform/ui/framework/filedialog.h"

#include "platform/locale.h"
#include "testing/seam.h"
#include "testing/ui_language.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tsl;
using namespace tsl::ui;

namespace {

TEST(FileFilters, PlatformFormsBecomeQtNameFilters)
{
    // Each case holds a filter text in the platform form, its separator, and the Qt name filters
    // expected from it.
    struct Case {
        std::string text;
        char sep;
        std::vector<std::string> qt;
    };
    // As the cases show, a description that already ends with its pattern in parentheses keeps it,
    // with "*.*" written as "*". A bare description gets " (patterns)" appended, with ';' between
    // patterns becoming a space. A text with no separator at all yields no filter.
    const std::vector<Case> cases = {
        {"HTML Help Files (*.chm)|*.chm||", '|', {"HTML Help Files (*.chm)"}},
        {"CSV-Dateien (*.csv)|*.csv|Alle Dateien (*.*)|*.*||", '|', {"CSV-Dateien (*.csv)", "Alle Dateien (*)"}},
        {"*.pem~*.pem~*.*~*.*~~", '~', {"*.pem (*.pem)", "*.* (*)"}},
        {"Bilder|*.png;*.bmp||", '|', {"Bilder (*.png *.bmp)"}},
        {"Kaputt", '~', {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> qt;
        for (const FileFilter& f : ParseFilterText(c.text, c.sep))
            qt.push_back(QtNameFilter(f));
        // Streaming c.text names the failing case in the test output.
        EXPECT_EQ(qt, c.qt) << c.text;
    }
    // The record form separates fields with NUL. The literal's own terminator follows the last
    // "\0", giving the double NUL that ends the record.
    const char record[] = "CSV\0*.csv\0All\0*.*\0";
    EXPECT_EQ(ParseFilterRecord(record), (std::vector<FileFilter>{{"CSV", "*.csv"}, {"All", "*.*"}}));
}

TEST(FileDialog, SaveDialogAsksWithTitleNameFiltersAndOverwritePrompt)
{
    PickerRequest seen;
    // The seam receives the request the dialog builds and answers with a fixed path, so DoModal
    // sees a chosen file.
    tsltest::SeamGuard seam(SetPickerSeam, [&](const PickerRequest& r) -> std::optional<std::string> {
        seen = r;
        return std::string("/tmp/out/Export.csv");
    });
    // FALSE asks for a save picker. "csv" becomes defaultExt, "Export.csv" the start name, and
    // OFN_OVERWRITEPROMPT the request's overwritePrompt flag.
    CFileDialog dlg(FALSE, "csv", "Export.csv", OFN_EXPLORER | OFN_OVERWRITEPROMPT,
                    "CSV-Dateien (*.csv)|*.csv|Alle Dateien (*.*)|*.*||");
    dlg.m_title = "Export der Audit-Trails";
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(seen.kind, PickerRequest::SaveFile);
    EXPECT_EQ(seen.title, "Export der Audit-Trails");
    EXPECT_EQ(seen.startName, "Export.csv");
    EXPECT_EQ(seen.defaultExt, "csv");
    EXPECT_TRUE(seen.overwritePrompt);
    // Two description/pattern pairs give two filters; the closing "||" adds none.
    ASSERT_EQ(seen.filters.size(), 2u);
    EXPECT_EQ(dlg.GetPathName(), "/tmp/out/Export.csv");
    // GetFileName is the part of the path after its last '/'.
    EXPECT_EQ(dlg.GetFileName(), "Export.csv");
}

TEST(FileDialog, CancelLeavesThePathEmpty)
{
    // An empty optional from the seam is a cancel.
    tsltest::SeamGuard seam(SetPickerSeam,
                            [](const PickerRequest&) -> std::optional<std::string> { return std::nullopt; });
    CFileDialog dlg(TRUE, ".chm", "tslRouterAdmin.chm", OFN_FILEMUSTEXIST, "HTML Help Files (*.chm)|*.chm||");
    // TRUE asks for an open picker; cancelled, it returns IDCANCEL and leaves GetPathName empty.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.GetPathName(), "");
}

TEST(OpenFileRecord, FillsTheBufferOrRefusesWhatDoesNotFit)
{
    PickerRequest seen;
    std::string answer = "/etc/ssl/router.pem";
    tsltest::SeamGuard seam(SetPickerSeam, [&](const PickerRequest& r) -> std::optional<std::string> {
        seen = r;
        return answer;
    });
    // The '~' form is rewritten in place into the NUL-separated record. The loop stops at the
    // array's terminator, and the two trailing '~' become the double NUL that ends it.
    char filter[] = "*.pem~*.pem~*.*~*.*~~";
    for (char* p = filter; *p; ++p)
        if (*p == '~')
            *p = '\0';
    // The buffer's initial text becomes the request's startName; nMaxFile gives its capacity of
    // 260 chars.
    char file[260] = "old.pem";
    OPENFILENAME ofn;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrTitle = "Zertifikat";
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLEHOOK;
    ofn.lpstrOkLabel = "&Auswählen";
    // OFN_FILEMUSTEXIST reaches the request as mustExist, and lpstrOkLabel as acceptLabel, '&'
    // mnemonic included.
    ASSERT_TRUE(GetOpenFileName(&ofn));
    EXPECT_EQ(seen.kind, PickerRequest::OpenFile);
    EXPECT_EQ(seen.startName, "old.pem");
    EXPECT_EQ(seen.acceptLabel, "&Auswählen");
    EXPECT_TRUE(seen.mustExist);
    EXPECT_EQ(seen.filters, (std::vector<FileFilter>{{"*.pem", "*.pem"}, {"*.*", "*.*"}}));
    EXPECT_STREQ(file, "/etc/ssl/router.pem");
    // nFileOffset indexes the name after the last '/', and nFileExtension the text after its dot.
    // For "/etc/ssl/router.pem" these are 9 and 16.
    EXPECT_EQ(std::string(file + ofn.nFileOffset), "router.pem");
    EXPECT_EQ(std::string(file + ofn.nFileExtension), "pem");

    // 300 chars plus a terminator cannot fit into 260, so the call fails with FNERR_BUFFERTOOSMALL
    // and the buffer keeps the previous path.
    answer = std::string(300, 'x');
    ASSERT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    EXPECT_STREQ(file, "/etc/ssl/router.pem"); // untouched
}

// Browse callback: on BFFM_INITIALIZED it sends BFFM_SETSELECTION with TRUE and the data value, so
// the folder picker starts at that path. Every other message is ignored, and it always returns 0.
int StartAt(void* browser, UINT message, std::intptr_t, std::intptr_t data)
{
    if (message == BFFM_INITIALIZED)
        SendBrowserMessage(browser, BFFM_SETSELECTION, TRUE, data);
    return 0;
}

TEST(FolderBrowser, StartsWhereTheCallbackSaysAndReturnsThePath)
{
    PickerRequest seen;
    tsltest::SeamGuard seam(SetPickerSeam, [&](const PickerRequest& r) -> std::optional<std::string> {
        seen = r;
        return std::string("/var/spool/tsl");
    });
    char name[260] = {};
    BROWSEINFO bi;
    bi.pszDisplayName = name;
    bi.lpszTitle = "Spool-Verzeichnis";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = StartAt;
    const char start[] = "/var/spool";
    // lParam carries the start path's address to the callback as its data argument, which is how
    // seen.startFolder gets "/var/spool".
    bi.lParam = std::intptr_t(start);
    LPITEMIDLIST id = SHBrowseForFolder(&bi);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(seen.kind, PickerRequest::Folder);
    EXPECT_EQ(seen.startFolder, "/var/spool");
    EXPECT_EQ(seen.title, "Spool-Verzeichnis");
    char path[260];
    // The returned id yields the full chosen path, while pszDisplayName received only its last
    // component.
    ASSERT_TRUE(SHGetPathFromIDList(id, path));
    EXPECT_STREQ(path, "/var/spool/tsl");
    EXPECT_STREQ(name, "tsl");
    // The item id handed back to the caller is freed with CoTaskMemFree.
    CoTaskMemFree(id);

    // A second guard installed over the first makes the seam cancel, and a cancelled browse
    // returns null.
    tsltest::SeamGuard cancel(SetPickerSeam,
                              [](const PickerRequest&) -> std::optional<std::string> { return std::nullopt; });
    EXPECT_EQ(SHBrowseForFolder(&bi), nullptr);
}

// The real dialog: its own labels in the user-interface language.
TEST(FileDialog, RealDialogSpeaksTheUiLanguage)
{
    // Each case gives the language, the picker kind, and the labels expected for the file name,
    // accept and reject.
    struct Case {
        LANGID language;
        PickerRequest::Kind kind;
        const char* fileName;
        const char* accept;
        const char* reject;
    } cases[] = {
        {1031, PickerRequest::SaveFile, "Dateiname:", "Speichern", "Abbrechen"},
        {1031, PickerRequest::OpenFile, "Dateiname:", "Öffnen", "Abbrechen"},
        {1031, PickerRequest::Folder, "Ordner:", "Auswählen", "Abbrechen"},
    };
    for (const Case& c : cases) {
        tsltest::ScopedUiLanguage language(c.language);
        QString fileName, fileType, lookIn, accept, reject;
        // The zero-delay timer fires once RunPicker's dialog is running modally. It reads all five
        // labels of the active modal QFileDialog, then rejects it so RunPicker returns.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            fileName = dlg->labelText(QFileDialog::FileName);
            fileType = dlg->labelText(QFileDialog::FileType);
            lookIn = dlg->labelText(QFileDialog::LookIn);
            accept = dlg->labelText(QFileDialog::Accept);
            reject = dlg->labelText(QFileDialog::Reject);
            dlg->reject();
        });
        PickerRequest r;
        r.kind = c.kind;
        r.title = "Export der Audit-Trails";
        // No seam is installed here, so RunPicker shows the real dialog; rejected, it yields no
        // path.
        EXPECT_FALSE(RunPicker(r));
        EXPECT_EQ(fileName.toStdString(), c.fileName);
        // The file-type and look-in labels are expected to be the same for all three kinds.
        EXPECT_EQ(fileType.toStdString(), "Dateityp:");
        EXPECT_EQ(lookIn.toStdString(), "Suchen in:");
        EXPECT_EQ(accept.toStdString(), c.accept);
        EXPECT_EQ(reject.toStdString(), c.reject);
    }
}

} // namespace
