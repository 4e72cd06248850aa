/*
 * Implements the document/view base on which frames and views are built. A document keeps
 * non-owning pointers to its views, and each view points back to its document; whichever side is
 * destroyed first clears the other's link. Views join the document carried in the create context
 * once their window exists. The single-document template builds the document and frame from
 * factories, loads the frame with that context, then runs new or open and the initial update, in
 * that order. CArchive::Read hands out the loaded bytes in sequence.
 */
#include "platform/ui/framework/docview.h"

#include "platform/ui/framework/frame.h"

#include <algorithm>

namespace tsl::ui {

// ---- document

CDocument::~CDocument()
{
    // Clears each view's back-pointer so that a view destroyed later does not call RemoveView on
    // this freed document.
    for (CView* v : views_)
        v->m_pDocument = nullptr;
}

void CDocument::SetTitle(const std::string& title)
{
    title_ = title;
}

BOOL CDocument::OnNewDocument()
{
    path_.clear();
    return TRUE;
}

BOOL CDocument::OnOpenDocument(const char* pathName)
{
    path_ = pathName ? pathName : "";
    return TRUE;
}

void CDocument::OnCloseDocument() {}

BOOL CDocument::OnSaveDocument(const char*)
{
    return FALSE;
}

void CDocument::Serialize(CArchive&) {}

std::size_t CArchive::Read(void* data, std::size_t size)
{
    if (mode_ != load || !data)
        return 0;
    // readAt_ only grows by n, so it never passes bytes_.size() and the subtraction cannot wrap;
    // with 10 bytes and readAt_ 8, a request for 5 reads 2 and later reads return 0.
    const std::size_t n = std::min(size, bytes_.size() - readAt_);
    std::copy_n(bytes_.begin() + long(readAt_), n, static_cast<BYTE*>(data));
    readAt_ += n;
    return n;
}

BOOL CDocument::SaveModified()
{
    return TRUE;
}

void CDocument::AddView(CView* view)
{
    // Null and already-listed views are ignored, so each view appears once.
    if (!view || std::find(views_.begin(), views_.end(), view) != views_.end())
        return;
    views_.push_back(view);
    view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view)
{
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
    // The link is cleared only when it points here, so removing a view that belongs to another
    // document leaves that view's link intact.
    if (view && view->m_pDocument == this)
        view->m_pDocument = nullptr;
}

// ---- views

CView::~CView()
{
    // If the document died first, its destructor has already nulled m_pDocument, so nothing is
    // called on it.
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

void CView::OnInitialUpdate()
{
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView*, LPARAM, void*) {}

void CView::OnActivateView(BOOL, CView*, CView*) {}

BOOL CListView::CreateView(CWnd* parent, UINT id, const RECT& rect, CCreateContext* context)
{
    // The view joins the document only after its window exists; a failed Create leaves it
    // unattached.
    if (!Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ViewStyle(), rect, parent, id))
        return FALSE;
    if (context && context->m_pCurrentDoc)
        context->m_pCurrentDoc->AddView(this);
    return TRUE;
}

BOOL CTreeView::CreateView(CWnd* parent, UINT id, const RECT& rect, CCreateContext* context)
{
    if (!Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ViewStyle(), rect, parent, id))
        return FALSE;
    if (context && context->m_pCurrentDoc)
        context->m_pCurrentDoc->AddView(this);
    return TRUE;
}

// ---- template

CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, DocumentFactory document, FrameFactory frame)
    : resourceId_(resourceId), docFactory_(std::move(document)), frameFactory_(std::move(frame))
{
}

CSingleDocTemplate::~CSingleDocTemplate()
{
    // Views are windows of the frame: the frame goes first, then the document.
    frame_.reset();
    doc_.reset();
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const char* path, BOOL makeVisible)
{
    // A template holds one document; while doc_ exists, further calls return null and leave it
    // untouched.
    if (doc_ || !docFactory_ || !frameFactory_)
        return nullptr;
    doc_ = docFactory_();
    frame_ = frameFactory_();
    // If either factory yields null, both are released, so a later call can start over.
    if (!doc_ || !frame_) {
        frame_.reset();
        doc_.reset();
        return nullptr;
    }
    frame_->m_pTemplate = this;
    CCreateContext context;
    context.m_pCurrentDoc = doc_.get();
    context.m_pNewDocTemplate = this;
    context.m_pCurrentFrame = frame_.get();
    // The context lets the frame's client creation build the views and attach them to doc_.
    if (!frame_->LoadFrame(resourceId_, WS_OVERLAPPEDWINDOW, nullptr, &context)) {
        frame_.reset();
        doc_.reset();
        return nullptr;
    }
    // The first frame becomes the application's main window only if none is set.
    if (CWinApp* app = AfxGetApp(); app && !app->m_pMainWnd)
        app->m_pMainWnd = frame_.get();
    // This runs after the frame and its views exist, so the document's handlers can reach them
    // through Views().
    const BOOL ok = path ? doc_->OnOpenDocument(path) : doc_->OnNewDocument();
    if (!ok) {
        frame_->DestroyWindow();
        return nullptr;
    }
    frame_->InitialUpdateFrame(doc_.get(), makeVisible);
    return doc_.get();
}

} // namespace tsl::ui
