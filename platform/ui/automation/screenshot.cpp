// Screenshots through QWidget::grab, which works on the offscreen platform too.
#include "platform/ui/automation/screenshot.h"

#include "platform/ui/automation/screenshot_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/core/wnd.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace tsl::ui {

bool SaveWidgetPng(QWidget* widget, const std::string& path)
{
    // A null widget writes nothing.
    if (!widget)
        return false;
    const QString file = QString::fromStdString(path);
    // Creates the parent directories. A failure here is not checked and shows up when the save
    // fails.
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QPixmap pm = widget->grab();
    // An empty grab and a failed write are both reported on stderr and give false.
    if (pm.isNull() || !pm.save(file, "PNG")) {
        std::fprintf(stderr, "screenshot %s not written\n", path.c_str());
        return false;
    }
    return true;
}

namespace {

std::string SaveWidgetScreenshot(QWidget* widget, const std::string& name)
{
    const char* dir = std::getenv("TSL_SCREENSHOT_DIR");
    // Returns empty unless the variable is set to a non-empty value and there is a widget.
    if (!dir || !*dir || !widget)
        return {};
    std::string file = name;
    // Turns slashes into underscores so the name stays one file inside the directory: "a/b"
    // becomes "a_b.png".
    for (char& c : file)
        if (c == '/' || c == '\\')
            c = '_';
    // Adds ".png" unless the name already ends with it, so "shot" and "shot.png" both give
    // "shot.png".
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".png") != 0)
        file += ".png";
    const std::string path = std::string(dir) + "/" + file;
    return SaveWidgetPng(widget, path) ? path : std::string();
}

} // namespace

std::string SaveScreenshot(CWnd* wnd, const std::string& name)
{
    // A null window gives the empty text. WidgetOf supplies the widget to grab.
    return wnd ? SaveWidgetScreenshot(WidgetOf(wnd), name) : std::string();
}

} // namespace tsl::ui
