// Gives a dialog made from a template a font sized for the screen's resolution and lays the
// dialog and its controls out again in dialog units measured with that font.
#pragma once
#include "platform/ui/core/gdi.h"
#include "platform/ui/core/wnd.h"

#include <memory>

namespace tsl::ui {

class DialogFontScaler {
public:
    DialogFontScaler() = default;
    ~DialogFontScaler() { Detach(); }
    DialogFontScaler(const DialogFontScaler&) = delete;
    DialogFontScaler& operator=(const DialogFontScaler&) = delete;

    void Attach(HINSTANCE instance, CWnd* window, UINT templateId, double dpi);
    // Gives the window and its controls their previous font back; the layout stays.
    void Detach();

    const CFont* Font() const { return m_font.get(); }

private:
    // The controls of the template's items, matched in child order (the walk ends at the first
    // item without a window).
    std::vector<CWnd*> MatchedControls() const;

    UINT m_templateId = 0;
    HINSTANCE m_instance = nullptr;
    CWnd* m_window = nullptr;
    std::unique_ptr<CFont> m_font;
    CFont* m_previous = nullptr;
};

} // namespace tsl::ui
