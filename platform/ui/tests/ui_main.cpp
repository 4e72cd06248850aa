// The main of every window-layer test program: one QApplication on the offscreen platform,
// Qt's high-DPI scaling off and only the pinned fonts. Set here as well as by CTest, so that
// a test program started by hand or for test discovery behaves the same.
#include "platform/ui/core/wnd.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("FONTCONFIG_FILE", TSL_SOURCE_DIR "/platform/ui/tests/fonts.conf", 0);
    tsl::ui::PrepareQtEnvironment();
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 9));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
