// The data module's cameras, chat counts, CMS and UAP platform data, and the reads of the
// user list's shown rows.
#include "core/ZoxDataModule.h"

#include "core/ZoxDataModuleStatements.h"

// ---------------------------------------------------------------------------------
// Cameras and chat counts

int TZoxDataModule::GetRtspCameras(std::vector<ST_ZOX_RTSP_CAMERA> &cameras)
{
    // The CameraRow buffer's columns are bound once by the first lambda, and the second turns each
    // fetched row into a camera, so the list comes back in cid order.
    return ReadList(
        c_pAdoQuery, "GetRtspCameras",
        std::string("SELECT ") + CameraRow::Columns() + " FROM zox_rtsp_camera ORDER BY cid", cameras, CameraRow(),
        [](CameraRow &row, soci::statement &st) { row.Into(st); }, [](CameraRow &row) { return row.Take(); });
}

int TZoxDataModule::GetRtspCamera(const std::string &cid, ST_ZOX_RTSP_CAMERA &camera)
{
    long long key = 0;
    // The text id is turned into the integer key before any query runs; an id that does not parse
    // logs and returns -1, leaving `camera` as it was.
    if (!ParseCameraId(cid, key)) {
        WriteLog("zoxdb: GetRtspCamera: invalid camera id.");
        return -1;
    }
    using Buffer = std::pair<CameraRow, long long>;
    // The key travels in the same buffer as the row, so the value bound to the placeholder lives
    // as long as the statement that reads it.
    return ReadFirstRow(
        c_pAdoQuery, "GetRtspCamera",
        std::string("SELECT ") + CameraRow::Columns() + " FROM zox_rtsp_camera WHERE cid=?", camera,
        Buffer {CameraRow(), key},
        [](Buffer &b, soci::statement &st) {
            // The row's columns are bound as outputs first, then the key as the single input for
            // cid=?.
            b.first.Into(st);
            st.exchange(soci::use(b.second));
        },
        [](Buffer &b) { return b.first.Take(); });
}

namespace {

// Runs the camera's insert or update: the row's values bound in the order both
// statements name their columns (cname, ip, port, transport, auth, username, password,
// main_url, enabled, dispatcher), then `last` (the insert's status, the update's cid).
void RunCameraRowStatement(soci::session &s, const std::string &sql, const ST_ZOX_RTSP_CAMERA &camera, long long last)
{
    // The integer fields are widened into long long locals so every integer is bound as one type.
    // The locals outlive the statement, which runs at the end of the full expression that builds
    // it.
    long long port = camera.port, transport = camera.transport, auth = camera.auth, enabled = camera.enabled,
              dispatcher = camera.dispatcher;
    // Each use() is matched to the statement's placeholders in order, so this sequence must follow
    // the column lists written in InsertRtspCamera and UpdateRtspCamera.
    s << Named(sql), soci::use(camera.cname), soci::use(camera.ip), soci::use(port), soci::use(transport),
        soci::use(auth), soci::use(camera.username), soci::use(camera.password), soci::use(camera.main_url),
        soci::use(enabled), soci::use(dispatcher), soci::use(last);
}

} // namespace

int TZoxDataModule::InsertRtspCamera(const ST_ZOX_RTSP_CAMERA &camera)
{
    // The camera is captured by value, so the lambda holds its own copy of the row. The insert
    // names no cid column, and `last` carries the status.
    return RunOnQuery(c_pAdoQuery, "InsertRtspCamera", [camera](soci::session &s) {
        RunCameraRowStatement(s,
                              "INSERT INTO zox_rtsp_camera(cname, ip, port, transport, auth, username, password, "
                              "main_url, enabled, dispatcher, status) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                              camera, camera.status);
        return 0;
    });
}

int TZoxDataModule::UpdateRtspCamera(const ST_ZOX_RTSP_CAMERA &camera)
{
    return RunOnQuery(c_pAdoQuery, "UpdateRtspCamera", [camera](soci::session &s) {
        // The update leaves status alone and passes cid as `last`, the WHERE key.
        // UpdateCameraStatus and ResetCameraStatus are what change status.
        RunCameraRowStatement(s,
                              "UPDATE zox_rtsp_camera SET cname=?, ip=?, port=?, transport=?, auth=?, username=?, "
                              "password=?, main_url=?, enabled=?, dispatcher=? WHERE cid=?",
                              camera, camera.cid);
        return 0;
    });
}

int TZoxDataModule::DeleteRtspCamera(const std::string &cid)
{
    long long key = 0;
    // Same parse as GetRtspCamera: a bad id logs and returns -1 without touching the table.
    if (!ParseCameraId(cid, key)) {
        WriteLog("zoxdb: DeleteRtspCamera: invalid camera id.");
        return -1;
    }
    return RunOnQuery(c_pAdoQuery, "DeleteRtspCamera", [key](soci::session &s) {
        s << Named("DELETE FROM zox_rtsp_camera WHERE cid=?"), soci::use(key);
        return 0;
    });
}

int TZoxDataModule::UpdateCameraStatus(const std::string &cid, int status)
{
    // The status is widened to long long before the id check, so both bound values share one
    // integer type.
    long long key = 0, value = status;
    if (!ParseCameraId(cid, key)) {
        WriteLog("zoxdb: UpdateCameraStatus: invalid camera id.");
        return -1;
    }
    return RunOnQuery(c_pAdoQuery, "UpdateCameraStatus", [key, value](soci::session &s) {
        s << Named("UPDATE zox_rtsp_camera SET status=? WHERE cid=?"), soci::use(value), soci::use(key);
        return 0;
    });
}

int TZoxDataModule::ResetCameraStatus()
{
    // Puts every camera row back to status 0 in a single statement, whatever each camera held
    // before.
    return Execute(c_pAdoQuery, "ResetCameraStatus", "UPDATE zox_rtsp_camera SET status=0");
}

bool TZoxDataModule::CountWxNewMessages()
{
    // True only when the count read is above zero; any result of 0 or below from ReadCount gives
    // false.
    return ReadCount(c_pAdoQuery, "CountWxNewMessages", "SELECT COUNT(*) AS num FROM wx_newmsg") > 0;
}

bool TZoxDataModule::CountWxUnreadMessages()
{
    return ReadCount(c_pAdoQuery, "CountWxUnreadMessages", "SELECT COUNT(*) AS num FROM wx_message WHERE isread=0") > 0;
}

// ---------------------------------------------------------------------------------
// CMS and UAP platform data

int TZoxDataModule::ClearCmsCompanies()
{
    return Execute(c_pAdoQuery, "ClearCmsCompanies", "DELETE FROM cms_company");
}

int TZoxDataModule::InsertCmsCompany(int id, int pid, const std::string &name)
{
    // A new company always starts with child=0. UpdateCmsCompanyChild sets the real count later,
    // and CollectCompanySubtree only descends into companies whose child is above 0.
    return RunOnQuery(c_pAdoQuery, "InsertCmsCompany", [id, pid, name](soci::session &s) {
        long long vid = id, vpid = pid;
        s << Named("INSERT INTO cms_company(id, pid, name, child) VALUES(?, ?, ?, 0)"), soci::use(vid), soci::use(vpid),
            soci::use(name);
        return 0;
    });
}

int TZoxDataModule::UpdateCmsCompanyChild(int id, int child)
{
    return RunOnQuery(c_pAdoQuery, "UpdateCmsCompanyChild", [id, child](soci::session &s) {
        long long vid = id, vchild = child;
        s << Named("UPDATE cms_company SET child=? WHERE id=?"), soci::use(vchild), soci::use(vid);
        return 0;
    });
}

int TZoxDataModule::GetCmsCompanies(int pid, std::vector<ST_ZOX_CMS_COMPANY> &companies)
{
    using Buffer = std::tuple<long long, long long, long long, long long, std::string, std::array<indicator, 4>>;
    // The tuple's fourth slot is preloaded with `pid` and bound as the WHERE value. The other
    // slots receive each fetched row.
    return ReadList(
        c_pAdoQuery, "GetCmsCompanies", "SELECT id, pid, name, child FROM cms_company WHERE pid=?", companies,
        Buffer {0, 0, 0, pid, std::string(), {}},
        [](Buffer &b, soci::statement &st) {
            auto &[id, parent, child, key, name, ind] = b;
            // The outputs are bound in the SELECT's column order (id, pid, name, child), not in
            // the tuple's order. The indicator slots follow that same column order.
            st.exchange(soci::into(id, ind[0]));
            st.exchange(soci::into(parent, ind[1]));
            st.exchange(soci::into(name, ind[2]));
            st.exchange(soci::into(child, ind[3]));
            st.exchange(soci::use(key));
        },
        [](Buffer &b) {
            auto &[id, parent, child, key, name, ind] = b;
            ST_ZOX_CMS_COMPANY c;
            // Each integer goes through Fit with int's bounds and its column's indicator before
            // the narrowing cast, and the name goes through Text with its indicator.
            c.id = static_cast<int>(Fit(id, ind[0], INT_MIN, INT_MAX, "id"));
            c.pid = static_cast<int>(Fit(parent, ind[1], INT_MIN, INT_MAX, "pid"));
            c.name = Text(name, ind[2]);
            c.child = static_cast<int>(Fit(child, ind[3], INT_MIN, INT_MAX, "child"));
            return c;
        });
}

int TZoxDataModule::CollectCompanySubtree(int id, std::set<int> &ids)
{
    // Walked without recursion, each company at most once: a loop in the parent
    // links ends, and a deep tree needs no deep stack.
    std::set<int> walked;
    // The start company itself is never added to `ids`; only the companies found below it are.
    // Example: 5 has children 7 (child=2) and 8 (child=0). Then 7 and 8 go into `ids`, only 7 is
    // queued, and 7's children are read next.
    std::vector<int> pending{id};
    while (!pending.empty()) {
        int company = pending.back();
        pending.pop_back();
        // A company already in `walked` is skipped, so a cycle or a company reached twice is read
        // only once.
        if (!walked.insert(company).second)
            continue;
        std::vector<ST_ZOX_CMS_COMPANY> children;
        // A failed read is passed over silently. That company's children are missing from `ids`,
        // and the method still returns 0.
        if (GetCmsCompanies(company, children) == 0) {
            // Children are pushed in reverse so that pop_back takes them in the order they were
            // read, which gives a depth-first walk in read order.
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                ids.insert(it->id);
                if (it->child > 0)
                    pending.push_back(it->id);
            }
        }
    }
    // Company 1 is always added to the result, whatever `id` was and whatever the walk found.
    ids.insert(1);
    return 0;
}

int TZoxDataModule::ClearCmsVehicles()
{
    return Execute(c_pAdoQuery, "ClearCmsVehicles", "DELETE FROM cms_vehicle");
}

int TZoxDataModule::InsertCmsVehicle(int id, const std::string &num, int cid, const std::string &did, int cc,
                                     const std::string &chs)
{
    // All arguments are captured by value into the job. The three integers are widened to long
    // long inside it, just before binding.
    return RunOnQuery(c_pAdoQuery, "InsertCmsVehicle", [id, num, cid, did, cc, chs](soci::session &s) {
        long long vid = id, vcid = cid, vcc = cc;
        s << Named("INSERT INTO cms_vehicle(id, num, cid, did, cc, chs) VALUES(?, ?, ?, ?, ?, ?)"), soci::use(vid),
            soci::use(num), soci::use(vcid), soci::use(did), soci::use(vcc), soci::use(chs);
        return 0;
    });
}

int TZoxDataModule::UpdateCmsVehicleStatus(const std::string &did, int status)
{
    return RunOnQuery(c_pAdoQuery, "UpdateCmsVehicleStatus", [did, status](soci::session &s) {
        long long value = status;
        // The vehicle is matched by did, so every row with that did gets the status.
        s << Named("UPDATE cms_vehicle SET status=? WHERE did=?"), soci::use(value), soci::use(did);
        return 0;
    });
}

int TZoxDataModule::SyncUserStateFromVehicles()
{
    // A multi-table UPDATE copies each vehicle's status onto the user whose userNumber equals the
    // vehicle's num. Users without a vehicle keep their regState.
    const int rc = Execute(c_pAdoQuery, "SyncUserStateFromVehicles",
                           "UPDATE zox_system_user u, cms_vehicle v SET u.regState=v.status WHERE u.userNumber=v.num");
    // Only a successful update marks the in-memory user rows stale; ShownMembersFromMemory then
    // returns -2, and OpenShownMembers falls back to the database.
    if (rc == 0)
        m_rowsKnown = false; // read again when next needed
    return rc;
}

int TZoxDataModule::SetVehicleUserType(int userType)
{
    // Sets the same userType on every user that has a matching vehicle. Other users keep theirs.
    const int rc = RunOnQuery(c_pAdoQuery, "SetVehicleUserType", [userType](soci::session &s) {
        long long value = userType;
        s << Named("UPDATE zox_system_user u, cms_vehicle v SET u.userType=? WHERE u.userNumber=v.num"), soci::use(value);
        return 0;
    });
    if (rc == 0)
        m_rowsKnown = false; // read again when next needed
    return rc;
}

int TZoxDataModule::GetCompanyUsers(int companyId, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    std::set<int> subtree;
    // The subtree's read result is ignored, since CollectCompanySubtree always returns 0 and a
    // failed read only leaves companies out.
    CollectCompanySubtree(companyId, subtree);
    std::vector<long long> ids;
    ids.reserve(subtree.size() + 1);
    // The requested company goes first, because CollectCompanySubtree leaves the start out. A
    // duplicate id inside the IN list only repeats a value and changes no rows.
    ids.push_back(companyId);
    ids.insert(ids.end(), subtree.begin(), subtree.end());
    // The id count is capped at kMaxInList before the SQL is built. Past the cap, `users` is
    // emptied and -1 is returned.
    if (ids.size() > kMaxInList) {
        users.clear();
        WriteLog("zoxdb: GetCompanyUsers: %zu companies are too many.", ids.size());
        return -1;
    }
    std::string sql = "SELECT " + UserColumns("u.") +
                      " FROM zox_system_user u JOIN cms_vehicle v ON v.num=u.userNumber WHERE v.cid IN (?";
    // One placeholder per id. Example: companyId 5 with subtree {1, 7, 8} gives four ids and "IN
    // (?,?,?,?)", bound in that order.
    for (std::size_t i = 1; i < ids.size(); ++i)
        sql += ",?";
    sql += ") AND u.priority <> 4 ORDER BY u.userNumber";
    return ReadUsers(c_pAdoQuery, "GetCompanyUsers", sql, true, users, std::move(ids));
}

int TZoxDataModule::GetVehicleDid(const std::string &num, std::string &did)
{
    return ReadText(c_pAdoQuery, "GetVehicleDid", "SELECT did FROM cms_vehicle WHERE num=?", num, did);
}

int TZoxDataModule::ClearUapVoipUsers()
{
    return Execute(c_pAdoQuery, "ClearUapVoipUsers", "DELETE FROM uap_voip_user");
}

int TZoxDataModule::InsertUapVoipUser(const ST_ZOX_UAP_VOIPUSER &user)
{
    return RunOnQuery(c_pAdoQuery, "InsertUapVoipUser", [user](soci::session &s) {
        // INSERT ... SELECT ... FROM DUAL WHERE NOT EXISTS adds the row only when its voip_num is
        // absent; an existing row is left unchanged, not updated. VoipNum is bound twice, once as
        // the value and once for the check.
        s << Named("INSERT INTO uap_voip_user(voip_num, org_name, org_path, user_name, police_num, mobile, user_type, avatar)"
             " SELECT ?, ?, ?, ?, ?, ?, ?, ? FROM DUAL"
             " WHERE NOT EXISTS (SELECT voip_num FROM uap_voip_user WHERE voip_num=?)"),
            soci::use(user.VoipNum), soci::use(user.OrgName), soci::use(user.OrgFullName), soci::use(user.RealName),
            soci::use(user.PoliceNum), soci::use(user.Mobile), soci::use(user.UserTypeName), soci::use(user.Avatar),
            soci::use(user.VoipNum);
        return 0;
    });
}

namespace {
// A UAP row's columns from org_name to avatar, in this order, from `col` on.
ST_ZOX_UAP_VOIPUSER UapVoipColumns(const std::string *col, const indicator *ind)
{
    // `col` and `ind` must each point at seven entries in the listed column order. VoipNum is left
    // unset for the caller to fill.
    ST_ZOX_UAP_VOIPUSER u;
    u.OrgName = Text(col[0], ind[0]);
    u.OrgFullName = Text(col[1], ind[1]);
    u.RealName = Text(col[2], ind[2]);
    u.PoliceNum = Text(col[3], ind[3]);
    u.Mobile = Text(col[4], ind[4]);
    u.UserTypeName = Text(col[5], ind[5]);
    u.Avatar = Text(col[6], ind[6]);
    return u;
}
} // namespace

int TZoxDataModule::GetUapVoipUser(const std::string &number, ST_ZOX_UAP_VOIPUSER &user)
{
    // The row is read into `found` and moved into `user` only on success, so a failed or empty
    // read leaves `user` untouched.
    ST_ZOX_UAP_VOIPUSER found;
    using Buffer = std::tuple<std::array<std::string, 7>, std::array<indicator, 7>, std::string>;
    int rc = ReadFirstRow(
        c_pAdoQuery, "GetUapVoipUser",
        "SELECT org_name, org_path, user_name, police_num, mobile, user_type, avatar FROM uap_voip_user "
        "WHERE voip_num=?",
        found, Buffer {{}, {}, number},
        [](Buffer &b, soci::statement &st) {
            auto &[col, ind, key] = b;
            for (int i = 0; i < 7; ++i)
                st.exchange(soci::into(col[i], ind[i]));
            st.exchange(soci::use(key));
        },
        [](Buffer &b) { return UapVoipColumns(std::get<0>(b).data(), std::get<1>(b).data()); });
    if (rc == 0) {
        // voip_num is not selected, so the number comes from the argument that matched it.
        found.VoipNum = number;
        user = std::move(found);
    }
    return rc;
}

int TZoxDataModule::SyncDisplayNamesFromUap()
{
    // Rows with an empty user_name are skipped, so an empty UAP name never overwrites a
    // displayName.
    const int rc = Execute(c_pAdoQuery, "SyncDisplayNamesFromUap",
                           "UPDATE zox_system_user u, uap_voip_user v SET u.displayName=v.user_name  WHERE "
                           "u.userNumber=v.voip_num AND v.user_name<>''");
    if (rc == 0)
        m_rowsKnown = false; // read again when next needed
    return rc;
}

// ---------------------------------------------------------------------------------
// Reads of the user list's shown rows

namespace {
// "?,?,...,?" for n values.
std::string Placeholders(std::size_t n)
{
    // Example: n=3 gives "?,?,?", and n=0 gives an empty string. Callers return before n=0 reaches
    // an IN list.
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i)
        out += i ? ",?" : "?";
    return out;
}
} // namespace

int TZoxDataModule::GetUserStates(const std::vector<std::string> &numbers, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    // `users` is cleared first, so every return leaves it either empty or holding only this read's
    // rows.
    users.clear();
    // No numbers means nothing to read. Returning 0 here also keeps "IN ()" out of the SQL.
    if (numbers.empty())
        return 0;
    if (numbers.size() > kMaxInList) {
        WriteLog("zoxdb: GetUserStates: %zu numbers are too many.", numbers.size());
        return -1;
    }
    using Buffer = std::tuple<std::string, long long, long long, long long, std::array<indicator, 4>,
                              std::vector<std::string>>;
    // The query has no ORDER BY, so rows come back in the server's order, and numbers with no user
    // row are simply absent.
    return ReadList(
        c_pAdoQuery, "GetUserStates",
        "SELECT userNumber, regState, callState, vpState FROM zox_system_user WHERE userNumber IN (" +
            Placeholders(numbers.size()) + ")",
        users, Buffer {std::string(), 0, 0, 0, {}, numbers},
        [](Buffer &b, soci::statement &st) {
            auto &[number, reg, call, vp, ind, keys] = b;
            st.exchange(soci::into(number, ind[0]));
            st.exchange(soci::into(reg, ind[1]));
            st.exchange(soci::into(call, ind[2]));
            st.exchange(soci::into(vp, ind[3]));
            // Each number is bound to one placeholder, in the order the placeholders were
            // generated.
            for (std::string &k : keys)
                st.exchange(soci::use(k));
        },
        [](Buffer &b) {
            auto &[number, reg, call, vp, ind, keys] = b;
            ST_ZOX_SYSTEM_USER u;
            u.userNumber = Text(number, ind[0]);
            // Each state is passed to Fit with the bounds of its target type (kU8 for uint8_t,
            // kU32 for uint32_t) before the cast.
            u.regState = static_cast<uint8_t>(Fit(reg, ind[1], 0, kU8, "regState"));
            u.callState = static_cast<uint32_t>(Fit(call, ind[2], 0, kU32, "callState"));
            u.vpState = static_cast<uint32_t>(Fit(vp, ind[3], 0, kU32, "vpState"));
            return u;
        });
}

int TZoxDataModule::GetUapVoipUsers(const std::vector<std::string> &numbers, std::vector<ST_ZOX_UAP_VOIPUSER> &users)
{
    users.clear();
    if (numbers.empty())
        return 0;
    if (numbers.size() > kMaxInList) {
        WriteLog("zoxdb: GetUapVoipUsers: %zu numbers are too many.", numbers.size());
        return -1;
    }
    using Buffer = std::tuple<std::array<std::string, 8>, std::array<indicator, 8>, std::vector<std::string>>;
    // Same guards and binding as GetUserStates, but with eight text columns, voip_num first.
    return ReadList(
        c_pAdoQuery, "GetUapVoipUsers",
        "SELECT voip_num, org_name, org_path, user_name, police_num, mobile, user_type, avatar FROM uap_voip_user "
        "WHERE voip_num IN (" +
            Placeholders(numbers.size()) + ")",
        users, Buffer {{}, {}, numbers},
        [](Buffer &b, soci::statement &st) {
            auto &[col, ind, keys] = b;
            for (int i = 0; i < 8; ++i)
                st.exchange(soci::into(col[i], ind[i]));
            for (std::string &k : keys)
                st.exchange(soci::use(k));
        },
        [](Buffer &b) {
            auto &[col, ind, keys] = b;
            // The seven columns after voip_num are decoded by UapVoipColumns, shifted past the
            // first slot. VoipNum is set from column 0.
            ST_ZOX_UAP_VOIPUSER u = UapVoipColumns(col.data() + 1, ind.data() + 1);
            u.VoipNum = Text(col[0], ind[0]);
            return u;
        });
}

namespace {
// Rows fetched at once by the block readers.
constexpr std::size_t kFetchBlock = 1024;

// The statement of a read of tile columns with its row buffers and bound values,
// prepared once per connection: the list's reads run at every click on a group and
// every scroll, and a statement prepared anew costs a second round trip to the server
// each time.
template <class Values>
struct PreparedShownRead : TZoxPreparedStatement {
    // `sql`, `block` and `counted` record what the statement was prepared with. ReadShownUsers
    // rebuilds a kept statement when any of them differs from a new request.
    std::string sql;
    std::size_t block;
    bool counted;
    // Bulk output vectors, one per column: a fetch fills up to their size and shrinks them to the
    // number of rows read.
    std::vector<std::string> number, name;
    std::vector<long long> reg, call, vp, type, countColumn;
    // One indicator vector per column, with ind[6] belonging to the count column, used only when
    // `counted` is set.
    std::vector<indicator> ind[7];
    // The input values bound at preparation. ReadShownUsers assigns fresh values here before each
    // execute, so a kept statement runs with new keys without being prepared again.
    Values values;
    soci::statement st;

    PreparedShownRead(soci::session &s, std::string text, std::size_t rows, bool withCount)
        : sql(std::move(text)), block(rows), counted(withCount), st(s)
    {
        // The vectors are sized before binding, because the size of a bulk into() vector sets how
        // many rows one fetch asks for.
        Resize();
        // The order alloc, prepare, exchange of outputs and inputs, then define_and_bind is the
        // sequence a soci statement needs before it can execute.
        st.alloc();
        st.prepare(Named(sql));
        st.exchange(soci::into(number, ind[0]));
        st.exchange(soci::into(name, ind[1]));
        st.exchange(soci::into(reg, ind[2]));
        st.exchange(soci::into(call, ind[3]));
        st.exchange(soci::into(vp, ind[4]));
        st.exchange(soci::into(type, ind[5]));
        // The seventh output is bound only for reads that select a count column.
        if (counted)
            st.exchange(soci::into(countColumn, ind[6]));
        BindValues(st, values);
        st.define_and_bind();
    }

    // A fetch gives the vectors as many rows as it read: a whole block before the next.
    void Resize()
    {
        // Text and integer vectors are listed in separate loops because the pointers in each brace
        // list must share one type.
        for (auto *v : {&number, &name})
            v->resize(block);
        for (auto *v : {&reg, &call, &vp, &type})
            v->resize(block);
        if (counted)
            countColumn.resize(block);
        for (auto &i : ind)
            i.resize(block);
    }
};

// Reads the tile columns of users (number, name, reg, call, vp, type, in this order
// in the statement) in blocks; `values` (copied into the job) are bound after them.
// total: when given, the statement's seventh column, the same on every row (the
// list's count), is stored there; a statement that gives no row leaves it 0. The
// statement is kept on the connection under `key` (one statement per key); key 0: not
// kept (a read of a whole list, whose blocks of rows the driver's buffers would hold).
template <class Values>
int ReadShownUsers(TZoxQuery &query, const char *operation, int key, std::string sql,
                   std::vector<ST_ZOX_SYSTEM_USER> &users, Values values, std::size_t block = kFetchBlock,
                   long long *total = nullptr)
{
    // `users` is emptied up front and filled only on success, so a failure leaves it empty.
    users.clear();
    // The pair is value-initialized, so the count starts at 0 and stays 0 when no row arrives.
    std::pair<std::vector<ST_ZOX_SYSTEM_USER>, long long> read;
    const bool counted = total != nullptr;
    const int rc = RunOnQueryInto(
        query, operation, &read,
        [key, sql = std::move(sql), values = std::move(values), block, counted](
            soci::session &s, TNetTcpServiceForm &connection,
            std::pair<std::vector<ST_ZOX_SYSTEM_USER>, long long> &out) mutable {
            auto &[rows, count] = out;
            std::unique_ptr<PreparedShownRead<Values>> once;
            // Key 0 never looks up or keeps a statement: it is prepared for this call only and
            // destroyed when the lambda returns.
            auto *p = key ? connection.Prepared<PreparedShownRead<Values>>(key) : nullptr;
            // A kept statement prepared with different SQL, block size or count flag is replaced.
            // Example: a page read with limit 50 and then with limit 100 changes the block, so the
            // statement is prepared again. Above 1024 both limits give the same block.
            if (!p || p->sql != sql || p->block != block || p->counted != counted) {
                once = std::make_unique<PreparedShownRead<Values>>(s, sql, block, counted);
                p = once.get();
                if (key)
                    connection.KeepPrepared(key, std::move(once));
            }
            p->values = values;
            // The previous fetch may have shrunk the vectors, so they are restored to a full block
            // before executing.
            p->Resize();
            // execute(true) runs the statement and fetches the first block, and returns false when
            // there is no row at all.
            bool got = p->st.execute(true);
            while (got) {
                // Every row carries the same count, so the first row of each non-empty block is
                // enough to read it.
                if (counted && !p->number.empty())
                    count = Fit(p->countColumn[0], p->ind[6][0], 0, INT_MAX, "count");
                for (std::size_t i = 0; i < p->number.size(); ++i) {
                    ST_ZOX_SYSTEM_USER u;
                    u.userNumber = Text(p->number[i], p->ind[0][i]);
                    u.displayName = Text(p->name[i], p->ind[1][i]);
                    u.regState = static_cast<uint8_t>(Fit(p->reg[i], p->ind[2][i], 0, kU8, "regState"));
                    u.callState = static_cast<uint32_t>(Fit(p->call[i], p->ind[3][i], 0, kU32, "callState"));
                    u.vpState = static_cast<uint32_t>(Fit(p->vp[i], p->ind[4][i], 0, kU32, "vpState"));
                    u.userType = static_cast<uint8_t>(Fit(p->type[i], p->ind[5][i], 0, kU8, "userType"));
                    rows.push_back(std::move(u));
                }
                // A short block is the last one, so the loop stops without another round trip.
                // Example: 2500 rows with block 1024 arrive as 1024, 1024 and 452. With exactly
                // 2048 rows, the third fetch returns false instead.
                if (p->number.size() < block)
                    break;
                p->Resize();
                got = p->st.fetch();
            }
            return 0;
        },
        EN_ZOX_JOB_KIND::Read);
    if (rc == 0) {
        // The rows, and the total when asked for, reach the caller only on success.
        users = std::move(read.first);
        if (total)
            *total = read.second;
    }
    return rc;
}
} // namespace

int TZoxDataModule::GetShownUsers(std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    // Key 0 means this read of the whole list is never kept on the connection. Rows with priority
    // 4 are hidden here, as in every shown-list read below.
    return ReadShownUsers(c_pAdoQuery, "GetShownUsers", 0,
                          "SELECT userNumber, displayName, regState, callState, vpState, userType FROM zox_system_user"
                          " WHERE priority <> 4 ORDER BY userNumber",
                          users, std::tuple<>());
}

int TZoxDataModule::GetShownMembers(uint32_t groupId, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    // The group id is widened to long long, the one integer type the bound values use.
    long long key = groupId;
    return ReadShownUsers(c_pAdoQuery, "GetShownMembers", 0,
                          "SELECT u.userNumber, u.displayName, u.regState, u.callState, u.vpState, u.userType"
                          " FROM zox_system_group_member g JOIN zox_system_user u USING(userNumber)"
                          " WHERE g.groupId=? AND u.priority <> 4 ORDER BY g.userNumber",
                          users, std::make_tuple(key));
}

namespace {

// One shared clause, so the counts, pages, opens and finds all see the same set of shown users.
const char *const kShownUsersFrom = " FROM zox_system_user WHERE priority <> 4";
// A group's rows are ordered by the member table's column (g.userNumber), not by the
// column the join's USING merges: ordered by the merged column the server copies all of
// the group's rows into a temporary table and sorts them for every page, where the
// member table's key gives them in order and a page stops at its limit.
const char *const kShownMembersFrom =
    " FROM zox_system_group_member g JOIN zox_system_user u USING(userNumber) WHERE g.groupId=? AND u.priority <> 4";

// The rows of a page: a block as large as the page, the whole page in one fetch when it
// is not larger than kFetchBlock.
std::size_t PageBlock(int limit) { return std::min<std::size_t>(static_cast<std::size_t>(limit), kFetchBlock); }

// The position of a listed user and its type: `sql` selects the user type of the row
// with the number and the count of the rows before it; `values` are bound in order. The
// outputs change only when the result is 0.
template <class... Values>
int ReadShownPosition(TZoxQuery &query, const char *operation, std::string sql, int &position, int &userType,
                      Values... values)
{
    using Buffer = std::tuple<long long, indicator, long long, indicator, std::tuple<Values...>>;
    std::pair<int, int> found;
    // The outputs are bound as userType first, then the count of earlier rows, then the caller's
    // values in placeholder order.
    const int rc = ReadFirstRow(
        query, operation, std::move(sql), found,
        Buffer {0, soci::i_ok, 0, soci::i_ok, std::tuple<Values...>(std::move(values)...)},
        [](Buffer &b, soci::statement &st) {
            auto &[type, typeInd, before, beforeInd, bound] = b;
            st.exchange(soci::into(type, typeInd));
            st.exchange(soci::into(before, beforeInd));
            BindValues(st, bound);
        },
        [](Buffer &b) {
            auto &[type, typeInd, before, beforeInd, bound] = b;
            // The type is checked before the position, so an out-of-range type is reported first.
            const int foundType = static_cast<int>(Fit(type, typeInd, 0, kU8, "userType"));
            // A null count is not read as position 0; it is thrown from the row conversion as
            // out_of_range.
            if (beforeInd == soci::i_null)
                throw std::out_of_range("position without a value");
            return std::make_pair(static_cast<int>(Fit(before, beforeInd, 0, INT_MAX, "position")), foundType);
        });
    // The outputs change only on success, as the comment above the function states.
    if (rc == 0) {
        position = found.first;
        userType = found.second;
    }
    return rc;
}

} // namespace

int TZoxDataModule::CountShownUsers()
{
    // Counts the same rows the page and open reads return.
    return ReadCount(c_pAdoQuery, "CountShownUsers", std::string("SELECT COUNT(*) AS num") + kShownUsersFrom);
}

int TZoxDataModule::CountShownMembers(uint32_t groupId)
{
    long long key = groupId;
    // The group id is the single value, bound to the clause's g.groupId=?.
    return ReadCount(c_pAdoQuery, "CountShownMembers", std::string("SELECT COUNT(*) AS num") + kShownMembersFrom, key);
}

int TZoxDataModule::GetShownUsersPage(int offset, int limit, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    // A negative offset or a limit of 0 or less gives an empty list and 0 without a query.
    if (offset < 0 || limit <= 0) {
        users.clear();
        return 0;
    }
    long long count = limit, skip = offset;
    // The values (count, skip) are bound to LIMIT and then OFFSET. Example: offset 200 and limit
    // 50 give the 201st to 250th shown users in number order, fetched as one block of 50.
    return ReadShownUsers(
        c_pAdoQuery, "GetShownUsersPage", kPreparedShownUsersPage,
        std::string("SELECT userNumber, displayName, regState, callState, vpState, userType") + kShownUsersFrom +
            " ORDER BY userNumber LIMIT ? OFFSET ?",
        users, std::make_tuple(count, skip), PageBlock(limit));
}

int TZoxDataModule::GetShownMembersPage(uint32_t groupId, int offset, int limit,
                                        std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    if (offset < 0 || limit <= 0) {
        users.clear();
        return 0;
    }
    long long key = groupId, count = limit, skip = offset;
    // The bind order is the group id for WHERE, then LIMIT, then OFFSET, matching the
    // placeholders.
    return ReadShownUsers(
        c_pAdoQuery, "GetShownMembersPage", kPreparedShownMembersPage,
        std::string("SELECT u.userNumber, u.displayName, u.regState, u.callState, u.vpState, u.userType") +
            kShownMembersFrom + " ORDER BY g.userNumber LIMIT ? OFFSET ?",
        users, std::make_tuple(key, count, skip), PageBlock(limit));
}

int TZoxDataModule::OpenShownUsers(int limit, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    users.clear();
    // With no rows wanted, only the count is read, and it is returned the same way as the opened
    // total.
    if (limit <= 0)
        return CountShownUsers();
    long long count = limit, total = 0;
    // The count is a subquery without a reference to the row, which the server reads once.
    const int rc = ReadShownUsers(
        c_pAdoQuery, "OpenShownUsers", kPreparedOpenShownUsers,
        std::string("SELECT userNumber, displayName, regState, callState, vpState, userType, (SELECT COUNT(*)") +
            kShownUsersFrom + ")" + kShownUsersFrom + " ORDER BY userNumber LIMIT ?",
        users, std::make_tuple(count), PageBlock(limit), &total);
    // Returns the total number of shown users, not the number of rows read. Example: 5000 shown
    // users and limit 100 put 100 rows in `users` and return 5000. Any failure returns -1.
    return rc != 0 ? -1 : static_cast<int>(total);
}

int TZoxDataModule::ShownMembersFromMemory(uint32_t groupId, int limit, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    // -2 tells OpenShownMembers to read from the database, which happens when the cached user rows
    // were marked stale.
    if (!m_rowsKnown)
        return -2;
    const std::vector<std::string> *numbers = nullptr;
    // A MemberNumbersOf result of 1 also falls back to the database with -2, and any other error
    // returns -1.
    if (const int rc = MemberNumbersOf(groupId, numbers); rc != 0)
        return rc == 1 ? -2 : -1;
    // The rows of the statement below: the members with a user row that is not hidden,
    // in the member numbers' order, the page's columns only.
    int count = 0;
    // `users` is not cleared here, so OpenShownMembers clears it before calling.
    for (const std::string &number : *numbers) {
        auto row = m_userRows.find(number);
        if (row == m_userRows.end() || row->second.priority == 4)
            continue;
        // Every shown member is counted, but only the first `limit` rows are kept. A limit of 0 or
        // less keeps none and still returns the count.
        if (count++ < limit) {
            ST_ZOX_SYSTEM_USER u;
            u.userNumber = number;
            u.displayName = row->second.displayName;
            u.regState = row->second.regState;
            u.callState = row->second.callState;
            u.vpState = row->second.vpState;
            u.userType = row->second.userType;
            users.push_back(std::move(u));
        }
    }
    // Like OpenShownMembers, this returns the full count of shown members, not the number of rows
    // added.
    return count;
}

int TZoxDataModule::OpenShownMembers(uint32_t groupId, int limit, std::vector<ST_ZOX_SYSTEM_USER> &users)
{
    users.clear();
    // -2 is returned before any row is added, so falling back to the database starts from an empty
    // list.
    if (const int fromMemory = ShownMembersFromMemory(groupId, limit, users); fromMemory != -2)
        return fromMemory;
    if (limit <= 0)
        return CountShownMembers(groupId);
    // The group id is bound twice, first for the count subquery in the select list and then for
    // the outer WHERE, followed by LIMIT.
    long long key = groupId, key2 = groupId, count = limit, total = 0;
    const int rc = ReadShownUsers(
        c_pAdoQuery, "OpenShownMembers", kPreparedOpenShownMembers,
        std::string("SELECT u.userNumber, u.displayName, u.regState, u.callState, u.vpState, u.userType, "
                    "(SELECT COUNT(*)") +
            kShownMembersFrom + ")" + kShownMembersFrom + " ORDER BY g.userNumber LIMIT ?",
        users, std::make_tuple(key, key2, count), PageBlock(limit), &total);
    // Returns the group's total of shown members, or -1 when the read fails.
    return rc != 0 ? -1 : static_cast<int>(total);
}

int TZoxDataModule::FindShownUser(const std::string &number, int &position, int &userType)
{
    // The number is bound twice: first in the subquery's userNumber < ?, then in the outer
    // userNumber=?.
    std::string key = number, before = number;
    // The position is the number of shown users ordered before this one, which is its zero-based
    // index in GetShownUsersPage's order. Example: if shown numbers are 100, 200 and 300, finding
    // 300 gives position 2. A hidden or absent number matches no row.
    return ReadShownPosition(c_pAdoQuery, "FindShownUser",
                             std::string("SELECT userType, (SELECT COUNT(*)") + kShownUsersFrom +
                                 " AND userNumber < ?) FROM zox_system_user WHERE userNumber=? AND priority <> 4",
                             position, userType, before, key);
}

int TZoxDataModule::FindShownMember(uint32_t groupId, const std::string &number, int &position, int &userType)
{
    // Four values in placeholder order: the subquery's group and number bound, then the outer
    // group and number.
    long long group = groupId, group2 = groupId;
    std::string key = number, before = number;
    return ReadShownPosition(
        c_pAdoQuery, "FindShownMember",
        std::string("SELECT u.userType, (SELECT COUNT(*)") + kShownMembersFrom +
            " AND g.userNumber < ?) FROM zox_system_group_member g JOIN zox_system_user u USING(userNumber)"
            " WHERE g.groupId=? AND g.userNumber=? AND u.priority <> 4",
        position, userType, group, before, group2, key);
}

