#pragma once
// The one QApplication of a window test process, created on first use and kept
// until the process ends.
#include <QApplication>

namespace zoxtest {

inline QApplication &uiApp()
{
    static int argc = 1;
    static char name[] = "zox_ui_tests";
    static char *argv[] = {name, nullptr};
    if (auto *existing = qobject_cast<QApplication *>(QCoreApplication::instance()))
        return *existing;
    // Never destroyed: a QApplication torn down by the exit handlers after QTest made
    // its pointing device crashes in Qt 6.4.
    return *new QApplication(argc, argv);
}

// Whether the windows run without a display (QT_QPA_PLATFORM=offscreen): there, no
// window has a handle a video sink could draw into.
inline bool Offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

} // namespace zoxtest
