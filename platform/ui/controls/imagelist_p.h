// The image list's pictures as Qt images, private to the layer and its tests.
#pragma once
#include "platform/ui/controls/imagelist.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPoint>

#include <vector>

namespace tsl::ui::detail {

struct ImageListPrivate {
    std::vector<QImage> images; // ARGB, cx x cy each, transparent where masked

    // Null while the list does not exist.
    static ImageListPrivate* Of(const CImageList& list) { return list.d_.get(); }
    static QSize Size(const CImageList& list) { return QSize(list.cx_, list.cy_); }
};

// Appends the pictures of a strip (its width / cx of them, each cx x cy from the top left),
// the mask colour made transparent when the list has ILC_MASK. Returns the index of the first
// new picture, -1 when nothing could be added.
int AddStrip(CImageList& list, const QImage& strip, COLORREF mask = CLR_NONE);
BOOL ReplaceImage(CImageList& list, int index, const QImage& image, COLORREF mask = CLR_NONE);

// The picture at `index`; null when out of range.
QImage ImageOf(const CImageList& list, int index);
QPixmap PixmapOf(const CImageList& list, int index);
QIcon IconOf(const CImageList& list, int index);
// Draws picture `index` with its top-left corner at `at`; masked pixels leave the target as
// it was. FALSE when the index is out of range.
BOOL DrawImage(const CImageList& list, QPainter& painter, int index, const QPoint& at);

} // namespace tsl::ui::detail
