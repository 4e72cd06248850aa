// Document and views: a document with a title and its views, views over the list and tree
// controls, and a single-document template that builds document, frame and views from
// factories (where MFC creates them by run-time class).
#pragma once
#include "platform/ui/controls/listctrl.h"
#include "platform/ui/controls/treectrl.h"
#include "platform/ui/core/wnd.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tsl::ui {

class CDocument;
class CFrameWnd;
class CSingleDocTemplate;
class CView;

// What the creation of a frame's client area passes on to its views.
struct CCreateContext {
    CDocument* m_pCurrentDoc = nullptr;
    CSingleDocTemplate* m_pNewDocTemplate = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

// The bytes a document stores or loads. The layer's documents keep no file of their own, so a
// storing archive stays empty and a loading one hands out the bytes it was made with.
class CArchive {
public:
    enum Mode { store = 0, load = 1 };
    explicit CArchive(Mode mode, std::vector<BYTE> bytes = {}) : mode_(mode), bytes_(std::move(bytes)) {}
    // Up to `size` bytes from where the last read ended; the number read.
    std::size_t Read(void* data, std::size_t size);
    const std::vector<BYTE>& Bytes() const { return bytes_; }

private:
    Mode mode_;
    std::vector<BYTE> bytes_;
    std::size_t readAt_ = 0;
};

class CDocument : public CCmdTarget {
public:
    CDocument() = default;
    ~CDocument() override;

    const std::string& GetTitle() const { return title_; }
    virtual void SetTitle(const std::string& title);
    const std::string& GetPathName() const { return path_; }

    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(const char* pathName);
    virtual void OnCloseDocument();
    // Saving to a file: the layer has no document files, so the base saves nothing (FALSE).
    virtual BOOL OnSaveDocument(const char* pathName);
    virtual void Serialize(CArchive& archive);
    // Asked before the program closes the document; FALSE keeps it open.
    virtual BOOL SaveModified();

    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& Views() const { return views_; }

private:
    std::string title_;
    std::string path_;
    std::vector<CView*> views_;
};

// The view part of a window: a document, the first update, activation. The window itself is
// the control or widget of the concrete view (CListView, CTreeView, CFormView-like classes).
class CView {
public:
    virtual ~CView();
    CDocument* GetDocument() const { return m_pDocument; }
    // The window of this view.
    virtual CWnd* GetViewWnd() = 0;
    // Makes the view's window as a child of `parent` (a splitter pane or the frame).
    virtual BOOL CreateView(CWnd* parent, UINT id, const RECT& rect, CCreateContext* context) = 0;
    virtual void OnInitialUpdate();
    virtual void OnUpdate(CView* sender, LPARAM hint, void* hintObject);
    virtual void OnActivateView(BOOL activate, CView* activated, CView* deactivated);

    CDocument* m_pDocument = nullptr;
};

class CListView : public CListCtrl, public CView {
public:
    CWnd* GetViewWnd() override { return this; }
    BOOL CreateView(CWnd* parent, UINT id, const RECT& rect, CCreateContext* context) override;
    // The list's styles before creation (LVS_REPORT and the like).
    virtual DWORD ViewStyle() const { return LVS_REPORT | LVS_SHOWSELALWAYS; }
};

class CTreeView : public CTreeCtrl, public CView {
public:
    CWnd* GetViewWnd() override { return this; }
    BOOL CreateView(CWnd* parent, UINT id, const RECT& rect, CCreateContext* context) override;
    virtual DWORD ViewStyle() const { return TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS; }
};

// One document, one frame. The template owns both; the frame owns the views' windows.
class CSingleDocTemplate {
public:
    using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
    using FrameFactory = std::function<std::unique_ptr<CFrameWnd>()>;
    CSingleDocTemplate(UINT resourceId, DocumentFactory document, FrameFactory frame);
    ~CSingleDocTemplate();
    CSingleDocTemplate(const CSingleDocTemplate&) = delete;
    CSingleDocTemplate& operator=(const CSingleDocTemplate&) = delete;

    // Builds document and frame (the frame's client creation builds the views), then
    // OnNewDocument, or OnOpenDocument(path) for a path; shows the frame and runs every view's
    // OnInitialUpdate. The document, null when any step failed.
    CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE);
    CDocument* GetDocument() const { return doc_.get(); }
    CFrameWnd* GetFrame() const { return frame_.get(); }

private:
    UINT resourceId_;
    DocumentFactory docFactory_;
    FrameFactory frameFactory_;
    std::unique_ptr<CDocument> doc_;
    std::unique_ptr<CFrameWnd> frame_;
};

} // namespace tsl::ui
