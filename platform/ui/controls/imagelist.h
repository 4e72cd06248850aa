// Image lists: equally sized pictures addressed by index, usually cut from one bitmap strip
// whose mask colour becomes transparent. Views take their item icons from them.
#pragma once
#include "platform/uibase/resources.h"
#include "platform/uibase/windef.h"

#include <QIcon>
#include <QPainter>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QSize>

#include <array>
#include <vector>

namespace tsl::ui {

inline constexpr UINT ILC_MASK = 0x0001;
inline constexpr UINT ILC_COLOR = 0x0000;
inline constexpr UINT ILC_COLOR4 = 0x0004;
inline constexpr UINT ILC_COLOR8 = 0x0008;
inline constexpr UINT ILC_COLOR16 = 0x0010;
inline constexpr UINT ILC_COLOR24 = 0x0018;
inline constexpr UINT ILC_COLOR32 = 0x0020;

class CImageList {
public:
    CImageList() = default;
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    CImageList(CImageList&&) = default;
    CImageList& operator=(CImageList&&) = default;

    // An empty list of cx x cy pictures. Colour depth and growth only matter on Windows.
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    // A list cut from bitmap resource `bitmap`, cx pixels per picture; `mask` (CLR_NONE for
    // none) becomes transparent. FALSE when the bitmap is missing or narrower than cx.
    BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask, HINSTANCE module = nullptr);
    BOOL Create(LPCWSTR bitmap, int cx, int grow, COLORREF mask, HINSTANCE module = nullptr);
    BOOL DeleteImageList();
    // Non-null while the list exists (a stand-in for the list's handle).
    const CImageList* GetSafeHandle() const { return created_ ? this : nullptr; }

    // Appends the pictures of a strip (its width / cx of them, each cx x cy from the top left),
    // the mask colour made transparent when the list has ILC_MASK. Returns the index of the first
    // new picture, -1 when nothing could be added.
    int Add(const QImage& strip, COLORREF mask = CLR_NONE);
    int Add(const QPixmap& strip, COLORREF mask = CLR_NONE);
    int Add(const QIcon& icon);
    BOOL Replace(int index, const QImage& image, COLORREF mask = CLR_NONE);
    // Removes one picture; -1 removes all.
    BOOL Remove(int index);

    int GetImageCount() const { return int(images_.size()); }
    QSize GetIconSize() const { return size_; }
    BOOL GetIconSize(int* cx, int* cy) const;
    UINT GetFlags() const { return flags_; }
    // The picture at `index` (ARGB, transparent where masked); null when out of range.
    QImage GetImage(int index) const;
    QPixmap GetPixmap(int index) const;
    QIcon ExtractIcon(int index) const;
    // Draws picture `index` with its top-left corner at `at`; masked pixels leave the target as
    // it was. FALSE when the index is out of range.
    BOOL Draw(QPainter& painter, int index, const QPoint& at) const;

    // Dragging (dragdrop.cpp): one drag image at a time in the process. BeginDrag takes
    // picture `image` with its hot spot; DragEnter shows it at `point` relative to the top
    // left of `lock`'s window (the screen for null); DragMove moves it, in the same terms.
    BOOL BeginDrag(int image, POINT hotSpot);
    static BOOL DragEnter(class CWnd* lock, POINT point);
    static BOOL DragMove(POINT point);
    static BOOL DragShowNolock(BOOL show);
    static BOOL DragLeave(class CWnd* lock);
    static void EndDrag();

    // Overlay pictures 1 to 15 name a picture of the list; only recorded here.
    BOOL SetOverlayImage(int image, int overlay);
    int GetOverlayImage(int overlay) const;

private:
    QImage Prepare(const QImage& source, int x, COLORREF mask) const;

    bool created_ = false;
    QSize size_;
    UINT flags_ = 0;
    std::vector<QImage> images_;
    std::array<int, 16> overlays_{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

} // namespace tsl::ui
