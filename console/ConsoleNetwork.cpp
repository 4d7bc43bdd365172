#include "console/ConsoleNetwork.h"

#include "core/LoginCore.h"
#include "core/NetTcpServiceForm.h"
#include "core/net/NetFacade.h"
#include "platforms/NetWxProxy.h"

int StartConsoleNetwork()
{
    // The bridge asks on its own thread whether the console is logged in.
    WxProxyRegisterNetService([] { return g_pLoginCore && g_pLoginCore->IsRunning(); });
    ZoxCacheRegisterNetService();
    return NetStart();
}
