#include "platform/ui/controls/imagelist.h"

#include "platform/ui/resources/resload_p.h"

#include <QPainter>

namespace tsl::ui {

BOOL CImageList::Create(int cx, int cy, UINT flags, int, int)
{
    if (cx <= 0 || cy <= 0)
        return FALSE;
    DeleteImageList();
    created_ = true;
    size_ = QSize(cx, cy);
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
    if (!Create(cx, strip.height(), mask == CLR_NONE ? ILC_COLOR32 : (ILC_COLOR32 | ILC_MASK), 0, grow))
        return FALSE;
    return Add(strip, mask) >= 0;
}

BOOL CImageList::DeleteImageList()
{
    BOOL had = created_;
    created_ = false;
    images_.clear();
    overlays_.fill(-1);
    size_ = QSize();
    flags_ = 0;
    return had;
}

QImage CImageList::Prepare(const QImage& source, int x, COLORREF mask) const
{
    QImage out(size_, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), source, QRect(x, 0, size_.width(), size_.height()));
    }
    if ((flags_ & ILC_MASK) && mask != CLR_NONE) {
        const QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
        for (int y = 0; y < out.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int i = 0; i < out.width(); ++i)
                if (qAlpha(line[i]) != 0 && (line[i] & 0x00FFFFFFu) == (key & 0x00FFFFFFu))
                    line[i] = 0; // the mask colour is transparent
        }
    }
    return out;
}

int CImageList::Add(const QImage& strip, COLORREF mask)
{
    if (!created_ || strip.isNull() || strip.width() < size_.width())
        return -1;
    const QImage source = strip.convertToFormat(QImage::Format_ARGB32);
    const int first = GetImageCount();
    for (int x = 0; x + size_.width() <= source.width(); x += size_.width())
        images_.push_back(Prepare(source, x, mask));
    return first;
}

int CImageList::Add(const QPixmap& strip, COLORREF mask)
{
    return Add(strip.toImage(), mask);
}

int CImageList::Add(const QIcon& icon)
{
    if (!created_ || icon.isNull())
        return -1;
    QImage img = icon.pixmap(size_).toImage().convertToFormat(QImage::Format_ARGB32);
    if (img.size() != size_)
        img = img.scaled(size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    images_.push_back(Prepare(img, 0, CLR_NONE));
    return GetImageCount() - 1;
}

BOOL CImageList::Replace(int index, const QImage& image, COLORREF mask)
{
    if (index < 0 || index >= GetImageCount() || image.isNull())
        return FALSE;
    images_[size_t(index)] = Prepare(image.convertToFormat(QImage::Format_ARGB32), 0, mask);
    return TRUE;
}

BOOL CImageList::Remove(int index)
{
    if (index == -1) {
        images_.clear();
        return created_;
    }
    if (index < 0 || index >= GetImageCount())
        return FALSE;
    images_.erase(images_.begin() + index);
    return TRUE;
}

BOOL CImageList::GetIconSize(int* cx, int* cy) const
{
    if (!created_ || !cx || !cy)
        return FALSE;
    *cx = size_.width();
    *cy = size_.height();
    return TRUE;
}

QImage CImageList::GetImage(int index) const
{
    if (index < 0 || index >= GetImageCount())
        return {};
    return images_[size_t(index)];
}

QPixmap CImageList::GetPixmap(int index) const
{
    QImage img = GetImage(index);
    return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
}

QIcon CImageList::ExtractIcon(int index) const
{
    QPixmap p = GetPixmap(index);
    return p.isNull() ? QIcon() : QIcon(p);
}

BOOL CImageList::Draw(QPainter& painter, int index, const QPoint& at) const
{
    if (index < 0 || index >= GetImageCount())
        return FALSE;
    painter.drawImage(at, images_[size_t(index)]);
    return TRUE;
}

BOOL CImageList::SetOverlayImage(int image, int overlay)
{
    if (overlay < 1 || overlay > 15 || image < 0 || image >= GetImageCount())
        return FALSE;
    overlays_[size_t(overlay)] = image;
    return TRUE;
}

int CImageList::GetOverlayImage(int overlay) const
{
    return overlay >= 1 && overlay <= 15 ? overlays_[size_t(overlay)] : -1;
}

} // namespace tsl::ui
