// The five settings pages: each loads its values from the settings key, shows them, checks
// them through the data exchange and writes them back in its own order.
#pragma once
#include "tslRouterCPL/ui/DialogFontScaler.h"
#include "tslRouterCPL/ui/TabCtrlEx.h"
#include "tslRouterCPL/core/AdapterList.h"
#include "tslRouterCPL/core/RouterValues.h"

#include <string>
#include <vector>

namespace cpl {

// What the pages have in common: loading, writing, tooltips and their relay.
class CSettingsPage : public CTabPage {
public:
    CSettingsPage(int page, tsl::ui::UINT templateId, RouterSettings& values);

    tsl::ui::BOOL OnInitDialog() override;
    tsl::ui::BOOL PreTranslateMessage(tsl::ui::MSG* msg) override;
    tsl::ui::BOOL OnNotify(tsl::ui::WPARAM wParam, tsl::ui::LPARAM lParam, tsl::ui::LRESULT* result) override;

    // Reads the page's values (message 300 on failure unless quiet).
    bool Load();
    // Writes them (message 300 with the key path, or with an empty path for a value).
    bool Save();
    // The control exchange into the values: FALSE when a check failed.
    virtual bool Exchange() { return UpdateData(tsl::ui::TRUE) != tsl::ui::FALSE; }

    int PageNumber() const { return m_page; }
    tsl::ui::CToolTipCtrl& Tips() { return m_tips; }

protected:
    virtual void InitPage() {}
    virtual std::vector<int> ToolIds() const = 0;
    // Pages 2 to 5 show nothing for a control without a text; page 1 shows string 199.
    virtual bool FallbackText() const { return false; }
    virtual bool KeepOwnTipFont() const { return false; }
    void ShowError(tsl::ui::DWORD error, const std::string& path);
    // A text box of the settings key: exchanged with its value, typed and checked up to the
    // value table's limit for it.
    void ExchangeText(tsl::ui::CDataExchange* dx, int id, std::string RouterSettings::*value);

    int m_page;
    tsl::ui::UINT m_template;
    RouterSettings& m_values;
    tsl::ui::CToolTipCtrl m_tips;
    tsl::ui::CFont m_tipFont;
    std::vector<tsl::ui::CWnd*> m_relay;
    DialogFontScaler m_scaler;
    std::string m_tipText;
};

class CPage1 : public CSettingsPage {
public:
    explicit CPage1(RouterSettings& values);
    void DoDataExchange(tsl::ui::CDataExchange* dx) override;
    bool Exchange() override;
    std::vector<std::string> AdapterEntries() const;

protected:
    void InitPage() override;
    std::vector<int> ToolIds() const override;
    bool FallbackText() const override { return true; }

private:
    // The router object picker for "ObjID" and "ObjName", on the server the page names.
    void BrowseObject();
    std::vector<CAdapterName> m_adapters;
    int m_port = 0;
};

class CPage2 : public CSettingsPage {
public:
    explicit CPage2(RouterSettings& values);
    void DoDataExchange(tsl::ui::CDataExchange* dx) override;
    bool Exchange() override;
    tsl::ui::UINT SaveHours() const { return m_saveHours; }
    tsl::ui::UINT HoldHours() const { return m_holdHours; }

protected:
    void InitPage() override;
    std::vector<int> ToolIds() const override;
    bool KeepOwnTipFont() const override { return true; }

private:
    tsl::ui::UINT m_saveHours = 0, m_holdHours = 0;
    tsl::ui::DWORD m_loadedSave = 0, m_loadedHold = 0;
    std::string m_shownSave, m_shownHold;
    int m_jobSep = 0, m_stopDevices = 0, m_bcXom = 0;
    tsl::ui::UINT m_bcXomPort = 0;
};

class CPage3 : public CSettingsPage {
public:
    explicit CPage3(RouterSettings& values);
    void DoDataExchange(tsl::ui::CDataExchange* dx) override;
    // The exchange, the lists into "LogLevel" and "LogFormat", then messages 402, 404, 406.
    bool Validate();

protected:
    void InitPage() override;
    std::vector<int> ToolIds() const override;

private:
    void FollowChange();
    int m_utc = 0;
    tsl::ui::UINT m_logSize = 0;
    tsl::ui::DWORD m_loadedFormat = 0, m_loadedLevel = 0;
};

class CPage4 : public CSettingsPage {
public:
    explicit CPage4(RouterSettings& values);
    void DoDataExchange(tsl::ui::CDataExchange* dx) override;

protected:
    void InitPage() override;
    std::vector<int> ToolIds() const override;

private:
    int m_webServer = 0;
    tsl::ui::UINT m_timeout = 0;
};

class CPage5 : public CSettingsPage {
public:
    explicit CPage5(RouterSettings& values);
    void DoDataExchange(tsl::ui::CDataExchange* dx) override;

protected:
    void InitPage() override;
    std::vector<int> ToolIds() const override;

private:
    int m_sslEnable = 0;
};

// The text of a string of the applet's resources (UTF-8).
std::string AppletString(tsl::ui::UINT id);
// A message box over the applet's windows.
int AppletMessage(tsl::ui::CWnd* owner, const std::string& text, tsl::ui::UINT type);

} // namespace cpl
