#pragma once
// The map window as the main window sees it. The window itself and the web engine it
// needs live in a module of their own (libzox_map.so beside the program), loaded the
// first time a map window is created: a console with the map off never maps the web
// engine's libraries. User-interface thread only.
//
// The interface has no out-of-line members, so the program and the module each carry
// their own copy of its tables and share nothing but this header.
#include <functional>
#include <string>

class QWidget;
class IMapCommandHost;

class IMapWindow {
public:
    virtual ~IMapWindow() = default;

    // The window's widget, to be laid into its panel.
    virtual QWidget *Widget() = 0;

    // The page's functions; each runs one script, false when it was not run.
    virtual bool SelectGroup(int groupId) = 0;
    virtual bool SelectUser(const std::string &number) = 0;
    virtual bool SetSpeaker(const std::string &speaker) = 0;
    virtual bool UnsetSpeaker() = 0;
    virtual bool HideMapLogo() = 0;
    virtual bool ExecScript(const std::string &script) = 0;

    virtual bool IsPageReady() const = 0;
    virtual const std::string &PageAddress() const = 0;
};

// The module's one entry: a new map window in parent showing serverUrl, its page's
// commands going to host (may be null).
extern "C" {
using ZoxCreateMapWindowFn = IMapWindow *(QWidget *parent, IMapCommandHost *host, const char *serverUrl);
}
inline constexpr const char *kMapModuleEntry = "ZoxCreateMapWindow";
inline constexpr const char *kMapModuleFile = "libzox_map.so";

// A new map window; null (logged once per failure) when the module cannot be loaded.
// The module is looked for beside the program; a program that has the map window built
// in (the tests) uses that one.
IMapWindow *CreateMapWindow(QWidget *parent, IMapCommandHost *host, const std::string &serverUrl);

// Whether the map module has been loaded into this process.
bool IsMapModuleLoaded();
