/*
 * Links the console to the user platform through messages posted to its worker. The worker logs in
 * with the configured AppId and Secret, then fetches the VoIP user list page by page. It stores
 * the list in uap_voip_user through CPlatformStore and posts WM_UAP_USERS_READY to the login
 * window. On the window's thread, SyncToDatabase copies the platform's real names into the
 * dispatch users of the server-data cache, a slice at a time, and asks for the ready message again
 * once the cache's kept states are written. m_users is shared under m_lock.
 */
#include "platforms/UapDataModule.h"

#include "core/BulkChunks.h"
#include "core/Log.h"
#include "core/TextConv.h"
#include "core/ZoxDataModule.h"
#include "host/IniFile.h"
#include "host/MessageNumbers.h"
#include "platforms/PlatformReply.h"

#include <cstdio>
#include <unordered_set>

#include <soci/soci.h>

// The destructor clears this pointer only when it points at the object being destroyed.
TUAPDataModule *g_pUAPDataModule = nullptr;

using namespace zox::platforms;

TUAPDataModule::TUAPDataModule(ST_PLATFORM_LINK_ENV env) : m_env(std::move(env)), m_store(m_env.databaseConnection)
{
    m_http.SetTimeouts(m_env.connectTimeoutMs, m_env.stallTimeoutMs);
    SetStopWait(m_env.stopWaitMs);
    // A missing BaseUrl, AppId or Secret leaves m_nStartResult at -1 and creates no worker, so no
    // handler is registered and no login is posted.
    if (LoadConfig() != 0) {
        WriteLog("uap-api:: failed to read config file.");
        m_nStartResult = -1;
        return;
    }
    m_nStartResult = Create();
    if (m_nStartResult != 0) {
        WriteLog("uap-api:: failed to create work thread.");
        return;
    }
    // Handlers are registered only after the worker exists; the first message posted is the login.
    m_handlers[WM_UAP_LOGIN] = &TUAPDataModule::Login;
    m_handlers[WM_UAP_FETCH_USERS] = &TUAPDataModule::FetchVoipUsers;
    Post(WM_UAP_LOGIN);
}

TUAPDataModule::~TUAPDataModule()
{
    WriteLog("uap-api:: destroy.");
    Destroy();
    m_store.Close();
    if (g_pUAPDataModule == this)
        g_pUAPDataModule = nullptr;
}

int TUAPDataModule::LoadConfig()
{
    const zox::host::IniFile ini(m_env.configPath);
    m_strBaseUrl = ini.ReadString("UAP", "BaseUrl", "");
    m_strAppId = ini.ReadString("UAP", "AppId", "");
    m_strSecret = ini.ReadString("UAP", "Secret", "");
    return m_strBaseUrl.empty() || m_strAppId.empty() || m_strSecret.empty() ? -1 : 0;
}

std::string TUAPDataModule::PageRequestBody(int offset)
{
    // Members in the order of their names, on one line, ended by a line feed.
    char text[128];
    // The fixed text plus two ints of at most 11 characters each fits into 128 bytes. With offset
    // 0 the body is {"Limit":kPageSize,"Offset":0,"Order":"asc","Sort":"VoipNum"} and a line feed.
    std::snprintf(text, sizeof text, "{\"Limit\":%d,\"Offset\":%d,\"Order\":\"asc\",\"Sort\":\"VoipNum\"}\n", kPageSize,
                  offset);
    return text;
}

bool TUAPDataModule::Send(const std::string &url, const char *headers, const std::string &data, int32_t &status,
                          CBuffer &body)
{
    // A request counts only when the client reports success, the status is 200 and the body is
    // non-empty; an empty 200 reply is a failure.
    return m_http.Post(url.c_str(), headers, data.empty() ? nullptr : data.data(), data.size(), &status, body) != 0 &&
           status == 200 && body.Size() > 0;
}

int TUAPDataModule::StartSync()
{
    // The fetch is posted only while the list has not been fetched in this run; m_bStopRequested
    // is cleared first so the new fetch is not stopped at once.
    if (!m_bUsersFetched.load()) {
        m_bStopRequested.store(false);
        Post(WM_UAP_FETCH_USERS);
    }
    return 0;
}

// Nothing that goes wrong inside a handler may end the worker.
int TUAPDataModule::Login()
{
    try {
        return DoLogin();
    } catch (...) {
        WriteLog("uap-api:: login failed, http status code: %d", 0);
        return 0;
    }
}

int TUAPDataModule::DoLogin()
{
    // Token and expiry are cleared first, so a failed login leaves no stale token for the page
    // requests.
    m_strToken.clear();
    m_nExpires = 0;
    const std::string url = m_strBaseUrl + "/login?AppId=" + UrlEncode(m_strAppId) + "&Secret=" + UrlEncode(m_strSecret);
    int32_t status = 0;
    CBuffer body;
    if (!Send(url, nullptr, {}, status, body)) {
        WriteLog("uap-api:: login failed, http status code: %d", status);
        return 0;
    }
    const char *text = reinterpret_cast<const char *>(body.Data());
    Json::Value root;
    if (!ParseJsonObject(text, body.Size(), root)) {
        WriteLog("uap-api:: parse login resp failed, resp data: %s", LogQuote(text, body.Size()).c_str());
        return 0;
    }
    // A code present but not an int counts as -1: "code":"0" or 1.5 is a failure, and an absent
    // code reads as 0, a success.
    const int code = JsonMember(root, "code") && !JsonHasInt(root, "code") ? -1 : JsonInt(root, "code", 0);
    if (code != 0) {
        const std::string msg = JsonString(root, "msg");
        WriteLog("uap-api:: login failed, code: %d, msg: %s", code, LogQuote(msg.c_str(), msg.size()).c_str());
        return 0;
    }
    const Json::Value *obj = JsonMember(root, "obj");
    // A missing obj still counts as a login, with an empty token. An obj of another type is
    // logged, as its string or as compact JSON, and no fetch starts.
    if (obj && !obj->isObject()) {
        const std::string shown = obj->isString() ? JsonString(root, "obj") : JsonText(*obj);
        WriteLog("uap-api:: parse login token failed, obj: %s", LogQuote(shown.c_str(), shown.size()).c_str());
        return 0;
    }
    if (obj) {
        m_strToken = JsonString(*obj, "Id");
        m_nExpires = JsonInt(*obj, "Expires", 0);
    }
    StartSync();
    return 0;
}

int TUAPDataModule::FetchVoipUserPage(bool &answered)
{
    try {
        return DoFetchVoipUserPage(answered);
    } catch (...) {
        WriteLog("uap-api:: get voip users failed, http status code: %d", 0);
        return -1;
    }
}

int TUAPDataModule::DoFetchVoipUserPage(bool &answered)
{
    const std::string url = m_strBaseUrl + "/bs/voipusers";
    // The token is one header value: it must not break the header lines.
    std::string token;
    // CR and LF are removed so the token cannot add header lines to the request.
    for (char c : m_strToken)
        if (c != '\r' && c != '\n')
            token += c;
    const std::string headers =
        "TokenId: " + token + "\r\nUser-Agent: zox-client\r\nContent-Type: application/json; charset=utf-8\r\n";
    int32_t status = 0;
    CBuffer body;
    // m_nReceived is the offset of the page asked for, so pages continue from the rows already
    // received.
    if (!Send(url, headers.c_str(), PageRequestBody(m_nReceived), status, body)) {
        WriteLog("uap-api:: get voip users failed, http status code: %d", status);
        return -1;
    }
    const char *text = reinterpret_cast<const char *>(body.Data());
    Json::Value root;
    if (!ParseJsonObject(text, body.Size(), root)) {
        WriteLog("uap-api:: parse voip users resp failed, resp data: %s", LogQuote(text, body.Size()).c_str());
        return -1;
    }
    // answered is set once a reply parses, even without rows, so the caller knows m_nTotal came
    // from the platform.
    answered = true;
    // The reported total is clamped to 0..kMaxUsers; a negative or missing total reads as 0.
    m_nTotal = std::min(std::max(JsonInt(root, "total", 0), 0), kMaxUsers);
    const Json::Value *rows = JsonArray(root, "rows");
    if (!rows || rows->empty()) {
        WriteLog("uap-api:: parse voip users resp failed, resp data: %s", LogQuote(text, body.Size()).c_str());
        return -1;
    }
    std::vector<ST_ZOX_UAP_VOIPUSER> page;
    for (const Json::Value &row : *rows) {
        ST_ZOX_UAP_VOIPUSER u;
        u.VoipNum = JsonString(row, "VoipNum");
        // A row without VoipNum is skipped but still counts in rowCount below, because the offset
        // follows the platform's rows.
        if (u.VoipNum.empty())
            continue;
        // The names are shown (user cells, their tips): no control character reaches them.
        u.OrgName = Utf8ToAnsiString(ToShownName(JsonString(row, "OrgName")));
        u.OrgFullName = Utf8ToAnsiString(ToShownName(JsonString(row, "OrgFullName")));
        u.RealName = Utf8ToAnsiString(ToShownName(JsonString(row, "RealName")));
        u.UserTypeName = Utf8ToAnsiString(ToShownName(JsonString(row, "UserTypeName")));
        u.PoliceNum = JsonString(row, "PoliceNum");
        u.Mobile = JsonString(row, "Mobile");
        u.Avatar = JsonString(row, "Avatar");
        page.push_back(std::move(u));
    }
    // Rows reach m_pending only after the whole page is read, so an exception inside the loop adds
    // none of that page.
    for (ST_ZOX_UAP_VOIPUSER &u : page)
        m_pending.push_back(std::move(u));
    // Example: a page of 100 rows with 3 lacking VoipNum adds 97 users but advances the offset by
    // 100.
    const int rowCount = static_cast<int>(std::min<Json::ArrayIndex>(rows->size(), kMaxUsers));
    m_nReceived = std::min(m_nReceived + rowCount, kMaxUsers);
    m_nLastRows = rowCount;
    return 0;
}

void TUAPDataModule::Ready()
{
    m_bBusy.store(false);
    if (m_env.notify)
        m_env.notify(WM_UAP_USERS_READY);
}

int TUAPDataModule::FetchVoipUsers()
{
    // The list is fetched completely at most once per run: a fetch asked for by the
    // login step while the worker's own one ran finds it done.
    if (m_bUsersFetched.load() || m_bBusy.exchange(true))
        return 0;
    m_nTotal = 0;
    m_nReceived = 0;
    m_pending.clear();
    // Pages follow until the count that the platform reported is reached, or a page
    // brings fewer rows than asked for (the platform has no more: the pages asked for
    // stay bounded by the rows received, whatever count it reports).
    int failures = 0;
    bool answered = false; // a reply carried the platform's count
    bool anyPage = false;  // a page brought its rows
    for (;;) {
        // Checked before every page, so a stop takes effect between pages.
        if (m_bStopRequested.load()) {
            // The login that waited for the list ended; a later one asks again.
            WriteLog("uap-api:: get voip users stopped after %d users: the login ended.", m_nReceived);
            m_pending.clear();
            m_bBusy.store(false);
            return 0;
        }
        if (FetchVoipUserPage(answered) == 0) {
            failures = 0;
            anyPage = true;
            // Example: with a total of 250, the loop ends as soon as m_nReceived reaches 250.
            if (m_nReceived >= m_nTotal)
                break;
            // A short page ends the fetch even below the reported total; the rows received so far
            // are stored.
            if (m_nLastRows < kPageSize) {
                WriteLog("uap-api:: get voip users ended at a page of %d rows: %d of %d users received.", m_nLastRows,
                         m_nReceived, m_nTotal);
                break;
            }
            continue;
        }
        // A parsed reply with an empty rows array and a total of 0 leaves 0 >= 0 here, so an empty
        // directory ends normally and is stored as an empty list.
        if (answered && m_nReceived >= m_nTotal)
            break; // an empty directory, or nothing left to ask for
        // When the first page fails, Ready is posted but m_bUsersFetched stays false, so the next
        // StartSync fetches again.
        if (!anyPage) {
            // The platform fails its first page: the login goes on without its names,
            // and a later login asks again.
            WriteLog("uap-api:: get voip users failed at the first page; going on without the platform's users.");
            m_pending.clear();
            Ready();
            return 0;
        }
        // failures is reset after each good page, so kMaxPageFailures counts consecutive failures;
        // an aborted client ends at once. Here m_bBusy is cleared without posting the ready
        // message.
        if (++failures >= kMaxPageFailures || m_http.IsAborted()) {
            WriteLog("uap-api:: get voip users abandoned after %d failed pages.", failures);
            m_pending.clear();
            m_bBusy.store(false);
            return 0;
        }
    }
    // StoreUsers removes the rows the database refused from m_pending, so m_users holds only
    // stored rows; on failure the window is told, but the list stays unfetched.
    if (StoreUsers(m_pending) != 0) {
        WriteLog("uap-api:: voip users not stored: the database refused them.");
        m_pending.clear();
        Ready();
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // m_users is replaced under m_lock because SyncToDatabase reads it under the same lock.
        m_users = std::move(m_pending);
    }
    m_pending.clear();
    // Set only after m_users is published, so a reader that sees the flag finds the list.
    m_bUsersFetched.store(true);
    Ready();
    return 0;
}

int TUAPDataModule::StoreUsers(std::vector<ST_ZOX_UAP_VOIPUSER> &users)
{
    // The table is replaced as a whole; of two rows with the same number the first stays.
    // A row the database refuses is left out, and gives no name either.
    std::vector<bool> refused;
    const int rc = m_store.WriteRows("StoreVoipUsers", [&](soci::session &s, bool rowByRow) {
        // refused is reset on every pass, since WriteRows can run this lambda up to four times,
        // twice per Write.
        refused.assign(users.size(), false);
        // The DELETE is in the same transaction as the inserts, so a refused list leaves the old
        // table in place.
        s << "DELETE FROM uap_voip_user";
        // With step 1 each chunk is one row, so `first` is the index of the refused row.
        const std::size_t step = rowByRow ? 1 : CPlatformStore::kRowsPerStatement;
        std::vector<std::string> col[8];
        ForEachChunk(users.size(), step, [&](std::size_t first, std::size_t n) {
            for (auto &c : col)
                c.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                const ST_ZOX_UAP_VOIPUSER &u = users[first + i];
                col[0][i] = u.VoipNum;
                col[1][i] = u.OrgName;
                col[2][i] = u.OrgFullName;
                col[3][i] = u.RealName;
                col[4][i] = u.PoliceNum;
                col[5][i] = u.Mobile;
                col[6][i] = u.UserTypeName;
                col[7][i] = u.Avatar;
            }
            // ON DUPLICATE KEY UPDATE voip_num=voip_num keeps the first row of a number and turns
            // later ones into no-ops instead of errors.
            const auto insert = [&] {
                s << "INSERT INTO uap_voip_user(voip_num, org_name, org_path, user_name, police_num, mobile, "
                     "user_type, avatar) VALUES(:a, :b, :c, :d, :e, :f, :g, :h) ON DUPLICATE KEY UPDATE "
                     "voip_num=voip_num",
                    soci::use(col[0]), soci::use(col[1]), soci::use(col[2]), soci::use(col[3]), soci::use(col[4]),
                    soci::use(col[5]), soci::use(col[6]), soci::use(col[7]);
            };
            if (!rowByRow)
                insert();
            else if (!CPlatformStore::TryRow(insert))
                refused[first] = true;
        });
    });
    if (rc != 0)
        return rc;
    if (const std::size_t dropped = CPlatformStore::DropRefused(users, refused))
        WriteLog("uap-api:: %zu voip users not stored: the database refused them.", dropped);
    return 0;
}

void TUAPDataModule::AskReadyWhenWritten(TZoxDataModule &dm)
{
    // Only one callback is registered at a time; the callback clears this flag when it runs.
    if (m_bReadyRegistered)
        return;
    m_bReadyRegistered = true;
    // The weak_ptr to m_alive lets the callback return without touching this when the module is
    // already gone.
    dm.WhenKeptStatesWritten([this, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.expired())
            return;
        m_bReadyRegistered = false;
        m_bReadyAsked = false;
        if (m_env.notify)
            m_env.notify(WM_UAP_USERS_READY);
    });
}

int TUAPDataModule::SyncToDatabase()
{
    TZoxDataModule *dm = m_env.cache ? m_env.cache() : nullptr;
    // Nothing happens until the cache exists and the list has been fetched.
    if (!dm || !m_bUsersFetched.load())
        return 0;
    if (!m_bSynchronised) {
        m_bSynchronised = true;
        std::lock_guard<std::mutex> lock(m_lock);
        std::unordered_set<std::string> seen;
        for (const ST_ZOX_UAP_VOIPUSER &u : m_users)
            if (seen.insert(u.VoipNum).second && !u.RealName.empty())
                m_named.push_back(u);
        WriteLog("uap-api:: voip user data sync completed.");
    }
    // Once per user table (a later login rebuilt it): the dispatch users take the
    // platform's names (the first row of a number, as the platform's table keeps it),
    // a slice at a time.
    const unsigned generation = dm->UserTableGeneration();
    // An apply starts when the cache's user table generation differs from the last one applied,
    // unless a run for that same generation is already going. Start restarts from the first name.
    if (m_nAppliedGeneration != generation && !(m_apply.IsRunning() && m_nApplyingGeneration == generation)) {
        m_nApplyingGeneration = generation;
        m_apply.Start(
            m_named.size(),
            [this, dm](std::size_t i) {
                // The step ends the work if the cache was replaced while slices were pending.
                if (!m_env.cache || m_env.cache() != dm)
                    return false;
                const ST_ZOX_UAP_VOIPUSER &u = m_named[i];
                ST_ZOX_SYSTEM_USER row;
                const int rc = dm->GetUserRow(u.VoipNum, row);
                if (rc == 0 && row.displayName != u.RealName) {
                    row.displayName = u.RealName;
                    dm->QueueUserRow(row);
                }
                // Only -1 ends the work; any other non-zero result skips that number.
                return rc != -1;
            },
            [this, dm, generation](bool completed) {
                if (!completed)
                    WriteLog("uap-api:: names not set: the cache's users could not be read.");
                // The generation is recorded even when the apply did not complete, so a failed
                // apply is not retried for the same table.
                m_nAppliedGeneration = generation;
                if (m_bReadyAsked && m_env.cache && m_env.cache() == dm)
                    AskReadyWhenWritten(*dm);
            });
    }
    // Returns 1 while names are still being applied; the done callback asks for the ready message
    // when it sees m_bReadyAsked.
    if (m_apply.IsRunning()) {
        m_bReadyAsked = true; // posted once the names are set and written
        return 1;
    }
    // With no kept user states reported by the cache it returns 0; otherwise the ready message
    // waits until those states are written.
    if (dm->KeptUserStates() == 0)
        return 0;
    m_bReadyAsked = true;
    AskReadyWhenWritten(*dm);
    return 1;
}
