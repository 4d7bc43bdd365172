/*
 * Fills the login core's service table with lambdas that forward to the network layer, the media
 * libraries, the server-data cache and the two platform links. Each link factory builds its data
 * module from LinkEnv, returns its start result through the out parameter, publishes a raw pointer
 * in a global, and hands ownership to the caller.
 */
#include "console/ui/ConsoleServices.h"

#include "console/ConsoleNetwork.h"
#include "core/MediaLibrary.h"
#include "core/ZoxLoginCache.h"
#include "core/net/NetFacade.h"
#include "core/LoginCore.h"
#include "host/WindowMessage.h"
#include "platforms/CmsDataModule.h"
#include "platforms/UapDataModule.h"

namespace {
// A link's surroundings: its file under data/ of the working folder, its results
// posted to the login core, the console's one data module.
ST_PLATFORM_LINK_ENV LinkEnv(const char *configFile)
{
    ST_PLATFORM_LINK_ENV env;
    // A relative path, so the file is found under the working folder at the time the link opens
    // it.
    env.configPath = std::string("data/") + configFile;
    // The pointer is read once, when LinkEnv runs, so g_pLoginCore must already be set when a link
    // is created; a later change to the global does not reach the lambda.
    QObject *receiver = g_pLoginCore;
    env.notify = [receiver](uint32_t message) { PostWindowMessage(receiver, message, uintptr_t(0), intptr_t(0)); };
    env.cache = [] { return g_pZoxDataModule; };
    return env;
}
} // namespace

ST_ZOX_LOGIN_SERVICES MakeConsoleServices()
{
    ST_ZOX_LOGIN_SERVICES s;
    s.netStart = [] { return StartConsoleNetwork(); };
    s.netStop = [] { NetStop(); };
    // Turns the library's success flag into the table's 0 on success and -1 on failure.
    s.mediaInit = [] { return InitMediaLibrary() ? 0 : -1; };
    s.mediaExit = [] { ExitMediaLibrary(); };
    s.subscribe = [](uint32_t message, QObject *window) { return NetSubscribe(message, window); };
    s.sendUdp = [](const uint8_t *data, std::size_t length) { return NetSendUdp(data, length); };
    s.sendUdpReply = [](const uint8_t *data, std::size_t length, const char *sentLine, const char *failedLine) {
        NetSendUdpReply(data, length, sentLine, failedLine);
    };
    s.createCache = []() -> std::unique_ptr<ILoginCache> { return std::make_unique<CZoxLoginCache>(); };
    s.createCmsLink = [](int &startResult) -> std::unique_ptr<ILoginPlatformLink> {
        auto link = std::make_unique<TCMSDataModule>(LinkEnv("cmsserver.ini"));
        startResult = link->StartResult();
        // The global does not own the module; it stays valid only as long as the returned
        // unique_ptr lives.
        g_pCMSDataModule = link.get();
        return link;
    };
    s.createUapLink = [](int &startResult) -> std::unique_ptr<ILoginPlatformLink> {
        auto link = std::make_unique<TUAPDataModule>(LinkEnv("uapapi.ini"));
        startResult = link->StartResult();
        g_pUAPDataModule = link.get();
        return link;
    };
    return s;
}
