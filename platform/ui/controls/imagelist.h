// Image lists: equally sized pictures addressed by index, usually cut from one bitmap strip
// whose mask colour becomes transparent. Views take their item icons from them; the
// pictures themselves are the layer's (imagelist_p.h).
#pragma once
#include "platform/uibase/resources.h"
#include "platform/uibase/windef.h"

#include <array>
#include <memory>

namespace tsl::ui {

namespace detail {
struct ImageListPrivate;
}

inline constexpr UINT ILC_MASK = 0x0001;
inline constexpr UINT ILC_COLOR = 0x0000;
inline constexpr UINT ILC_COLOR4 = 0x0004;
inline constexpr UINT ILC_COLOR8 = 0x0008;
inline constexpr UINT ILC_COLOR16 = 0x0010;
inline constexpr UINT ILC_COLOR24 = 0x0018;
inline constexpr UINT ILC_COLOR32 = 0x0020;

class CImageList {
public:
    CImageList();
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    CImageList(CImageList&&) noexcept;
    CImageList& operator=(CImageList&&) noexcept;

    // An empty list of cx x cy pictures. Colour depth and growth only matter on Windows.
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    // A list cut from bitmap resource `bitmap`, cx pixels per picture; `mask` (CLR_NONE for
    // none) becomes transparent. FALSE when the bitmap is missing or narrower than cx.
    BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask, HINSTANCE module = nullptr);
    BOOL Create(LPCWSTR bitmap, int cx, int grow, COLORREF mask, HINSTANCE module = nullptr);
    BOOL DeleteImageList();

    int GetImageCount() const;
    BOOL GetIconSize(int* cx, int* cy) const;
    UINT GetFlags() const { return flags_; }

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
    friend struct detail::ImageListPrivate;

    // The pictures; null while the list does not exist.
    std::unique_ptr<detail::ImageListPrivate> d_;
    int cx_ = 0;
    int cy_ = 0;
    UINT flags_ = 0;
    std::array<int, 16> overlays_{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

} // namespace tsl::ui
