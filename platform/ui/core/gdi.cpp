// Fonts and text measurement over QFont and QFontMetrics.
#include "platform/ui/core/gdi.h"

#include "platform/ui/core/gdi_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/core/wnd.h"
#include "platform/ui/core/wnd_p.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>

namespace tsl::ui {

namespace {
// Resolution set through SetScreenDpi; 0 means none is set, so GetScreenDpi asks the screen.
std::atomic<int> g_dpi{0};

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

int GetScreenDpi()
{
    // A value set through SetScreenDpi wins over the screen's.
    if (const int set = g_dpi.load())
        return set;
    // Without an application object there is no screen to ask, so the fallback is 96; a screen's
    // fractional logical DPI is rounded and kept at least 1.
    if (qApp)
        if (QScreen* s = QGuiApplication::primaryScreen())
            return std::max(1, int(std::lround(s->logicalDotsPerInchY())));
    return 96;
}

int SetScreenDpi(int dpi)
{
    // Negative values are stored as 0, which gives control back to the screen; the returned old
    // value is 0 when the screen's was in use.
    return g_dpi.exchange(std::max(dpi, 0));
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    // Scales the 96-dpi icon size by the current DPI, e.g. at 144 dpi MulDiv(32, 144, 96) gives
    // 48.
    case SM_CYICON: return MulDiv(32, GetScreenDpi(), 96);
    case SM_CXSMICON:
    case SM_CYSMICON: return MulDiv(16, GetScreenDpi(), 96);
    default: return 0;
    }
}

std::string MapFaceName(const std::string& face)
{
    // The comparison ignores case, so "Arial" and "ARIAL" both map to the sans face; any name not
    // listed is returned unchanged, in its original case.
    const std::string f = Lower(face);
    if (f.empty() || f == "ms sans serif" || f == "microsoft sans serif" || f == "ms shell dlg" ||
        f == "ms shell dlg 2" || f == "tahoma" || f == "arial" || f == "segoe ui" || f == "system")
        return "Liberation Sans";
    if (f == "courier new" || f == "courier" || f == "lucida console")
        return "Liberation Mono";
    if (f == "times new roman")
        return "Liberation Serif";
    return face;
}

// ---------------------------------------------------------------------------------------
// CFont

struct CFont::Face {
    // The Qt font this CFont stands for; a CFont without a Face has not been created yet.
    QFont font;
};

// A friend of both CFont and CDC, so the free functions below can reach their private font and
// colour members without widening the public interface.
struct FontAccess {
    static const QFont* Of(const CFont& f) { return f.m_face ? &f.m_face->font : nullptr; }
    static void Set(CFont& f, const QFont& qt);
    static void SetBase(CDC& dc, const QFont& qt) { Set(*dc.m_base, qt); }
    static COLORREF TextColour(const CDC& dc) { return dc.m_textColour; }
};

const QFont* QtFont(const CFont& font)
{
    return FontAccess::Of(font);
}
void SetQtFont(CFont& font, const QFont& qt)
{
    FontAccess::Set(font, qt);
}
void SetBaseFont(CDC& dc, const QFont& qt)
{
    FontAccess::SetBase(dc, qt);
}
COLORREF TextColourOf(const CDC& dc)
{
    return FontAccess::TextColour(dc);
}

CFont::CFont() = default;
CFont::~CFont() = default;

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                       BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, LPCSTR face)
{
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeOut;
    lf.lfCharSet = charSet;
    lf.lfOutPrecision = outPrecision;
    lf.lfClipPrecision = clipPrecision;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = pitchAndFamily;
    // A null face pointer becomes the empty name, which MapFaceName turns into the sans face.
    lf.lfFaceName = face ? face : "";
    return CreateFontIndirect(&lf);
}

BOOL CFont::CreateFontIndirect(const LOGFONT* lf)
{
    if (!lf)
        return FALSE;
    // The Face is built fully before it replaces m_face, so a font that is already created keeps
    // its old Qt font until this call succeeds.
    auto face = std::make_unique<Face>(Face{QFont(QString::fromStdString(MapFaceName(lf->lfFaceName)))});
    QFont* font = &face->font;
    // Only the high nibble holds the family; the low bits are the pitch.
    const BYTE family = lf->lfPitchAndFamily & 0xF0;
    font->setStyleHint(family == FF_ROMAN ? QFont::Serif : family == FF_MODERN ? QFont::TypeWriter : QFont::SansSerif);
    if (lf->lfHeight < 0) {
        font->setPixelSize(int(-lf->lfHeight));
    } else if (lf->lfHeight > 0) {
        // A cell height: find the em size whose ascent + descent is that height.
        QFont probe(*font);
        // Probes at 100 px to learn the ratio of cell height to em size for this face. Say ascent
        // + descent is 115 there: a cell height of 20 then gives lround(20 * 100 / 115) = 17 px.
        probe.setPixelSize(100);
        const QFontMetrics fm(probe);
        const int cell = std::max(1, fm.ascent() + fm.descent());
        font->setPixelSize(std::max(1, int(std::lround(lf->lfHeight * 100.0 / cell))));
    } else {
        // Height 0 means the default size: 8 points at the current DPI.
        font->setPixelSize(PointsToPixels(8, GetScreenDpi()));
    }
    // Qt's weights are the same hundreds as the platform's.
    if (lf->lfWeight > 0)
        font->setWeight(QFont::Weight(std::clamp(int(lf->lfWeight), 100, 900)));
    font->setItalic(lf->lfItalic != 0);
    font->setUnderline(lf->lfUnderline != 0);
    font->setStrikeOut(lf->lfStrikeOut != 0);
    // Only ANTIALIASED_QUALITY asks for antialiasing; every other quality value uses Qt's default.
    font->setStyleStrategy(lf->lfQuality == ANTIALIASED_QUALITY ? QFont::PreferAntialias : QFont::PreferDefault);
    m_face = std::move(face);
    // The LOGFONT is kept as given, so GetLogFont returns the caller's values, not the sizes Qt
    // chose.
    m_log = *lf;
    return TRUE;
}

int CFont::GetLogFont(LOGFONT* lf) const
{
    if (!m_face || !lf)
        return 0;
    *lf = m_log;
    // Returns the number of bytes written, or 0 when the font was never created or lf is null.
    return int(sizeof(LOGFONT));
}

void FontAccess::Set(CFont& f, const QFont& font)
{
    f.m_face = std::make_unique<CFont::Face>(CFont::Face{font});
    LOGFONT lf;
    // The height is stored negative, meaning an em size in pixels, so that CreateFontIndirect with
    // this LOGFONT gives back the same size. A point-sized font is converted to pixels at the
    // current DPI.
    lf.lfHeight = font.pixelSize() > 0 ? -font.pixelSize() : -PointsToPixels(font.pointSizeF(), GetScreenDpi());
    lf.lfWeight = font.weight();
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfFaceName = font.family().toStdString();
    f.m_log = lf;
}

// ---------------------------------------------------------------------------------------
// Icon handles

struct HICON__ {
    // The picture an HICON handle points to; handles are addresses of these entries.
    QIcon picture;
};

namespace {
// Handles stay valid for the process: a deque never moves what it holds.
std::mutex g_iconsMutex;
std::deque<HICON__>& Icons()
{
    // Each IconHandle call appends a new entry, even for an icon that already has one; entries are
    // never removed.
    static auto* icons = new std::deque<HICON__>; // lives as long as the process
    return *icons;
}
} // namespace

HICON IconHandle(const QIcon& icon)
{
    std::lock_guard<std::mutex> lock(g_iconsMutex);
    Icons().push_back(HICON__{icon});
    return &Icons().back();
}

QIcon IconPicture(HICON icon)
{
    if (!icon)
        return {};
    std::lock_guard<std::mutex> lock(g_iconsMutex);
    // Scans every entry, so a pointer that IconHandle did not hand out yields a null icon rather
    // than being dereferenced.
    for (const HICON__& i : Icons())
        if (&i == icon)
            return i.picture;
    return {};
}

// ---------------------------------------------------------------------------------------
// CDC

struct CDC::Painting {
    // A QPainter opened on the widget lives exactly as long as this Painting.
    explicit Painting(QWidget* widget) : painter(widget) {}
    QPainter painter;
};

CDC::CDC() : m_base(std::make_unique<CFont>())
{
    // Until something else sets it, the base font is the application's font, so Current always has
    // a created font to fall back on.
    SetQtFont(*m_base, QApplication::font());
}

CDC::~CDC() = default;

const CFont& CDC::Current() const
{
    // A selected font that was never created is skipped, so measuring never meets a null Qt font.
    return m_selected && QtFont(*m_selected) ? *m_selected : *m_base;
}

CFont* CDC::SelectObject(CFont* font)
{
    // Passing nullptr later brings back the base font; the returned pointer lets a caller restore
    // the previous selection.
    CFont* old = m_selected ? m_selected : m_base.get();
    m_selected = font;
    return old;
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const
{
    if (!tm)
        return FALSE;
    const QFont& f = *QtFont(Current());
    const QFontMetrics fm(f);
    *tm = TEXTMETRIC{};
    tm->tmAscent = fm.ascent();
    tm->tmDescent = fm.descent();
    tm->tmHeight = fm.ascent() + fm.descent();
    // A point-sized font has no pixel size, so the em is taken as the whole cell and the internal
    // leading comes out 0. With pixel size 13, ascent 12 and descent 3: height 15, internal
    // leading 2.
    const int em = f.pixelSize() > 0 ? f.pixelSize() : tm->tmHeight;
    tm->tmInternalLeading = std::max(0L, long(tm->tmHeight - em));
    tm->tmExternalLeading = std::max(0, fm.leading());
    tm->tmAveCharWidth = fm.averageCharWidth();
    tm->tmMaxCharWidth = fm.maxWidth();
    tm->tmWeight = f.weight();
    tm->tmItalic = f.italic() ? 1 : 0;
    tm->tmUnderlined = f.underline() ? 1 : 0;
    tm->tmStruckOut = f.strikeOut() ? 1 : 0;
    tm->tmDigitizedAspectX = GetScreenDpi();
    tm->tmDigitizedAspectY = GetScreenDpi();
    tm->tmCharSet = DEFAULT_CHARSET;
    return TRUE;
}

CSize CDC::GetTextExtent(const std::string& text) const
{
    const QFontMetrics fm(*QtFont(Current()));
    // The height is ascent + descent, the same value GetTextMetrics reports as tmHeight.
    return CSize(fm.horizontalAdvance(QString::fromStdString(text)), fm.ascent() + fm.descent());
}

int CDC::GetDeviceCaps(int index) const
{
    return (index == LOGPIXELSX || index == LOGPIXELSY) ? GetScreenDpi() : 0;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon)
{
    const QIcon picture = IconPicture(icon);
    if (!m_painting || picture.isNull())
        return FALSE;
    // The drawn size follows the DPI, like the system's icon metrics.
    const QSize size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    m_painting->painter.drawPixmap(QRect(QPoint(x, y), size), picture.pixmap(size));
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_pWnd(wnd)
{
    QWidget* w = WidgetOf(wnd);
    if (!w)
        return;
    // Text is measured in the window's own font even when no painter can be opened.
    SetBaseFont(*this, w->font());
    // Only inside the window's own paint turn may a painter open on its widget.
    PaintTurn* turn = CurrentPaintTurn();
    // Qt only allows painting on a widget from inside its paint event, so the painter opens only
    // when the current paint turn is this widget's. Setting painted tells the turn that this
    // handler drew the window.
    if (turn && turn->widget == w) {
        turn->painted = true;
        m_painting = std::make_unique<Painting>(w);
    }
}

CPaintDC::~CPaintDC() = default;

COLORREF CDC::SetTextColor(COLORREF colour)
{
    const COLORREF old = m_textColour;
    m_textColour = colour;
    return old;
}

BOOL GetTextExtentPoint32(CDC* dc, const char* text, int length, SIZE* size)
{
    // A null text with a length of 0 is allowed and measures as the empty string.
    if (!dc || !size || (!text && length > 0))
        return FALSE;
    *size = dc->GetTextExtent(std::string(text ? text : "", std::size_t(std::max(length, 0))));
    return TRUE;
}

CDC* GetDC(HWND hwnd)
{
    // The caller owns this context and frees it with ReleaseDC; a null or unknown hwnd keeps the
    // application font.
    auto* dc = new CDC;
    if (QWidget* w = WidgetOf(hwnd))
        SetBaseFont(*dc, w->font());
    return dc;
}

int ReleaseDC(HWND, CDC* dc)
{
    delete dc;
    // Reports 1 for a non-null context, 0 for null.
    return dc ? 1 : 0;
}

} // namespace tsl::ui
