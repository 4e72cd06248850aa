/*
 * Loads a module's resources into templates, Qt icons, pixmaps, cursors and key sequences. Each
 * loader fetches the raw bytes, returns nothing when they are empty and otherwise hands them to
 * the matching parser; icon, bitmap and cursor images are decoded by Qt as PNG or BMP. Icons and
 * cursors with a null module and an ordinal from 32512 up become Qt's standard icons and cursor
 * shapes instead of being read. LoadIconHandle caches one handle per module and name under a
 * mutex.
 */
#include "platform/ui/resources/resload_p.h"

#include "platform/ui/core/qtbridge.h"

#include <QApplication>
#include <QStyle>

#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace tsl::ui {

namespace {

std::span<const BYTE> Bytes(HINSTANCE module, LPCWSTR name, LPCWSTR type)
{
    return ResourceBytes(module, name, type);
}

// Empty bytes mean a missing resource and give nothing; otherwise the result is whatever
// ParseImageResource gives.
std::optional<std::vector<ImageTemplate>> Images(HINSTANCE module, LPCWSTR name, LPCWSTR type)
{
    auto b = Bytes(module, name, type);
    if (b.empty())
        return std::nullopt;
    return ParseImageResource(b.data(), b.size());
}

QImage Decode(const ImageTemplate& t)
{
    QImage img;
    // Anything not marked PNG is read as BMP; a failed decode leaves a null image, which the
    // callers check.
    img.loadFromData(t.bytes.data(), int(t.bytes.size()), t.format == ImageTemplate::Png ? "PNG" : "BMP");
    return img;
}

// The system's cursors and icons have ids from 32512 up; a null module with another id means
// the resource handle, as for every other resource.
bool IsSystem(HINSTANCE module, LPCWSTR name)
{
    // Example: a null module with MAKEINTRESOURCE(32514) is a system resource; the same id with a
    // module, or any string name, is read from the resources.
    return !module && IS_INTRESOURCE(name) && RESOURCE_ORDINAL(name) >= 32512;
}

} // namespace

std::optional<DialogTemplate> LoadDialogTemplate(HINSTANCE module, LPCWSTR name)
{
    auto b = Bytes(module, name, RT_DIALOG);
    if (b.empty())
        return std::nullopt;
    return ParseDialogTemplate(b.data(), b.size());
}

std::optional<MenuTemplate> LoadMenu(HINSTANCE module, LPCWSTR name)
{
    auto b = Bytes(module, name, RT_MENU);
    if (b.empty())
        return std::nullopt;
    return ParseMenuTemplate(b.data(), b.size());
}

std::optional<std::vector<AccelEntry>> LoadAccelerators(HINSTANCE module, LPCWSTR name)
{
    auto b = Bytes(module, name, RT_ACCELERATOR);
    if (b.empty())
        return std::nullopt;
    return ParseAcceleratorTable(b.data(), b.size());
}

std::optional<ToolbarTemplate> LoadToolBar(HINSTANCE module, LPCWSTR name)
{
    auto b = Bytes(module, name, RT_TOOLBAR);
    if (b.empty())
        return std::nullopt;
    return ParseToolbarTemplate(b.data(), b.size());
}

QIcon LoadQtIcon(HINSTANCE module, LPCWSTR name)
{
    // Ids 32513 to 32516 become the style's message-box icons, and 32512 or any other system id
    // becomes the desktop icon. Without a QApplication there is no style, so the icon is empty.
    if (IsSystem(module, name)) {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!app)
            return {};
        switch (RESOURCE_ORDINAL(name)) {
        case 32513: return app->style()->standardIcon(QStyle::SP_MessageBoxCritical);
        case 32514: return app->style()->standardIcon(QStyle::SP_MessageBoxQuestion);
        case 32515: return app->style()->standardIcon(QStyle::SP_MessageBoxWarning);
        case 32516: return app->style()->standardIcon(QStyle::SP_MessageBoxInformation);
        default: return app->style()->standardIcon(QStyle::SP_DesktopIcon);
        }
    }
    QIcon icon;
    if (auto images = Images(module, name, RT_GROUP_ICON))
        for (const auto& t : *images) {
            QImage img = Decode(t);
            if (!img.isNull())
                icon.addPixmap(QPixmap::fromImage(img));
        }
    return icon;
}

HICON LoadIconHandle(HINSTANCE module, LPCWSTR name)
{
    // Keyed by the module and the name's ordinal or text: a later load gives the same handle.
    using Key = std::tuple<HINSTANCE, std::uintptr_t, std::wstring>;
    static std::mutex mutex;
    static auto* loaded = new std::map<Key, HICON>; // lives as long as the process
    // An ordinal name is keyed by its value with empty text and a string name by its text with
    // ordinal 0, so the two kinds never collide.
    const Key key(module, IS_INTRESOURCE(name) ? std::uintptr_t(name) : 0,
                  IS_INTRESOURCE(name) ? std::wstring() : std::wstring(name));
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto it = loaded->find(key); it != loaded->end())
            return it->second;
    }
    // Loaded outside the lock, so two threads may load the same icon at once; only the thread
    // whose emplace adds the key makes a handle, and the other returns that one.
    const QIcon icon = LoadQtIcon(module, name);
    // A missing icon is not cached: each later call tries again and gets null.
    if (icon.isNull())
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    auto [it, added] = loaded->emplace(key, nullptr);
    if (added)
        it->second = IconHandle(icon);
    return it->second;
}

QSize IconDefaultSize(HINSTANCE module, LPCWSTR name)
{
    auto images = Images(module, name, RT_GROUP_ICON);
    if (!images)
        return {};
    // The group's first image gives the default size.
    return QSize(images->front().width, images->front().height);
}

QImage LoadBitmapImage(HINSTANCE module, LPCWSTR name)
{
    auto images = Images(module, name, RT_BITMAP);
    return images ? Decode(images->front()) : QImage();
}

QPixmap LoadBitmap(HINSTANCE module, LPCWSTR name)
{
    QImage img = LoadBitmapImage(module, name);
    return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
}

QCursor LoadQtCursor(HINSTANCE module, LPCWSTR name)
{
    if (IsSystem(module, name)) {
        switch (RESOURCE_ORDINAL(name)) {
        case 32513: return QCursor(Qt::IBeamCursor);
        case 32514: return QCursor(Qt::WaitCursor);
        case 32515: return QCursor(Qt::CrossCursor);
        case 32516: return QCursor(Qt::UpArrowCursor);
        case 32642: return QCursor(Qt::SizeFDiagCursor);
        case 32643: return QCursor(Qt::SizeBDiagCursor);
        case 32644: return QCursor(Qt::SizeHorCursor);
        case 32645: return QCursor(Qt::SizeVerCursor);
        case 32646: return QCursor(Qt::SizeAllCursor);
        case 32648: return QCursor(Qt::ForbiddenCursor);
        case 32649: return QCursor(Qt::PointingHandCursor);
        case 32650: return QCursor(Qt::BusyCursor);
        case 32651: return QCursor(Qt::WhatsThisCursor);
        default: return QCursor(Qt::ArrowCursor);
        }
    }
    auto images = Images(module, name, RT_GROUP_CURSOR);
    if (!images)
        return QCursor();
    // Only the first image of a cursor group is used, together with its hot spot.
    QImage img = Decode(images->front());
    if (img.isNull())
        return QCursor();
    return QCursor(QPixmap::fromImage(img), images->front().hotX, images->front().hotY);
}

QPoint CursorHotSpot(HINSTANCE module, LPCWSTR name)
{
    auto images = Images(module, name, RT_GROUP_CURSOR);
    if (!images)
        return QPoint(-1, -1);
    return QPoint(images->front().hotX, images->front().hotY);
}

QKeySequence AccelKeySequence(const AccelEntry& e)
{
    int mods = 0;
    int key = 0;
    // A virtual-key entry: the code is mapped to a Qt key, and FSHIFT, FCONTROL and FALT become
    // modifiers.
    if (e.fVirt & FVIRTKEY) {
        WORD vk = e.key;
        static const std::pair<WORD, int> kKeys[] = {
            {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},    {0x0C, Qt::Key_Clear}, {0x0D, Qt::Key_Return},
            {0x13, Qt::Key_Pause},     {0x1B, Qt::Key_Escape}, {0x20, Qt::Key_Space}, {0x21, Qt::Key_PageUp},
            {0x22, Qt::Key_PageDown},  {0x23, Qt::Key_End},    {0x24, Qt::Key_Home},  {0x25, Qt::Key_Left},
            {0x26, Qt::Key_Up},        {0x27, Qt::Key_Right},  {0x28, Qt::Key_Down},  {0x2C, Qt::Key_Print},
            {0x2D, Qt::Key_Insert},    {0x2E, Qt::Key_Delete}, {0x2F, Qt::Key_Help},  {0x5D, Qt::Key_Menu},
            {0x6A, Qt::Key_Asterisk},  {0x6B, Qt::Key_Plus},   {0x6D, Qt::Key_Minus}, {0x6E, Qt::Key_Period},
            {0x6F, Qt::Key_Slash},
        };
        if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
            key = vk; // Qt's key codes of digits and letters are their characters
        else if (vk >= 0x60 && vk <= 0x69) {
            // Example: vk 0x63 gives Qt::Key_0 + 3 with KeypadModifier; in the next range 0x72
            // gives Key_F1 + 2, which is F3.
            key = Qt::Key_0 + (vk - 0x60);
            mods |= Qt::KeypadModifier;
        } else if (vk >= 0x70 && vk <= 0x87)
            key = Qt::Key_F1 + (vk - 0x70);
        else
            for (auto [v, k] : kKeys)
                if (v == vk)
                    key = k;
        // Codes 0x6A to 0x6F take their key from kKeys but also get KeypadModifier; a code found
        // nowhere leaves key at 0.
        if (vk >= 0x6A && vk <= 0x6F)
            mods |= Qt::KeypadModifier;
        if (e.fVirt & FSHIFT)
            mods |= Qt::ShiftModifier;
        if (e.fVirt & FCONTROL)
            mods |= Qt::ControlModifier;
        if (e.fVirt & FALT)
            mods |= Qt::AltModifier;
    } else {
        // A character: control characters are Ctrl and a letter; an upper-case letter is shifted.
        WORD c = e.key;
        // Example: 3 gives Ctrl+C, 'c' gives C, 'C' gives Shift+C, and other printable ASCII stays
        // as it is; space, 0 and codes from 0x7F up give nothing.
        if (c >= 1 && c <= 26) {
            key = 'A' + c - 1;
            mods |= Qt::ControlModifier;
        } else if (c >= 'a' && c <= 'z') {
            key = c - 'a' + 'A';
        } else if (c >= 'A' && c <= 'Z') {
            key = c;
            mods |= Qt::ShiftModifier;
        } else if (c > 0x20 && c < 0x7F) {
            key = c;
        }
    }
    // Nothing mapped: an empty sequence, which callers can test for.
    if (!key)
        return QKeySequence();
    return QKeySequence(QKeyCombination(Qt::KeyboardModifiers(mods), Qt::Key(key)));
}

} // namespace tsl::ui
