// The five settings pages: each loads its values from the settings key, shows them, checks
// them through the data exchange and writes them back in its own order.
#pragma once
#include "tslRouterCPL/ui/DialogFontScaler.h"
#include "tslRouterCPL/ui/TabCtrlEx.h"
#include "tslRouterCPL/core/AdapterList.h"
#include "tslRouterCPL/core/RouterValues.h"

#include <string>
#include <vector>

namespace tsl::ui {

// What the pages have in common: loading, writing, tooltips and their relay.
class CSettingsPage : public CTabPage {
public:
    CSettingsPage(int page, UINT templateId, cpl::RouterSettings& values);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // Reads the page's values (message 300 on failure unless quiet).
    bool Load();
    // Writes them (message 300 with the key path, or with an empty path for a value).
    bool Save();
    // The control exchange into the values: FALSE when a check failed.
    virtual bool Exchange() { return UpdateData(TRUE) != FALSE; }

    int PageNumber() const { return m_page; }
    CToolTipCtrl& Tips() { return m_tips; }

protected:
    virtual void InitPage() {}
    virtual std::vector<int> ToolIds() const = 0;
    // Pages 2 to 5 show nothing for a control without a text; page 1 shows string 199.
    virtual bool FallbackText() const { return false; }
    virtual bool KeepOwnTipFont() const { return false; }
    void ShowError(DWORD error, const std::string& path);

    int m_page;
    UINT m_template;
    cpl::RouterSettings& m_values;
    CToolTipCtrl m_tips;
    CFont m_tipFont;
    std::vector<CWnd*> m_relay;
    DialogFontScaler m_scaler;
    std::string m_tipText;
};

class CPage1 : public CSettingsPage {
public:
    explicit CPage1(cpl::RouterSettings& values);
    void DoDataExchange(CDataExchange* dx) override;
    bool Exchange() override;
    std::vector<std::string> AdapterEntries() const;

protected:
    void InitPage() override;
    std::vector<int> ToolIds() const override { return {141, 1100, 145, 1531, 1533, 1532, 1530}; }
    bool FallbackText() const override { return true; }

private:
    // The router object picker for "ObjID" and "ObjName", on the server of 1532 and 1533.
    void BrowseObject();
    std::vector<cpl::CAdapterName> m_adapters;
    int m_port = 0;
};

class CPage2 : public CSettingsPage {
public:
    explicit CPage2(cpl::RouterSettings& values);
    void DoDataExchange(CDataExchange* dx) override;
    bool Exchange() override;
    UINT SaveHours() const { return m_saveHours; }
    UINT HoldHours() const { return m_holdHours; }

protected:
    void InitPage() override;
    std::vector<int> ToolIds() const override { return {1528, 1529, 1537, 1538, 1546, 1554}; }
    bool KeepOwnTipFont() const override { return true; }

private:
    UINT m_saveHours = 0, m_holdHours = 0;
    DWORD m_loadedSave = 0, m_loadedHold = 0;
    std::string m_shownSave, m_shownHold;
    int m_jobSep = 0, m_stopDevices = 0, m_bcXom = 0;
    UINT m_bcXomPort = 0;
};

class CPage3 : public CSettingsPage {
public:
    explicit CPage3(cpl::RouterSettings& values);
    void DoDataExchange(CDataExchange* dx) override;
    // The exchange, the lists into "LogLevel" and "LogFormat", then messages 402, 404, 406.
    bool Validate();

protected:
    void InitPage() override;
    std::vector<int> ToolIds() const override { return {1201, 1209, 1208, 1203, 1205, 1206, 1202, 1204, 1207}; }

private:
    void FollowChange();
    int m_utc = 0;
    UINT m_logSize = 0;
    DWORD m_loadedFormat = 0, m_loadedLevel = 0;
};

class CPage4 : public CSettingsPage {
public:
    explicit CPage4(cpl::RouterSettings& values);
    void DoDataExchange(CDataExchange* dx) override;

protected:
    void InitPage() override;
    std::vector<int> ToolIds() const override { return {1544, 1540, 1545, 1541, 1542, 1543, 1552, 1553}; }

private:
    int m_webServer = 0;
    UINT m_timeout = 0;
};

class CPage5 : public CSettingsPage {
public:
    explicit CPage5(cpl::RouterSettings& values);
    void DoDataExchange(CDataExchange* dx) override;

protected:
    void InitPage() override;
    std::vector<int> ToolIds() const override { return {1550, 1547, 1548, 1549, 1551}; }

private:
    int m_sslEnable = 0;
};

// The text of a string of the applet's resources (UTF-8).
std::string AppletString(UINT id);
// A message box over the applet's windows.
int AppletMessage(CWnd* owner, const std::string& text, UINT type);

} // namespace tsl::ui
