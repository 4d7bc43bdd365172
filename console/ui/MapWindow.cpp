#include "console/ui/MapWindow.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QDir>

#include <dlfcn.h>

// Defined only where the map window is built into the program (the tests); the console
// itself finds it in the module.
extern "C" IMapWindow *ZoxCreateMapWindow(QWidget *parent, IMapCommandHost *host, const char *serverUrl)
    __attribute__((weak));

namespace {

ZoxCreateMapWindowFn *g_entry = nullptr;
bool g_loaded = false;

// Loads the module once; it stays loaded for the rest of the run (the engine's threads
// outlive the window).
ZoxCreateMapWindowFn *Entry()
{
    if (g_entry)
        return g_entry;
    if (ZoxCreateMapWindow) {
        g_entry = ZoxCreateMapWindow;
        return g_entry;
    }
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kMapModuleFile));
    const QByteArray file = QFile::encodeName(path);
    void *module = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *why = ::dlerror();
        WriteLog("map: module %s cannot be loaded (%s)", file.constData(), why ? why : "unknown");
        return nullptr;
    }
    auto *entry = reinterpret_cast<ZoxCreateMapWindowFn *>(::dlsym(module, kMapModuleEntry));
    if (!entry) {
        WriteLog("map: module %s has no %s", file.constData(), kMapModuleEntry);
        ::dlclose(module);
        return nullptr;
    }
    WriteLog("map: module %s loaded", file.constData());
    g_loaded = true;
    g_entry = entry;
    return g_entry;
}

} // namespace

IMapWindow *CreateMapWindow(QWidget *parent, IMapCommandHost *host, const std::string &serverUrl)
{
    ZoxCreateMapWindowFn *entry = Entry();
    return entry ? entry(parent, host, serverUrl.c_str()) : nullptr;
}

bool IsMapModuleLoaded() { return g_loaded; }
