// tsluigallery: one sample dialog per kind of control of the window layer, in German or
// English, for people to look at and for scripts and screenshots to exercise the layer.
//
//   tsluigallery [--lang de|en] [--shots]
//
// --shots renders every sample without waiting for input and saves it as
// gallery-<dialog>-<lang>.png in TSL_SCREENSHOT_DIR (printing each path); otherwise the
// gallery's own dialog opens the samples.
#include "tools/tsluigallery/gallery.h"

#include "platform/locale.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/wnd.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace tsl::ui;

namespace {

std::string Text(UINT id) { return LoadStringNarrow(nullptr, id); }

class ButtonsDialog : public CDialog {
public:
    ButtonsDialog() : CDialog(IDD_BUTTONS) {}
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        if (auto* b = dynamic_cast<CButton*>(GetDlgItem(IDC_SHIELD)))
            b->SetShield(TRUE);
        CheckDlgButton(IDC_CHECK, BST_CHECKED);
        CheckDlgButton(IDC_TRISTATE, BST_INDETERMINATE);
        return TRUE;
    }
};

class TextsDialog : public CDialog {
public:
    TextsDialog() : CDialog(IDD_TEXTS) {}
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        SetDlgItemText(IDC_EDIT, "tslServer");
        SetDlgItemText(IDC_READONLY, "C:\\tessaline\\spool");
        SetDlgItemText(IDC_PASSWORD, "secret");
        SetDlgItemText(IDC_MULTILINE, "1\r\n2\r\n3");
        return TRUE;
    }
};

class ChoicesDialog : public CDialog {
public:
    ChoicesDialog() : CDialog(IDD_CHOICES) {}
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(IDC_COMBO))) {
            for (UINT id : {IDS_ITEM_1, IDS_ITEM_2, IDS_ITEM_3})
                combo->AddString(Text(id));
            combo->SetCurSel(1);
        }
        if (auto* date = dynamic_cast<CDateTimeCtrl*>(GetDlgItem(IDC_DATE))) {
            SYSTEMTIME t;
            t.wYear = 2026;
            t.wMonth = 12;
            t.wDay = 16;
            date->SetTime(&t);
        }
        return TRUE;
    }
};

class TabsDialog : public CDialog {
public:
    TabsDialog() : CDialog(IDD_TABS)
    {
        AddNotify(TCN_SELCHANGE, IDC_TAB, [this](NMHDR*, LRESULT*) { ShowPage(); });
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        if (auto* tab = dynamic_cast<CTabCtrl*>(GetDlgItem(IDC_TAB))) {
            int i = 0;
            for (UINT id : {IDS_TAB_1, IDS_TAB_2, IDS_TAB_3})
                tab->InsertItem(i++, Text(id));
            tab->SetCurSel(0);
        }
        // The static of the page lies over the tab control: keep it in front.
        if (CWnd* page = GetDlgItem(IDC_PAGE_TEXT))
            page->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (CWnd* tipped = GetDlgItem(IDC_TIPPED))
            tipped->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        m_tips.Create(this);
        m_tips.AddTool(GetDlgItem(IDC_TIPPED), Text(IDS_TIP));
        m_tips.SetMaxTipWidth(300);
        m_tips.Activate(TRUE);
        ShowPage();
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        m_tips.RelayEvent(msg);
        return CDialog::PreTranslateMessage(msg);
    }

private:
    void ShowPage()
    {
        auto* tab = dynamic_cast<CTabCtrl*>(GetDlgItem(IDC_TAB));
        const int page = tab ? tab->GetCurSel() + 1 : 1;
        std::string text = Text(IDS_PAGE);
        if (auto at = text.find("%d"); at != std::string::npos)
            text.replace(at, 2, std::to_string(page));
        SetDlgItemText(IDC_PAGE_TEXT, text);
    }
    CToolTipCtrl m_tips;
};

class ChecksDialog : public CDialog {
public:
    ChecksDialog() : CDialog(IDD_CHECKS) {}
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, IDC_NAME, m_name);
        DDV_MaxChars(dx, m_name, 32);
        DDX_Text(dx, IDC_PORT, m_port);
        DDV_MinMaxUInt(dx, m_port, 1, 65535);
    }
    std::string m_name = "tslServer";
    UINT m_port = 4711;
};

std::unique_ptr<CDialog> MakeSample(UINT id)
{
    switch (id) {
    case IDC_SHOW_BUTTONS: return std::make_unique<ButtonsDialog>();
    case IDC_SHOW_TEXTS: return std::make_unique<TextsDialog>();
    case IDC_SHOW_CHOICES: return std::make_unique<ChoicesDialog>();
    case IDC_SHOW_TABS: return std::make_unique<TabsDialog>();
    case IDC_SHOW_CHECKS: return std::make_unique<ChecksDialog>();
    }
    return nullptr;
}

struct Sample {
    UINT button;
    const char* name;
};
constexpr Sample kSamples[] = {
    {IDC_SHOW_BUTTONS, "buttons"}, {IDC_SHOW_TEXTS, "texts"},   {IDC_SHOW_CHOICES, "choices"},
    {IDC_SHOW_TABS, "tabs"},       {IDC_SHOW_CHECKS, "checks"},
};

class GalleryDialog : public CDialog {
public:
    GalleryDialog() : CDialog(IDD_GALLERY) {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        if (auto sample = MakeSample(UINT(wParam & 0xFFFF))) {
            sample->DoModal();
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }
};

class GalleryApp : public CWinApp {
public:
    GalleryApp() : CWinApp("tsluigallery") {}
    bool shots = false;
    std::string lang = "en";
    int result = 0;

    BOOL InitInstance() override
    {
        if (shots) {
            result = Shots();
            return FALSE;
        }
        GalleryDialog gallery;
        m_pMainWnd = &gallery;
        gallery.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
    int ExitInstance() override { return result; }

private:
    int Shots()
    {
        if (!std::getenv("TSL_SCREENSHOT_DIR")) {
            std::fprintf(stderr, "tsluigallery: --shots needs TSL_SCREENSHOT_DIR\n");
            return 2;
        }
        std::vector<std::pair<std::unique_ptr<CDialog>, std::string>> shown;
        auto gallery = std::make_unique<GalleryDialog>();
        shown.emplace_back(std::move(gallery), "gallery");
        for (const Sample& s : kSamples)
            shown.emplace_back(MakeSample(s.button), s.name);
        int failed = 0;
        for (auto& [dlg, name] : shown) {
            if (!dlg->Create(dlg->GetTemplateId())) {
                std::fprintf(stderr, "tsluigallery: dialog %s cannot be made\n", name.c_str());
                ++failed;
                continue;
            }
            dlg->ShowWindow(SW_SHOW);
            QApplication::processEvents();
            const std::string path = SaveScreenshot(dlg.get(), "gallery-" + name + "-" + lang);
            if (path.empty()) {
                std::fprintf(stderr, "tsluigallery: screenshot of %s not written\n", name.c_str());
                ++failed;
            } else {
                std::printf("%s\n", path.c_str());
            }
            dlg->DestroyWindow();
        }
        return failed ? 1 : 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    GalleryApp app;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--shots")) {
            app.shots = true;
        } else if (!std::strcmp(argv[i], "--lang") && i + 1 < argc && (!std::strcmp(argv[i + 1], "de") || !std::strcmp(argv[i + 1], "en"))) {
            app.lang = argv[++i];
        } else {
            std::fprintf(stderr, "usage: tsluigallery [--lang de|en] [--shots]\n");
            return 2;
        }
    }
    tsl::SetThreadUILanguage(app.lang == "de" ? 1031 : 2057);
    return app.Main(argc, argv);
}
