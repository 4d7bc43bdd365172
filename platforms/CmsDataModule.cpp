/*
 * Talks to a CMS web server over HTTP and keeps its companies, vehicles and device states in a
 * database and in the cache's user rows. A worker thread runs the handlers posted to it: login
 * stores a session and posts the vehicle query, which writes the database, keeps the lists and
 * posts the device status query. The rest runs on the caller's side: SyncToDatabase and
 * ApplyDeviceStatus copy what the worker kept into the cache's users once per user table
 * generation, and BuildRtspUrl turns the session and a vehicle's device id into a stream address.
 * m_lock guards the session and the lists shared between the worker and these callers.
 */
#include "platforms/CmsDataModule.h"

#include "core/BulkChunks.h"
#include "core/ListTypes.h"
#include "core/Log.h"
#include "core/TextConv.h"
#include "core/ZoxDataModule.h"
#include "host/IniFile.h"
#include "host/MessageNumbers.h"
#include "platforms/PlatformReply.h"

#include <soci/soci.h>

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <set>

// Cleared by the destructor only when it still points at the module being destroyed.
TCMSDataModule *g_pCMSDataModule = nullptr;

using namespace zox::platforms;

namespace {

// The common head of the three readers: the reply as a JSON object and its result.
bool ReadResult(const char *text, int length, Json::Value &root, int &result)
{
    // Stays -1 when the text is empty or no JSON object, so the caller's log shows -1 and not a
    // stale value.
    result = -1;
    if (!text || length <= 0 || !ParseJsonObject(text, static_cast<std::size_t>(length), root))
        return false;
    const Json::Value *r = JsonMember(root, "result");
    // A reply with no result member is accepted and read through JsonInt with the 0 passed here; a
    // result of another type makes the reply fail.
    if (r && !JsonHasInt(root, "result"))
        return false; // a result that is no integer is no answer
    result = JsonInt(root, "result", 0);
    // Only result 0 counts as success; any other number is kept in `result` for the caller's log.
    return result == 0;
}

std::string Trim(const std::string &s)
{
    // Both ends move inward; on an all-space string b reaches e and the result is empty. Example:
    // "  TCP \n" gives "TCP".
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

} // namespace

bool ParseCmsLoginResponse(const char *text, int length, ST_CMS_LOGIN_RES &res)
{
    Json::Value root;
    // res.result is set even when this fails, which the handlers log.
    if (!ReadResult(text, length, root, res.result))
        return false;
    res.jsession = JsonString(root, "jsession");
    return true;
}

bool ParseCmsVehicleResponse(const char *text, int length, ST_CMS_VEHICLE_RES &res)
{
    Json::Value root;
    if (!ReadResult(text, length, root, res.result))
        return false;
    // Cleared so that a reused result holds only this reply's entries.
    res.companies.clear();
    res.vehicles.clear();
    unsigned skippedCompanies = 0, skippedVehicles = 0, skippedDevices = 0;
    if (const Json::Value *companies = JsonArray(root, "companys")) {
        for (const Json::Value &c : *companies) {
            // A member that is not an object is counted and skipped instead of failing the whole
            // reply.
            if (!c.isObject()) {
                ++skippedCompanies;
                continue;
            }
            ST_CMS_COMPANY_INFO info;
            info.id = JsonInt(c, "id");
            info.pid = JsonInt(c, "pid");
            // Only the company name goes through ToShownName; vehicle names are only converted.
            info.name = Utf8ToAnsiString(ToShownName(JsonString(c, "nm"))); // shown in the company tree
            res.companies.push_back(std::move(info));
        }
    }
    if (const Json::Value *vehicles = JsonArray(root, "vehicles")) {
        for (const Json::Value &v : *vehicles) {
            if (!v.isObject()) {
                ++skippedVehicles;
                continue;
            }
            ST_CMS_VEHICLE_INFO info;
            info.id = JsonInt(v, "id");
            info.pid = JsonInt(v, "pid");
            info.name = Utf8ToAnsiString(JsonString(v, "nm"));
            // A vehicle without a "dl" array keeps an empty device list; StoreVehicles then stores
            // empty device fields for it.
            if (const Json::Value *devices = JsonArray(v, "dl")) {
                for (const Json::Value &d : *devices) {
                    if (!d.isObject()) {
                        ++skippedDevices;
                        continue;
                    }
                    ST_CMS_DEVICE_INFO dev;
                    dev.cc = JsonInt(d, "cc");
                    dev.id = JsonString(d, "id");
                    dev.cn = JsonString(d, "cn");
                    info.devices.push_back(std::move(dev));
                }
            }
            res.vehicles.push_back(std::move(info));
        }
    }
    // One log line per reply, and only when something was skipped.
    if (skippedCompanies + skippedVehicles + skippedDevices != 0)
        WriteLog("cms-api:: query user vehicle: skipped entries that are not objects: %u companies, %u vehicles, "
                 "%u devices.",
                 skippedCompanies, skippedVehicles, skippedDevices);
    return true;
}

bool ParseCmsDeviceStatusResponse(const char *text, int length, ST_CMS_DEVSTATUS_RES &res)
{
    Json::Value root;
    if (!ReadResult(text, length, root, res.result))
        return false;
    res.states.clear();
    unsigned skipped = 0;
    if (const Json::Value *states = JsonArray(root, "onlines")) {
        for (const Json::Value &s : *states) {
            if (!s.isObject()) {
                ++skipped;
                continue;
            }
            ST_CMS_DEVICE_STATUS st;
            st.online = JsonInt(s, "online");
            st.vid = Utf8ToAnsiString(JsonString(s, "vid"));
            st.did = JsonString(s, "did");
            res.states.push_back(std::move(st));
        }
    }
    if (skipped != 0)
        WriteLog("cms-api:: query device status: skipped %u entries that are not objects.", skipped);
    return true;
}

// ---------------------------------------------------------------- the link

TCMSDataModule::TCMSDataModule(ST_PLATFORM_LINK_ENV env) : m_env(std::move(env)), m_store(m_env.databaseConnection)
{
    // Timeouts and the stop wait are set before the worker exists, so its first request already
    // uses them.
    m_http.SetTimeouts(m_env.connectTimeoutMs, m_env.stallTimeoutMs);
    SetStopWait(m_env.stopWaitMs);
    // Without a readable config no worker is started and m_nStartResult stays -1 for the owner to
    // check.
    if (LoadConfig() != 0) {
        WriteLog("cms-api:: failed to read config file.");
        m_nStartResult = -1;
        return;
    }
    m_nStartResult = Create();
    if (m_nStartResult != 0) {
        WriteLog("cms-api:: failed to create work thread.");
        return;
    }
    // The handlers are registered before the first Post, so the login posted below finds its
    // handler.
    m_handlers[WM_CMS_LOGIN] = &TCMSDataModule::Login;
    m_handlers[WM_CMS_QUERY_VEHICLES] = &TCMSDataModule::QueryUserVehicle;
    m_handlers[WM_CMS_QUERY_STATUS] = &TCMSDataModule::QueryDeviceStatus;
    // The chain starts here: login, then StartSync posts the vehicle query, then PollDeviceStatus
    // posts the status query.
    Post(WM_CMS_LOGIN);
}

TCMSDataModule::~TCMSDataModule()
{
    WriteLog("cms-api:: destroy.");
    // The worker is stopped before the store is closed, since its handlers write through m_store.
    Destroy();
    m_store.Close();
    if (g_pCMSDataModule == this)
        g_pCMSDataModule = nullptr;
}

int TCMSDataModule::LoadConfig()
{
    const zox::host::IniFile ini(m_env.configPath);
    m_strWebUrl = ini.ReadString("WebServer", "weburl", "");
    // Account and password fall back to the defaults given here; the web URL and media IP have
    // none and make loading fail when empty.
    m_strAccount = ini.ReadString("WebServer", "account", "qorvu");
    m_strPassword = ini.ReadString("WebServer", "password", "qorvu");
    m_strMediaIp = ini.ReadString("MediaServer", "ip", "");
    m_strMediaPort = ini.ReadString("MediaServer", "port", "6604");
    std::string transport = Trim(ini.ReadString("MediaServer", "transport", "udp"));
    std::transform(transport.begin(), transport.end(), transport.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only "tcp" in any case and with surrounding spaces selects TCP; any other text, including a
    // typo, means UDP.
    m_nTcpTransport = transport == "tcp" ? 1 : 0;
    return m_strWebUrl.empty() || m_strMediaIp.empty() ? -1 : 0;
}

std::string TCMSDataModule::GetSession() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_strSession;
}

void TCMSDataModule::Notify(uint32_t message)
{
    if (m_env.notify)
        m_env.notify(message);
}

bool TCMSDataModule::Fetch(const std::string &url, int32_t &status, CBuffer &body)
{
    // Success needs all three: a non-zero result from Get, status 200 and a non-empty body. status
    // is logged by the callers even when Get failed before setting it.
    return m_http.Get(url.c_str(), &status, body) != 0 && status == 200 && body.Size() > 0;
}

int TCMSDataModule::StartSync()
{
    // Vehicles are fetched once; later logins do not post the query again after a successful
    // fetch.
    if (!m_bVehiclesFetched.load())
        Post(WM_CMS_QUERY_VEHICLES);
    return 0;
}

int TCMSDataModule::PollDeviceStatus()
{
    // Status is asked only after the vehicles exist, since StoreDeviceStates updates their rows by
    // device id.
    if (m_bVehiclesFetched.load())
        Post(WM_CMS_QUERY_STATUS);
    return 0;
}

// The handlers: nothing that goes wrong inside one may end the worker.
int TCMSDataModule::Login()
{
    // Each wrapper returns 0 even after an exception and logs -1, so the worker goes on to its
    // next message.
    try {
        return DoLogin();
    } catch (...) {
        WriteLog("cms-api:: user login failed, result: %d", -1);
        return 0;
    }
}

int TCMSDataModule::QueryUserVehicle()
{
    try {
        return DoQueryUserVehicle();
    } catch (...) {
        WriteLog("cms-api:: query user vehicle failed, result: %d", -1);
        return 0;
    }
}

int TCMSDataModule::QueryDeviceStatus()
{
    try {
        return DoQueryDeviceStatus();
    } catch (...) {
        WriteLog("cms-api:: query device status failed, result: %d", -1);
        return 0;
    }
}

int TCMSDataModule::DoLogin()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Cleared first: while logging in, and after a failed login, GetSession returns an empty
        // session and BuildRtspUrl posts a new login.
        m_strSession.clear();
    }
    const std::string url = m_strWebUrl + "/StandardApiAction_login.action?account=" + UrlEncode(m_strAccount) +
                            "&password=" + UrlEncode(m_strPassword);
    int32_t status = 0;
    CBuffer body;
    // On failure the session stays empty and nothing further is posted.
    if (!Fetch(url, status, body)) {
        WriteLog("cms-api:: user login failed, http status code: %d", status);
        return 0;
    }
    ST_CMS_LOGIN_RES res;
    if (ParseCmsLoginResponse(reinterpret_cast<const char *>(body.Data()), static_cast<int>(body.Size()), res)) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_strSession = res.jsession;
        }
        WriteLog("cms-api:: user login success, jsession: %s", res.jsession.c_str());
        // Only a successful login goes on to the vehicle query.
        StartSync();
    } else {
        WriteLog("cms-api:: user login failed, result: %d", res.result);
    }
    return 0;
}

int TCMSDataModule::DoQueryUserVehicle()
{
    // Guards against a query posted twice before the first one finished.
    if (m_bVehiclesFetched.load())
        return 0;
    const std::string url =
        m_strWebUrl + "/StandardApiAction_queryUserVehicle.action?jsession=" + UrlEncode(GetSession()) + "&language=zh";
    int32_t status = 0;
    CBuffer body;
    if (!Fetch(url, status, body)) {
        WriteLog("cms-api:: query user vehicle failed, http status code: %d", status);
        return 0;
    }
    ST_CMS_VEHICLE_RES res;
    if (!ParseCmsVehicleResponse(reinterpret_cast<const char *>(body.Data()), static_cast<int>(body.Size()), res)) {
        WriteLog("cms-api:: query user vehicle failed, result: %d", res.result);
        return 0;
    }
    WriteLog("cms-api:: query user vehicle success");
    // The database is written before the lists are kept: when it refuses, m_bVehiclesFetched stays
    // false and a later login's StartSync posts the query again.
    if (StoreVehicles(res.companies, res.vehicles) != 0) {
        WriteLog("cms-api:: user vehicle data not stored: the database refused it.");
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // StoreVehicles may have dropped refused vehicles from res.vehicles, so the kept list
        // matches the table.
        m_companies = std::move(res.companies);
        m_vehicles = std::move(res.vehicles);
    }
    // Set after the lists are moved under the lock, so a caller that sees the flag also finds the
    // lists.
    m_bVehiclesFetched.store(true);
    Notify(WM_CMS_VEHICLES_READY);
    PollDeviceStatus();
    return 0;
}

int TCMSDataModule::DoQueryDeviceStatus()
{
    const std::string url =
        m_strWebUrl + "/StandardApiAction_getDeviceOlStatus.action?jsession=" + UrlEncode(GetSession());
    int32_t status = 0;
    CBuffer body;
    if (!Fetch(url, status, body)) {
        WriteLog("cms-api:: query device status failed, http status code: %d", status);
        return 0;
    }
    ST_CMS_DEVSTATUS_RES res;
    if (!ParseCmsDeviceStatusResponse(reinterpret_cast<const char *>(body.Data()), static_cast<int>(body.Size()),
                                      res)) {
        WriteLog("cms-api:: query device status failed, result: %d", res.result);
        return 0;
    }
    WriteLog("cms-api:: query device status success");
    // Unlike the vehicles, the states are kept and announced even when the database refused them.
    if (StoreDeviceStates(res.states) != 0)
        WriteLog("cms-api:: device status not stored: the database refused it.");
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_states = std::move(res.states);
    }
    m_bStatesReceived.store(true);
    Notify(WM_CMS_STATUS_READY);
    return 0;
}

int TCMSDataModule::StoreVehicles(const std::vector<ST_CMS_COMPANY_INFO> &companies,
                                  std::vector<ST_CMS_VEHICLE_INFO> &vehicles)
{
    // The companies' and vehicles' tables are replaced as a whole; a parent company
    // gets its child flag once. A row the database refuses is left out, and a vehicle
    // left out is no vehicle of this run.
    std::size_t refusedCompanies = 0;
    std::vector<bool> refusedVehicles;
    const int rc = m_store.WriteRows("StoreVehicles", [&](soci::session &s, bool rowByRow) {
        // Reset on each run of the callback, so a run repeated row by row counts afresh.
        refusedCompanies = 0;
        refusedVehicles.assign(vehicles.size(), false);
        // Row by row each statement goes through TryRow and its outcome is returned; in batches it
        // runs directly and a failure leaves the callback by exception.
        const auto stored = [rowByRow](const std::function<void()> &statement) {
            if (rowByRow)
                return CPlatformStore::TryRow(statement);
            statement();
            return true;
        };
        s << "DELETE FROM cms_company";
        s << "DELETE FROM cms_vehicle";
        // With one row per statement a refused chunk is exactly one row, which lets
        // refusedVehicles[first] mark the right vehicle.
        const std::size_t step = rowByRow ? 1 : CPlatformStore::kRowsPerStatement;
        std::vector<long long> id, pid, cc;
        std::vector<std::string> name, did, chs;
        ForEachChunk(companies.size(), step, [&](std::size_t first, std::size_t n) {
            // The bind vectors are reused across chunks and resized to each chunk, so the last,
            // shorter chunk binds only its own rows.
            id.resize(n);
            pid.resize(n);
            name.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                const ST_CMS_COMPANY_INFO &c = companies[first + i];
                id[i] = c.id;
                pid[i] = c.pid;
                name[i] = c.name;
            }
            if (!stored([&] {
                    s << "INSERT INTO cms_company(id, pid, name, child) VALUES(:id, :pid, :name, 0)", soci::use(id),
                        soci::use(pid), soci::use(name);
                }))
                ++refusedCompanies;
        });
        // The set drops duplicates and roots (pid 0 or below). Example: pids 0, 7, 7, 9 give one
        // UPDATE binding the ids 7 and 9.
        std::set<int> parents;
        for (const ST_CMS_COMPANY_INFO &c : companies)
            if (c.pid > 0)
                parents.insert(c.pid);
        std::vector<long long> parentIds(parents.begin(), parents.end());
        // These updates always go in full chunks and are never wrapped in TryRow; a parent id
        // missing from the table matches no row.
        ForEachChunk(parentIds.size(), CPlatformStore::kRowsPerStatement, [&](std::size_t first, std::size_t n) {
            std::vector<long long> chunk(parentIds.begin() + std::ptrdiff_t(first),
                                         parentIds.begin() + std::ptrdiff_t(first + n));
            s << "UPDATE cms_company SET child=1 WHERE id=:id", soci::use(chunk);
        });
        std::vector<std::string> num;
        ForEachChunk(vehicles.size(), step, [&](std::size_t first, std::size_t n) {
            id.resize(n);
            num.resize(n);
            pid.resize(n);
            did.resize(n);
            cc.resize(n);
            chs.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                const ST_CMS_VEHICLE_INFO &v = vehicles[first + i];
                // Only the first device of a vehicle is kept.
                const ST_CMS_DEVICE_INFO none;
                // A vehicle without devices stores the fields of a default ST_CMS_DEVICE_INFO.
                const ST_CMS_DEVICE_INFO &d = v.devices.empty() ? none : v.devices.front();
                id[i] = v.id;
                num[i] = v.name;
                pid[i] = v.pid;
                did[i] = d.id;
                cc[i] = d.cc;
                chs[i] = d.cn;
            }
            if (!stored([&] {
                    s << "INSERT INTO cms_vehicle(id, num, cid, did, cc, chs) VALUES(:id, :num, :cid, :did, :cc, "
                         ":chs)",
                        soci::use(id), soci::use(num), soci::use(pid), soci::use(did), soci::use(cc), soci::use(chs);
                }))
                refusedVehicles[first] = true;
        });
    });
    if (rc != 0)
        return rc;
    // Refused vehicles are taken out of the list only after the whole write succeeded; on failure
    // the list is left as it came.
    const std::size_t dropped = CPlatformStore::DropRefused(vehicles, refusedVehicles);
    if (refusedCompanies != 0 || dropped != 0)
        WriteLog("cms-api:: %zu companies and %zu vehicles not stored: the database refused them.", refusedCompanies,
                 dropped);
    return 0;
}

int TCMSDataModule::StoreDeviceStates(const std::vector<ST_CMS_DEVICE_STATUS> &states)
{
    // An empty list returns 0 without opening a write.
    if (states.empty())
        return 0;
    return m_store.Write("StoreDeviceStates", [&](soci::session &s) {
        const std::size_t step = CPlatformStore::kRowsPerStatement;
        std::vector<long long> online;
        std::vector<std::string> did;
        ForEachChunk(states.size(), step, [&](std::size_t first, std::size_t n) {
            online.resize(n);
            did.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                online[i] = states[first + i].online;
                did[i] = states[first + i].did;
            }
            // Rows are matched by device id; a state whose device has no vehicle row updates
            // nothing.
            s << "UPDATE cms_vehicle SET status=:status WHERE did=:did", soci::use(online), soci::use(did);
        });
    });
}

bool TCMSDataModule::ApplyToUser(TZoxDataModule &dm, std::size_t vehicle)
{
    // Each key is a vehicle's name, used as the user's number, and its first device's id.
    const auto &[number, did] = m_vehicleKeys[vehicle];
    ST_ZOX_SYSTEM_USER row;
    const int rc = dm.GetUserRow(number, row);
    // A failure of -1 returns false; any other failure skips this vehicle and returns true.
    if (rc != 0)
        return rc != -1;
    bool changed = false;
    if (row.userType != kUserTypeVehicle) {
        row.userType = kUserTypeVehicle;
        changed = true;
    }
    if (m_bStatesReceived.load()) {
        // The vehicle's state as the cache's vehicle row holds it: 0 until a state of
        // its device arrived.
        auto st = m_statusByDevice.find(did);
        // Clamped to the byte the row holds: 300 becomes 255 and -1 becomes 0. A device with no
        // state yet gives 0.
        const int status = st == m_statusByDevice.end() ? 0 : std::clamp(st->second, 0, 255);
        if (row.regState != status) {
            row.regState = static_cast<uint8_t>(status);
            changed = true;
        }
    }
    // The row is queued only when its type or state changed.
    if (changed)
        dm.QueueUserRow(row);
    return true;
}

void TCMSDataModule::StartApply()
{
    TZoxDataModule *dm = m_env.cache ? m_env.cache() : nullptr;
    if (!dm)
        return;
    const unsigned generation = dm->UserTableGeneration();
    // Recorded so that SyncToDatabase and ApplyDeviceStatus can tell an apply already running for
    // this generation.
    m_nApplyingGeneration = generation;
    m_apply.Start(
        m_vehicleKeys.size(),
        [this, dm](std::size_t i) { return m_env.cache && m_env.cache() == dm && ApplyToUser(*dm, i); },
        [this, dm, generation](bool completed) {
            // m_nAppliedGeneration is set even when the apply did not complete, so the same
            // generation is not tried again.
            if (!completed)
                WriteLog("cms-api:: vehicle users not set: the cache's users could not be read.");
            // Logged only while m_nAppliedGeneration still holds ~0u, before the assignment below
            // replaces it.
            if (m_nAppliedGeneration == ~0u)
                WriteLog("cms-api:: user vehicle and device data sync completed.");
            m_nAppliedGeneration = generation;
            // Readiness is awaited only when a SyncToDatabase asked for it and the cache is still
            // the one the apply worked on.
            if (m_bReadyAsked && m_env.cache && m_env.cache() == dm)
                AskReadyWhenWritten(*dm);
        });
}

void TCMSDataModule::AskReadyWhenWritten(TZoxDataModule &dm)
{
    // At most one callback is registered at a time; the callback clears the flag so a later call
    // can register again.
    if (m_bReadyRegistered)
        return;
    m_bReadyRegistered = true;
    dm.WhenKeptStatesWritten([this, alive = std::weak_ptr<int>(m_alive)] {
        // The weak copy of m_alive expires with the module, so a callback coming after destruction
        // does nothing.
        if (alive.expired())
            return;
        m_bReadyRegistered = false;
        m_bReadyAsked = false;
        Notify(WM_CMS_VEHICLES_READY);
    });
}

int TCMSDataModule::SyncToDatabase()
{
    TZoxDataModule *dm = m_env.cache ? m_env.cache() : nullptr;
    // Returns 0, nothing awaited, until the vehicles are fetched and a cache exists; 1 means
    // WM_CMS_VEHICLES_READY will be notified.
    if (!dm || !m_bVehiclesFetched.load())
        return 0;
    // The keys are built once from the kept vehicles, in their order, which ApplyToUser indexes.
    if (!m_bSynchronised) {
        m_bSynchronised = true;
        std::lock_guard<std::mutex> lock(m_lock);
        m_vehicleKeys.clear();
        m_vehicleKeys.reserve(m_vehicles.size());
        for (const ST_CMS_VEHICLE_INFO &v : m_vehicles)
            m_vehicleKeys.emplace_back(v.name, v.devices.empty() ? std::string() : v.devices.front().id);
    }
    // Once per user table (a later login rebuilt it): the vehicle users take their type,
    // and the device states that arrived meanwhile their state.
    const unsigned generation = dm->UserTableGeneration();
    // Starts an apply unless this generation was applied or is being applied; states are taken
    // first so the users get them in the same pass.
    if (m_nAppliedGeneration != generation && !(m_apply.IsRunning() && m_nApplyingGeneration == generation)) {
        if (m_bStatesReceived.load())
            TakeDeviceStates();
        StartApply();
    }
    if (m_apply.IsRunning()) {
        // The apply's completion callback sees this flag and registers for readiness then.
        m_bReadyAsked = true; // posted once the users are set and written
        return 1;
    }
    // When the cache reports 0 from KeptUserStates nothing is waited for.
    if (dm->KeptUserStates() == 0)
        return 0;
    m_bReadyAsked = true;
    AskReadyWhenWritten(*dm);
    return 1;
}

void TCMSDataModule::TakeDeviceStates()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // States merge into the map: a device missing from the latest list keeps its older value, and
    // a device listed twice keeps the last entry.
    for (const ST_CMS_DEVICE_STATUS &s : m_states)
        m_statusByDevice[s.did] = s.online;
}

int TCMSDataModule::ApplyDeviceStatus()
{
    TZoxDataModule *dm = m_env.cache ? m_env.cache() : nullptr;
    if (!dm)
        return 0;
    TakeDeviceStates();
    // The vehicles' states reach their users (the companies and vehicles themselves
    // were written by the worker). While a login rebuilds the user table its vehicle
    // step does it, once the table is complete.
    const unsigned generation = dm->UserTableGeneration();
    // Before the first sync, or while another generation is pending, the apply started by
    // SyncToDatabase takes these states instead.
    if (m_bSynchronised &&
        (m_nAppliedGeneration == generation || (m_apply.IsRunning() && m_nApplyingGeneration == generation)))
        StartApply();
    return 0;
}

int TCMSDataModule::BuildRtspUrl(const std::string &number, std::string &url)
{
    const std::string session = GetSession();
    if (session.empty()) {
        WriteLog("cms-api:: generate %s rtsp url failed, no jsession", number.c_str());
        // A missing session posts a new login; the caller gets -1 for this request.
        Post(WM_CMS_LOGIN);
        return -1;
    }
    TZoxDataModule *dm = m_env.cache ? m_env.cache() : nullptr;
    std::string did;
    // -2 when there is no cache or it holds no device id for the number.
    if (!dm || dm->GetVehicleDid(number, did) != 0 || did.empty()) {
        WriteLog("cms-api:: generate %s rtsp url failed, no did", number.c_str());
        return -2;
    }
    // Example: session "abc" and device "D1" give "abc,3,D1,0,1,0,0", whose Base64 text becomes
    // the URL's path after the media IP and port.
    const std::string text = session + ",3," + did + ",0,1,0,0";
    const QByteArray encoded = QByteArray(text.data(), static_cast<qsizetype>(text.size())).toBase64();
    if (encoded.isEmpty()) {
        WriteLog("cms-api:: generate %s rtsp url failed, base64 encode error", number.c_str());
        return -3;
    }
    url = "rtsp://" + m_strMediaIp + ":" + m_strMediaPort + "/" + encoded.toStdString();
    WriteLog("cms-api:: %s rtsp url %s", number.c_str(), url.c_str());
    return 0;
}
