#pragma once
// TUAPDataModule: the link to the user platform (an HTTP JSON API that knows the
// personal names and organisations of the radio and telephone users).
//
// Its worker logs in once and fetches the platform's user list page by page; the
// complete list reaches the login core as WM_UAP_USERS_READY, and the login core
// lets the module write it into the server-data cache on the user-interface thread,
// where the dispatch users take the platform's names as display names.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/BaseThread.h"
#include "core/LoginEnvironment.h"
#include "core/ZoxCacheRecords.h"
#include "platforms/HttpClient.h"
#include "platforms/PlatformLinkEnv.h"
#include "platforms/PlatformStore.h"
#include "platforms/SlicedWork.h"

class TUAPDataModule : public CBaseThread<TUAPDataModule>, public ILoginPlatformLink {
public:
    static constexpr int kPageSize = 100;
    // Consecutive failed pages after which a fetch is given up.
    static constexpr int kMaxPageFailures = 4;
    // A "total" above this is taken as this many.
    static constexpr int kMaxUsers = 1000000;

    // Reads the configuration, starts the worker and posts the login.
    explicit TUAPDataModule(ST_PLATFORM_LINK_ENV env);
    ~TUAPDataModule() override;

    // 0 started; -1 configuration incomplete; else the worker-start failure.
    int StartResult() const { return m_nStartResult; }
    bool IsUsersFetched() const { return m_bUsersFetched.load(); }
    bool IsBusy() const { return m_bBusy.load(); }

    // ILoginPlatformLink (user-interface thread). The worker writes the platform's users
    // into the cache itself (its own connection, one transaction); SyncToDatabase gives
    // the dispatch users their names on the cache's rows in memory, which are written
    // behind a slice at a time: it returns 1 while they are being written and posts
    // WM_UAP_USERS_READY once they are. StopSync ends a fetch under way after its page.
    bool IsFetched() const override { return IsUsersFetched(); }
    int StartSync() override;
    int SyncToDatabase() override;
    void StopSync() override { m_bStopRequested.store(true); }

    // Worker handlers.
    int Login();
    int FetchVoipUsers();

    // The request body of the page at the given offset.
    static std::string PageRequestBody(int offset);

protected:
    void CancelBlockingWork() override { m_http.Abort(); }

private:
    int LoadConfig();
    // One page: 0 or -1; answered is set when the reply carried the user count.
    int FetchVoipUserPage(bool &answered);
    int DoLogin();
    int DoFetchVoipUserPage(bool &answered);
    // Worker: the platform's table in the cache; 0 or -1. Users the database refused
    // are taken out of the list.
    int StoreUsers(std::vector<ST_ZOX_UAP_VOIPUSER> &users);
    void Ready();
    void AskReadyWhenWritten(TZoxDataModule &dm);
    bool Send(const std::string &url, const char *headers, const std::string &data, int32_t &status, CBuffer &body);

    ST_PLATFORM_LINK_ENV m_env;
    int m_nStartResult = -1;
    std::string m_strBaseUrl;
    std::string m_strAppId;
    std::string m_strSecret;
    std::string m_strToken; // worker only
    int m_nExpires = 0;
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bUsersFetched{false};
    std::atomic<bool> m_bStopRequested{false};
    // User-interface thread only.
    bool m_bSynchronised = false;
    bool m_bReadyAsked = false;          // a ready message was promised
    bool m_bReadyRegistered = false;     // ... and waits for the write
    unsigned m_nAppliedGeneration = ~0u; // the user table the names were set on
    unsigned m_nApplyingGeneration = ~0u;
    std::vector<ST_ZOX_UAP_VOIPUSER> m_named; // the first row of each number with a name
    CSlicedWork m_apply;
    CHttpClient m_http;
    CPlatformStore m_store; // worker only
    int m_nTotal = 0;
    int m_nReceived = 0;
    int m_nLastRows = 0; // rows of the last page answered
    std::vector<ST_ZOX_UAP_VOIPUSER> m_pending; // worker only: the fetch under way
    mutable std::mutex m_lock; // the complete user list
    std::vector<ST_ZOX_UAP_VOIPUSER> m_users;
    // Expires with the link: a write-behind that ends later posts nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The one user-platform link of the console; null while none exists.
extern TUAPDataModule *g_pUAPDataModule;
