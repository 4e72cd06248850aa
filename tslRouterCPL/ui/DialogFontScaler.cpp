/*
 * Reads a dialog's template from the module's resources, builds a font sized for the given dpi,
 * and measures that font to get dialog base units. Attach then sizes the window around a client
 * area of the template's size, and moves and refonts each control that is matched to a template
 * item. Detach gives back the earlier font but keeps the new layout. Attach calls Detach first, so
 * attaching again first hands back the font of the earlier attach.
 */
#include "tslRouterCPL/ui/DialogFontScaler.h"
#include "tslRouterCPL/core/ScalerMath.h"

#include "platform/text.h"
#include "platform/uibase/restemplates.h"
#include "platform/uibase/resources.h"

using namespace tsl;
using namespace tsl::ui;

namespace cpl {

namespace {

std::optional<DialogTemplate> TemplateOf(HINSTANCE instance, UINT id)
{
    auto bytes = ResourceBytes(instance, MAKEINTRESOURCE(id), RT_DIALOG);
    // With no bytes the parser is never called and no template is returned.
    if (bytes.empty())
        return std::nullopt;
    return ParseDialogTemplate(bytes.data(), bytes.size());
}

std::vector<cpl::ItemBox> Boxes(const DialogTemplate& t)
{
    std::vector<cpl::ItemBox> items;
    for (const auto& i : t.items)
        items.push_back({i.ControlId(), i.x, i.y, i.cx, i.cy});
    return items;
}

std::vector<CWnd*> Children(CWnd* window)
{
    std::vector<CWnd*> out;
    for (CWnd* c = window->GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT))
        out.push_back(c);
    return out;
}

std::vector<int> Ids(const std::vector<CWnd*>& children)
{
    std::vector<int> ids;
    for (CWnd* c : children)
        ids.push_back(c->GetDlgCtrlID());
    return ids;
}

} // namespace

void DialogFontScaler::Attach(HINSTANCE instance, CWnd* window, UINT templateId, double dpi)
{
    // The ids are stored before the checks below, so MatchedControls and a later Detach can still
    // find the template after an early return.
    Detach();
    m_templateId = templateId;
    m_instance = instance;
    m_window = window;
    auto t = TemplateOf(instance, templateId);
    if (!t || !window)
        return;
    // ScalerFontFor turns the template's font fields, or their absence, and the dpi into the
    // height, weight, italic flag and face used below.
    cpl::ScalerFont f = cpl::ScalerFontFor(t->hasFont, t->pointSize, t->weight, t->italic, t->typeface, dpi);
    m_font = std::make_unique<CFont>();
    m_font->CreateFont(f.height, 0, 0, 0, f.weight, f.italic ? 1 : 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, WideToNarrow(f.face).c_str());
    m_previous = window->GetFont();
    window->SetFont(m_font.get(), TRUE);

    CDC* dc = window->GetDC();
    dc->SelectObject(m_font.get());
    TEXTMETRIC tm;
    dc->GetTextMetrics(&tm);
    // Base units come from the font's height and the width of all 52 letters, measured while the
    // new font is selected in the window's DC.
    CSize letters = dc->GetTextExtent("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    window->ReleaseDC(dc);
    cpl::BaseUnits units = cpl::BaseUnitsFrom(int(tm.tmHeight), int(letters.cx));

    // The client rectangle keeps its top-left corner.
    CRect client;
    window->GetClientRect(&client);
    CPoint corner(client.left, client.top);
    window->ClientToScreen(&corner);
    // The template's size in dialog units is converted with the measured base units;
    // AdjustWindowRectEx then grows the rectangle by the frame and menu the template's styles ask
    // for.
    CRect wanted(corner.x, corner.y, corner.x + cpl::DluToPixelsX(t->cx, units),
                 corner.y + cpl::DluToPixelsY(t->cy, units));
    AdjustWindowRectEx(&wanted, t->style, t->hasMenu, t->exStyle);
    // A child window is moved in its parent's client coordinates, so the screen rectangle is
    // converted; a top-level window keeps screen coordinates.
    if (CWnd* parent = (window->GetStyle() & WS_CHILD) ? window->GetParent() : nullptr)
        parent->ScreenToClient(&wanted);
    window->MoveWindow(&wanted, TRUE);

    std::vector<CWnd*> children = Children(window);
    for (const cpl::PlacedItem& p : cpl::LayoutWalk(Boxes(*t), Ids(children), units)) {
        // A drop-down list's template height is that of its open list; closed it is one line.
        int cy = children[p.child]->GetClassName() == "ComboBox" ? cpl::DluToPixelsY(12, units) : p.cy;
        children[p.child]->MoveWindow(p.x, p.y, p.cx, cy, TRUE);
        children[p.child]->SetFont(m_font.get(), TRUE);
    }
}

std::vector<CWnd*> DialogFontScaler::MatchedControls() const
{
    std::vector<CWnd*> out;
    auto t = TemplateOf(m_instance, m_templateId);
    if (!t || !m_window)
        return out;
    std::vector<CWnd*> children = Children(m_window);
    // Only the pairing of items with windows is needed here, so default base units serve for the
    // walk.
    for (const cpl::PlacedItem& p : cpl::LayoutWalk(Boxes(*t), Ids(children), cpl::BaseUnits{}))
        out.push_back(children[p.child]);
    return out;
}

void DialogFontScaler::Detach()
{
    if (!m_window)
        return;
    // If the window is already destroyed, only the owned font is released.
    if (IsWindow(m_window->GetSafeHwnd())) {
        m_window->SetFont(m_previous, TRUE);
        for (CWnd* c : MatchedControls())
            c->SetFont(m_previous, TRUE);
    }
    // The created font is freed only after the windows have been switched back to the previous
    // font.
    m_font.reset();
    m_window = nullptr;
    m_previous = nullptr;
}

} // namespace cpl
