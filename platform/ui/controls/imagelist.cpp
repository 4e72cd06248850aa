/*
 * Holds the pictures of a CImageList as ARGB32 images in its ImageListPrivate. AddStrip cuts a
 * strip into cells of the list's size through Prepare, which copies one cell and clears the mask
 * colour when the list masks. ReplaceImage swaps one picture in the same way. Create must come
 * first: every other call checks for the private part and the index range, and returns FALSE, -1
 * or an empty image otherwise. Overlays are only numbers kept in a 16-slot array.
 */
#include "platform/ui/controls/imagelist_p.h"

#include "platform/ui/resources/resload_p.h"

#include <QPainter>

namespace tsl::ui {

namespace {

// One picture of a list: `size` from `source` at column `x`, the mask colour transparent when
// the list masks.
QImage Prepare(const QImage& source, int x, QSize size, UINT flags, COLORREF mask)
{
    // Starting transparent leaves any part of the cell that the source does not cover clear;
    // Source mode copies alpha as it is instead of blending.
    QImage out(size, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), source, QRect(x, 0, size.width(), size.height()));
    }
    if ((flags & ILC_MASK) && mask != CLR_NONE) {
        const QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
        for (int y = 0; y < out.height(); ++y) {
            // ARGB32 stores one QRgb per pixel, so each scan line is read as a QRgb array; only
            // RGB is compared, and already transparent pixels are left alone.
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int i = 0; i < out.width(); ++i)
                if (qAlpha(line[i]) != 0 && (line[i] & 0x00FFFFFFu) == (key & 0x00FFFFFFu))
                    line[i] = 0; // the mask colour is transparent
        }
    }
    return out;
}

} // namespace

CImageList::CImageList() = default;

CImageList::~CImageList() = default;

CImageList::CImageList(CImageList&&) noexcept = default;

CImageList& CImageList::operator=(CImageList&&) noexcept = default;

BOOL CImageList::Create(int cx, int cy, UINT flags, int, int)
{
    // Checked before DeleteImageList, so a failing Create leaves the existing list intact.
    if (cx <= 0 || cy <= 0)
        return FALSE;
    // Recreating drops the old pictures and overlays.
    DeleteImageList();
    d_ = std::make_unique<detail::ImageListPrivate>();
    cx_ = cx;
    cy_ = cy;
    flags_ = flags;
    return TRUE;
}

BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF mask, HINSTANCE module)
{
    return Create(MAKEINTRESOURCE(bitmapId), cx, grow, mask, module);
}

BOOL CImageList::Create(LPCWSTR bitmap, int cx, int grow, COLORREF mask, HINSTANCE module)
{
    QImage strip = LoadBitmapImage(module, bitmap);
    if (strip.isNull() || cx <= 0 || strip.width() < cx)
        return FALSE;
    // The picture height is the strip's height; ILC_MASK only with a real mask colour, so with
    // CLR_NONE every pixel is kept.
    if (!Create(cx, strip.height(), mask == CLR_NONE ? ILC_COLOR32 : (ILC_COLOR32 | ILC_MASK), 0, grow))
        return FALSE;
    // AddStrip returns the first new index, 0 for this fresh list, or -1 on failure.
    return detail::AddStrip(*this, strip, mask) >= 0;
}

BOOL CImageList::DeleteImageList()
{
    BOOL had = d_ != nullptr;
    d_.reset();
    overlays_.fill(-1);
    cx_ = 0;
    cy_ = 0;
    flags_ = 0;
    return had;
}

int detail::AddStrip(CImageList& list, const QImage& strip, COLORREF mask)
{
    ImageListPrivate* d = ImageListPrivate::Of(list);
    const QSize size = ImageListPrivate::Size(list);
    if (!d || strip.isNull() || strip.width() < size.width())
        return -1;
    const QImage source = strip.convertToFormat(QImage::Format_ARGB32);
    const int first = int(d->images.size());
    // Only whole cells: a 50-pixel strip with cx 16 gives pictures at 0, 16 and 32, and the last 2
    // columns are dropped.
    for (int x = 0; x + size.width() <= source.width(); x += size.width())
        d->images.push_back(Prepare(source, x, size, list.GetFlags(), mask));
    return first;
}

BOOL detail::ReplaceImage(CImageList& list, int index, const QImage& image, COLORREF mask)
{
    ImageListPrivate* d = ImageListPrivate::Of(list);
    if (!d || index < 0 || index >= int(d->images.size()) || image.isNull())
        return FALSE;
    // The replacement is cut to the list's size from its top left and masked under the list's
    // flags.
    d->images[size_t(index)] =
        Prepare(image.convertToFormat(QImage::Format_ARGB32), 0, ImageListPrivate::Size(list), list.GetFlags(), mask);
    return TRUE;
}

int CImageList::GetImageCount() const
{
    return d_ ? int(d_->images.size()) : 0;
}

BOOL CImageList::GetIconSize(int* cx, int* cy) const
{
    // Fails on a list not created or already deleted.
    if (!d_ || !cx || !cy)
        return FALSE;
    *cx = cx_;
    *cy = cy_;
    return TRUE;
}

QImage detail::ImageOf(const CImageList& list, int index)
{
    const ImageListPrivate* d = ImageListPrivate::Of(list);
    if (!d || index < 0 || index >= int(d->images.size()))
        return {};
    return d->images[size_t(index)];
}

QPixmap detail::PixmapOf(const CImageList& list, int index)
{
    QImage img = ImageOf(list, index);
    return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
}

QIcon detail::IconOf(const CImageList& list, int index)
{
    QPixmap p = PixmapOf(list, index);
    return p.isNull() ? QIcon() : QIcon(p);
}

BOOL detail::DrawImage(const CImageList& list, QPainter& painter, int index, const QPoint& at)
{
    const ImageListPrivate* d = ImageListPrivate::Of(list);
    if (!d || index < 0 || index >= int(d->images.size()))
        return FALSE;
    painter.drawImage(at, d->images[size_t(index)]);
    return TRUE;
}

BOOL CImageList::SetOverlayImage(int image, int overlay)
{
    if (overlay < 1 || overlay > 15 || image < 0 || image >= GetImageCount())
        return FALSE;
    // Indexed by overlay number directly, so slot 0 is never used and stays -1.
    overlays_[size_t(overlay)] = image;
    return TRUE;
}

int CImageList::GetOverlayImage(int overlay) const
{
    // Numbers outside 1 to 15, or ones never set, give -1.
    return overlay >= 1 && overlay <= 15 ? overlays_[size_t(overlay)] : -1;
}

} // namespace tsl::ui
