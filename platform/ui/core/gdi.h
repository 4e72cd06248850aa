// Fonts, device contexts and the one DPI seam of the window layer.
#pragma once
#include "platform/uibase/dpi.h"
#include "platform/uibase/windef.h"

#include <memory>
#include <string>

namespace tsl::ui {

class CWnd;

// The screen resolution every size of the layer is computed from. Qt's own high-DPI
// scaling is off, so this is the only place a resolution comes from: a value set here
// (tests, a program's option), else the primary screen's logical DPI, else 96.
int GetScreenDpi();
// 0 returns to the screen's value. Returns the value it replaced (0: the screen's).
int SetScreenDpi(int dpi);

inline constexpr int FW_DONTCARE = 0;
inline constexpr int FW_THIN = 100;
inline constexpr int FW_LIGHT = 300;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_MEDIUM = 500;
inline constexpr int FW_SEMIBOLD = 600;
inline constexpr int FW_BOLD = 700;
inline constexpr int FW_HEAVY = 900;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE OUT_OUTLINE_PRECIS = 8;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE ANTIALIASED_QUALITY = 4;
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

struct LOGFONT {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = FW_NORMAL;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = DEFAULT_CHARSET;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    std::string lfFaceName;
};

struct TEXTMETRIC {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    LONG tmOverhang = 0;
    LONG tmDigitizedAspectX = 0;
    LONG tmDigitizedAspectY = 0;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = 0;
};

// The desktop's sizes at the screen's DPI: the icon sizes (32 and 16 pixels at 96 dpi); 0 for
// anything else.
int GetSystemMetrics(int index);

// The face that stands in for a Windows face name: the dialog faces and the empty name
// become "Liberation Sans".
std::string MapFaceName(const std::string& face);

class CFont {
public:
    CFont();
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // A negative height is the em size in pixels, a positive one the cell height
    // (ascent + descent), 0 the default size.
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, LPCSTR face);
    BOOL CreateFontIndirect(const LOGFONT* lf);
    int GetLogFont(LOGFONT* lf) const;

private:
    friend struct FontAccess; // the layer's side of fonts (gdi_p.h)
    struct Face;
    std::unique_ptr<Face> m_face;
    LOGFONT m_log;
};

// A device context for measuring text with the font selected into it; a paint context
// (CPaintDC) also draws.
class CDC {
public:
    CDC();
    ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // The previous font (the window's own when none was selected).
    CFont* SelectObject(CFont* font);
    BOOL GetTextMetrics(TEXTMETRIC* tm) const;
    CSize GetTextExtent(const std::string& text) const;
    int GetDeviceCaps(int index) const;
    // Draws `icon` with its top left corner at (x, y), in the size GetSystemMetrics gives for
    // SM_CXICON and SM_CYICON. FALSE when nothing was drawn (no icon, or not a paint context).
    BOOL DrawIcon(int x, int y, HICON icon);
    // The colour text is drawn in; a WM_CTLCOLORSTATIC handler sets it for its static.
    COLORREF SetTextColor(COLORREF colour);

protected:
    struct Painting;
    std::unique_ptr<Painting> m_painting; // set while this context draws on a window

private:
    friend struct FontAccess;
    // The selected font, else the one the context started with.
    const CFont& Current() const;
    std::unique_ptr<CFont> m_base;
    CFont* m_selected = nullptr;
    COLORREF m_textColour = RGB(0, 0, 0);
};

// The context of a WM_PAINT handler. Made while its window paints, it draws on the window and
// what it draws replaces the window's own picture for that turn; a handler that makes none
// leaves the window to paint itself. Made at any other time it draws nothing.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC();

    CWnd* m_pWnd = nullptr;
};

BOOL GetTextExtentPoint32(CDC* dc, const char* text, int length, SIZE* size);
// The desktop's device context (GetDC(nullptr)); release with ReleaseDC(nullptr, dc).
CDC* GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, CDC* dc);

} // namespace tsl::ui
