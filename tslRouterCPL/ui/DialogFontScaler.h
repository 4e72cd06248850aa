// Gives a dialog made from a template a font sized for the screen's resolution and lays the
// dialog and its controls out again in dialog units measured with that font.
#pragma once
#include "platform/ui/core/gdi.h"
#include "platform/ui/core/wnd.h"

#include <memory>

namespace cpl {

class DialogFontScaler {
public:
    DialogFontScaler() = default;
    ~DialogFontScaler() { Detach(); }
    DialogFontScaler(const DialogFontScaler&) = delete;
    DialogFontScaler& operator=(const DialogFontScaler&) = delete;

    void Attach(tsl::ui::HINSTANCE instance, tsl::ui::CWnd* window, tsl::ui::UINT templateId, double dpi);
    // Gives the window and its controls their previous font back; the layout stays.
    void Detach();

    const tsl::ui::CFont* Font() const { return m_font.get(); }

private:
    // The controls of the template's items, matched in child order (the walk ends at the first
    // item without a window).
    std::vector<tsl::ui::CWnd*> MatchedControls() const;

    tsl::ui::UINT m_templateId = 0;
    tsl::ui::HINSTANCE m_instance = nullptr;
    tsl::ui::CWnd* m_window = nullptr;
    std::unique_ptr<tsl::ui::CFont> m_font;
    tsl::ui::CFont* m_previous = nullptr;
};

} // namespace cpl
