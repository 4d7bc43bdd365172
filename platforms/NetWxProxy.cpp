/*
 * Relays UDP datagrams between one local peer, which registers, sends heartbeats and sends chat
 * messages, and a server reached through the sendToServer callback. A receiver thread hands peer
 * datagrams to OnPeerMessage. The network layer hands server datagrams to OnServerMessage, which
 * checks and base64-decodes chat segments and queues them with success acknowledgements for a
 * store thread. That thread writes segments into wx_inbox and completed messages into wx_newmsg,
 * updates wx_outbox, and then answers the server and tells the peer. Both threads share the
 * atomics m_peer, m_stamp and m_registered. WxStart and WxStop create and delete the single
 * instance that the hooks reach.
 */
#include "platforms/NetWxProxy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <soci/soci.h>

#include "core/Log.h"
#include "core/RateLimitedLog.h"
#include "core/NetTcpServiceForm.h"
#include "core/NumberUtils.h"
#include "core/SessionIdentity.h"
#include "core/SystemConfig.h"
#include "core/net/NetFacade.h"

namespace {

// Written into the reference field of indications, forwarded messages and mms responses in place
// of a peer or server reference.
constexpr uint32_t kNoReference = 0xFFFFFFFF;
// Each text is both the logged line and the key under which m_dropLog counts drops, and GetStats
// reads the counts back by these same texts.
constexpr const char *kStoreQueueFullText = "wxproxy: recv mms req msg, but the store queue is full and discard.";
constexpr const char *kStoreQueueFullAckText =
    "wxproxy: recv mms success resp, but the store queue is full and discard.";


// Big-endian read: bytes 00 00 01 02 give 258.
uint32_t ReadBe32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The bytes are promoted to int before the shift, so bytes 01 02 give 258 without loss.
uint16_t ReadBe16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }

// Big-endian write: 258 becomes 00 00 01 02.
void WriteBe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The stamp travels least significant byte first; the peer returns the 4 bytes as
// it received them.
void WriteStamp(uint8_t *p, uint32_t stamp)
{
    p[0] = uint8_t(stamp);
    p[1] = uint8_t(stamp >> 8);
    p[2] = uint8_t(stamp >> 16);
    p[3] = uint8_t(stamp >> 24);
}

// Compares against the little-endian form: stamp 0x01020304 matches the bytes 04 03 02 01.
bool StampMatches(const uint8_t *p, uint32_t stamp)
{
    uint8_t expected[4];
    WriteStamp(expected, stamp);
    return std::memcmp(p, expected, 4) == 0;
}

// Uses the standard alphabet only, so '=', '-', '_' and any other character give -1, which the
// decoder treats as an error.
int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

// ------------------------------------------------------------------ wire helpers

int Base64Decode(const char *text, std::size_t length, uint8_t *out, std::size_t capacity)
{
    // Returns the number of bytes written, 0 for empty text, -1 for a length that is not a
    // multiple of 4 or a bad character, and -2 when the result would not fit; capacity is checked
    // before any write. For example, "QQ==" has padding 2 and gives 1 byte.
    if (length == 0)
        return 0;
    if (length % 4 != 0)
        return -1;
    // length is at least 4 here, so text[length - 2] is inside the text; an '=' anywhere other
    // than the final padding is rejected later.
    std::size_t padding = 0;
    if (text[length - 1] == '=')
        padding = text[length - 2] == '=' ? 2 : 1;
    std::size_t size = length / 4 * 3 - padding;
    if (size > capacity)
        return -2;
    std::size_t w = 0;
    for (std::size_t i = 0; i < length; i += 4) {
        bool last = i + 4 == length;
        int v[4];
        for (int k = 0; k < 4; ++k) {
            unsigned char c = static_cast<unsigned char>(text[i + std::size_t(k)]);
            // '=' is accepted only in the padding positions of the last quad: with padding 1 that
            // is k == 3 alone, with padding 2 it is k == 2 and k == 3.
            if (c == '=' && last && std::size_t(k) >= 4 - padding) {
                v[k] = 0;
                continue;
            }
            v[k] = Base64Value(c);
            if (v[k] < 0)
                return -1;
        }
        // Packs the four 6-bit values into 24 bits. Q, U, J, D (16, 20, 9, 3) give 0x414243, which
        // is emitted top byte first as 0x41 0x42 0x43.
        uint32_t triple = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        std::size_t bytes = last ? 3 - padding : 3;
        for (std::size_t b = 0; b < bytes; ++b)
            out[w++] = uint8_t(triple >> (16 - 8 * b));
    }
    return int(w);
}

// Expects a 20-byte header whose big-endian text length sits at offset 16, followed by that much
// base64 text. The text is decoded into area, which must end up longer than kWxSegmentHead and
// hold a BCD sender at offset 4. decoded is non-zero only when the result is Ok.
EN_WX_SEGMENT_READ ReadChatSegment(const uint8_t *datagram, std::size_t length, uint8_t (&area)[kWxSegmentArea],
                                   std::size_t &decoded)
{
    decoded = 0;
    // The length field must lie inside the datagram and its text after it; L is
    // compared with what remains, so a huge L cannot wrap around.
    if (length < 20)
        return EN_WX_SEGMENT_READ::BadLength;
    uint32_t textLength = ReadBe32(datagram + 16);
    if (textLength > length - 20)
        return EN_WX_SEGMENT_READ::BadLength;
    // Zeroes the area first, so bytes past the decoded length read as zero.
    std::memset(area, 0, sizeof area);
    int n = Base64Decode(reinterpret_cast<const char *>(datagram + 20), textLength, area, sizeof area);
    // The decoder's -1 and -2 (too large for area) also land here, and so does a result with no
    // data byte after the segment head.
    if (n <= int(kWxSegmentHead))
        return EN_WX_SEGMENT_READ::BadBase64;
    std::string sender;
    if (DecodeBcdDigits(area + 4, 8, sender) != 0)
        return EN_WX_SEGMENT_READ::BadSender; // a field of filler alone is the empty number
    decoded = std::size_t(n);
    return EN_WX_SEGMENT_READ::Ok;
}

// Formats offsets 36 to 42: a big-endian year, then month, day, hour and minute unpadded and the
// second in two digits. Bytes 00 0A 01 02 03 04 05 give "10-1-2 3:4:05". This text is matched
// against stored msg_time values in the duplicate and completion queries.
std::string MakeWxMsgTime(const uint8_t *segment)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%02d", int(ReadBe16(segment + 36)), int(segment[38]),
                  int(segment[39]), int(segment[40]), int(segment[41]), int(segment[42]));
    return text;
}

// Returns 0, -1 when the sender at offset 4 is not BCD, or -2 when the creater at offset 24 is
// not. The numeric fields are already filled on failure. pkg_size is the payload after the segment
// head.
int FillInboxInfo(const uint8_t *segment, std::size_t decoded, ST_WX_INBOX_INFO &info)
{
    info.ssn = ReadBe32(segment + 12);
    info.csn = ReadBe32(segment + 32);
    info.msg_len = int(ReadBe32(segment + 44));
    info.msg_type = segment[0];
    info.group_chat = segment[3];
    info.seg_num = segment[1];
    info.pkg_seq = segment[2];
    info.pkg_size = int(decoded - kWxSegmentHead);
    if (DecodeBcdDigits(segment + 4, 8, info.sender) != 0)
        return -1;
    if (DecodeBcdDigits(segment + 24, 8, info.creater) != 0)
        return -2;
    info.msg_time = MakeWxMsgTime(segment);
    return 0;
}

// ------------------------------------------------------------------ life cycle

TNetWxProxy::TNetWxProxy(ST_WX_PROXY_SETTINGS settings) : m_settings(std::move(settings))
{
    // A failed socket or database is only logged. The store thread still starts, so server
    // messages can be queued without a peer socket.
    OpenSocket();
    OpenDatabase();
    if (!m_store.Start({"zox-chatstore", m_settings.storeQueueLimit, 2, kWxStoreBatch},
                       [this](std::vector<ST_WX_SERVER_ITEM> &batch) { StoreItems(batch); }))
        WriteLog("wxproxy: failed to start the store thread!");
    // Without a socket, no receiver thread runs and SendToGateway returns -1.
    if (m_socket < 0)
        return;
    // Datagrams shorter than 16 bytes are ignored, so OnPeerMessage and its handlers can read the
    // fields at offsets 4 to 15.
    const bool started = m_receiver.Start(m_socket, [this](const uint8_t *d, std::size_t n, const sockaddr_in &from) {
        if (n >= 16)
            OnPeerMessage(d, n, from.sin_addr.s_addr, ntohs(from.sin_port));
    });
    // Closes the socket and sets it to -1 so that later sends to the gateway fail at once instead
    // of using a socket nobody reads.
    if (!started) {
        ::close(m_socket);
        m_socket = -1;
    }
}

// Tears down in order. The receiver stops first so no peer callback runs during teardown. The
// store thread stops before the connection it uses is released. The reset indication goes out
// while the socket is still open.
TNetWxProxy::~TNetWxProxy()
{
    m_receiver.Stop();
    // What still waits is dropped unanswered: the server sends its segments again.
    m_store.Stop(EN_WORKER_STOP::Drop);
    if (m_registered.load())
        SendResetInd();
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_connection.reset();
}

// Returns 0, -1 when the socket cannot be created or -2 when bind fails; m_socket is set only on
// success. localAddr is used as given, so it must already be in network order, while port is
// converted with htons.
int TNetWxProxy::OpenSocket()
{
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) {
        WriteLog("wxproxy: udp socket failed (%s)!", std::strerror(errno));
        return -1;
    }
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = m_settings.localAddr;
    local.sin_port = htons(m_settings.port);
    if (::bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        WriteLog("wxproxy: udp bind failed (%s)!", std::strerror(errno));
        ::close(s);
        return -2;
    }
    m_socket = s;
    return 0;
}

// An empty connectionString falls back to ZoxConnectionString(). The form is kept even when
// connecting fails, and IsDatabaseOpen reports that state.
int TNetWxProxy::OpenDatabase()
{
    m_connection = std::make_unique<TNetTcpServiceForm>(
        m_settings.connectionString.empty() ? ZoxConnectionString() : m_settings.connectionString);
    if (m_connection->ConnectDatabase() != 0) {
        WriteLog("wxproxy: failed to connect the message store!");
        return -1;
    }
    return 0;
}

bool TNetWxProxy::IsDatabaseOpen() const { return m_connection && m_connection->IsOpen(); }

// An injected clock replaces the wall clock, whose seconds are truncated to 32 bits. Two
// registrations within one second get the same stamp.
uint32_t TNetWxProxy::Now() const
{
    return m_settings.clock ? m_settings.clock() : uint32_t(std::time(nullptr));
}

// ------------------------------------------------------------------ peer side

void TNetWxProxy::OnPeerMessage(const uint8_t *datagram, std::size_t length, uint32_t fromAddr, uint16_t fromPort)
{
    // The bound also guarantees that ForwardToServer's fixed copy buffer can hold the datagram.
    if (length > kWxMaxDatagram) {
        LogDropped("wxproxy: datagram from the peer longer than 1500 bytes dropped.");
        return;
    }
    // The message code is read big-endian at offset 4; unknown codes are dropped silently.
    switch (ReadBe32(datagram + 4)) {
    case kWxRegisterRequest:
        // Packs a has-peer flag at bit 48, the address as received in bits 16 to 47 and the
        // host-order port in the low 16 bits. It is stored before the register checks, so even a
        // request that gets no reply becomes the send target.
        m_peer.store((uint64_t(1) << 48) | (uint64_t(fromAddr) << 16) | fromPort, std::memory_order_release);
        OnRegisterRequest(datagram, length);
        break;
    case kWxHeartbeatRequest:
        OnHeartbeatRequest(datagram, length);
        break;
    case kWxMmsRequest:
        ForwardToServer(datagram, length);
        break;
    default:
        break;
    }
}

// Writes the common 16-byte head: own user id, code, the current stamp least significant byte
// first, and kNoReference at offset 12. out must hold at least 16 bytes.
void TNetWxProxy::FillIndication(uint8_t *out, uint32_t code) const
{
    WriteBe32(out, g_nOwnUserId.load());
    WriteBe32(out + 4, code);
    WriteStamp(out + 8, m_stamp.load(std::memory_order_acquire));
    WriteBe32(out + 12, kNoReference);
}

// Gives no reply while no login runs or when the request is shorter than 36 bytes.
void TNetWxProxy::OnRegisterRequest(const uint8_t *datagram, std::size_t length)
{
    if (!m_settings.isLoginRunning || !m_settings.isLoginRunning() || length < 36)
        return;
    // A non-zero word at offset 32 unregisters the peer without a reply, which also stops
    // heartbeats and forwarding.
    if (ReadBe32(datagram + 32) != 0) {
        m_registered.store(false, std::memory_order_release);
        return;
    }
    // Each registration draws a new stamp, and heartbeats and forwarded messages must then carry
    // it at offset 12.
    uint32_t stamp = Now();
    m_stamp.store(stamp, std::memory_order_release);
    m_registered.store(true, std::memory_order_release);

    // The 48-byte reply echoes request bytes 8 to 11 at offset 12 and puts the own number in BCD
    // at offset 20. A number that cannot be encoded is logged but the reply is still sent.
    uint8_t rsp[48] = {};
    WriteBe32(rsp, g_nOwnUserId.load());
    WriteBe32(rsp + 4, kWxRegisterResponse);
    WriteStamp(rsp + 8, stamp);
    std::memcpy(rsp + 12, datagram + 8, 4);
    std::string number = g_strOwnNumber.Get();
    if (EncodeBcdDigits(number, rsp + 20, 8) != 0)
        WriteDatagramLog("wxproxy: own number %s is not a number.", number.c_str());
    if (SendToGateway(rsp, sizeof rsp) > 0)
        WriteDatagramLog("wxproxy: send reg resp.");
    else
        WriteDatagramLog("wxproxy: failed to send reg resp!");
}

// Answers only a registered peer. Byte 16 is 0 when the heartbeat's stamp at offset 12 matches the
// current one and 2 otherwise, which lets the peer detect a stale registration.
void TNetWxProxy::OnHeartbeatRequest(const uint8_t *datagram, std::size_t length)
{
    if (!m_registered.load(std::memory_order_acquire))
        return;
    uint32_t stamp = m_stamp.load(std::memory_order_acquire);
    uint8_t rsp[20] = {};
    WriteBe32(rsp, g_nOwnUserId.load());
    WriteBe32(rsp + 4, kWxHeartbeatResponse);
    WriteStamp(rsp + 8, stamp);
    std::memcpy(rsp + 12, datagram + 8, 4);
    rsp[16] = StampMatches(datagram + 12, stamp) ? 0 : 2;
    if (SendToGateway(rsp, sizeof rsp) > 0)
        WriteDatagramLog("wxproxy: send hb resp.");
    else
        WriteDatagramLog("wxproxy: failed to send hb resp!");
}

// Forwards only from a registered peer carrying the current stamp. The copy's offset 12 is
// replaced by kNoReference before it goes to the server, and length was bounded by OnPeerMessage.
void TNetWxProxy::ForwardToServer(const uint8_t *datagram, std::size_t length)
{
    if (!m_registered.load(std::memory_order_acquire) || !m_settings.sendToServer)
        return;
    if (!StampMatches(datagram + 12, m_stamp.load(std::memory_order_acquire))) {
        LogDropped("wxproxy: seq not matched, deny to forward msg!");
        return;
    }
    uint8_t copy[kWxMaxDatagram];
    std::memcpy(copy, datagram, length);
    WriteBe32(copy + 12, kNoReference);
    SendServer(copy, length);
}

// Returns the bytes sent, -1 with no socket, no peer or a send error, and -2 for an oversized
// datagram. An interrupted sendto is retried.
int TNetWxProxy::SendToGateway(const void *datagram, std::size_t length)
{
    if (m_socket < 0)
        return -1;
    if (length > kWxMaxDatagram)
        return -2;
    uint64_t peer = m_peer.load(std::memory_order_acquire);
    if (!(peer >> 48))
        return -1; // no peer has ever asked to register: nowhere to send
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = uint32_t(peer >> 16);
    to.sin_port = htons(uint16_t(peer));
    ssize_t n;
    do {
        n = ::sendto(m_socket, datagram, length, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : int(n);
}

// -255 marks a missing callback, which SendMmsResponse treats as silence rather than failure.
int TNetWxProxy::SendServer(const void *datagram, std::size_t length)
{
    return m_settings.sendToServer ? m_settings.sendToServer(datagram, length) : -255;
}

// Sent by the destructor only for a registered peer; logged with WriteLog like the begin-chat
// indication.
void TNetWxProxy::SendResetInd()
{
    uint8_t ind[16];
    FillIndication(ind, kWxResetInd);
    if (SendToGateway(ind, sizeof ind) > 0)
        WriteLog("wxproxy: send reset ind.");
    else
        WriteLog("wxproxy: failed to send reset ind!");
}

// Sent after a stored segment completes its message, so the peer learns that wx_newmsg has a new
// row.
void TNetWxProxy::SendDataInd()
{
    uint8_t ind[16];
    FillIndication(ind, kWxDataInd);
    if (SendToGateway(ind, sizeof ind) > 0)
        WriteDatagramLog("wxproxy: send data ind.");
    else
        WriteDatagramLog("wxproxy: failed to send data ind!");
}

// The 32-byte indication sets offset 16 to 1 and carries the group id at offset 20 when kind is 1.
// Any other kind sets 0 and carries the number in BCD at offset 24. A number that cannot be
// encoded drops the indication.
void TNetWxProxy::SendBeginChatInd(int kind, uint32_t groupId, const std::string &number)
{
    uint8_t ind[32] = {};
    FillIndication(ind, kWxBeginChatInd);
    WriteBe32(ind + 16, kind == 1 ? 1 : 0);
    if (kind == 1) {
        WriteBe32(ind + 20, groupId);
    } else if (EncodeBcdDigits(number, ind + 24, 8) != 0) {
        WriteLog("wxproxy: failed to convert user num, discard begin chat ind.");
        return;
    }
    if (SendToGateway(ind, sizeof ind) >= 1)
        WriteLog("wxproxy: send begin chat ind.");
    else
        WriteLog("wxproxy: failed to send begin chat ind!");
}

// ------------------------------------------------------------------ server side

void TNetWxProxy::OnServerMessage(const uint8_t *datagram, std::size_t length)
{
    // Every field read below lies within the first 20 bytes, and the bound keeps the message
    // within one datagram.
    if (length < 16 || length > kWxMaxDatagram)
        return;
    // ReadChatSegment decodes straight into the item's own area, so queuing needs no further copy.
    ST_WX_SERVER_ITEM item;
    switch (ReadBe32(datagram + 4)) {
    case kWxMmsRequest:
        switch (ReadChatSegment(datagram, length, item.area, item.decoded)) {
        case EN_WX_SEGMENT_READ::BadLength:
            LogDropped("wxproxy: recv mms req msg, but invalid length and discard.");
            return;
        case EN_WX_SEGMENT_READ::BadBase64:
            LogDropped("wxproxy: recv mms req msg, but failed to base64-decode and discard.");
            return;
        case EN_WX_SEGMENT_READ::BadSender:
            LogDropped("wxproxy: recv mms req msg, but failed to convert sender number and discard.");
            return;
        case EN_WX_SEGMENT_READ::Ok:
            break;
        }
        item.segment = true;
        // The server's reference bytes 8 to 11 are kept raw and echoed at offset 12 of the mms
        // response that acknowledges this segment.
        std::memcpy(item.reference, datagram + 8, 4);
        Enqueue(std::move(item));
        break;
    case kWxMmsResponse:
        // The status byte at offset 16 must be present.
        if (length < 20)
            return;
        // The outbox row id is at offset 12. A non-zero status is logged and the row stays
        // unacknowledged.
        item.outboxId = ReadBe32(datagram + 12);
        if (datagram[16] != 0) {
            WriteDatagramLog("wxproxy: recv mms failed resp (%u).", item.outboxId);
            return;
        }
        item.segment = false;
        Enqueue(std::move(item));
        break;
    default:
        break;
    }
}

// segment is read before the move because item is left moved-from. Segments are pushed with 0 and
// acknowledgements with 1.
void TNetWxProxy::Enqueue(ST_WX_SERVER_ITEM &&item)
{
    const bool segment = item.segment;
    if (m_store.Push(std::move(item), segment ? 0 : 1))
        return;
    // A segment goes unanswered, so the server sends it again; a dropped acknowledgement
    // leaves the peer's outbox rows of its message unacknowledged.
    if (segment)
        LogDropped(kStoreQueueFullText);
    else
        LogDropped(kStoreQueueFullAckText);
}

// Runs on the store thread. The thread_local vectors keep their capacity between batches. Segments
// are handled before acknowledgements, and a lone segment skips the batch path.
void TNetWxProxy::StoreItems(std::vector<ST_WX_SERVER_ITEM> &batch)
{
    thread_local std::vector<ST_WX_SERVER_ITEM> segments;
    thread_local std::vector<uint32_t> acks;
    thread_local std::vector<EN_WX_STORED> outcomes;
    segments.clear();
    acks.clear();
    for (ST_WX_SERVER_ITEM &item : batch) {
        if (item.segment)
            segments.push_back(std::move(item));
        else
            acks.push_back(item.outboxId);
    }
    // A batch goes in one transaction; when a statement of it fails, each segment is
    // taken again on its own, so one that cannot be stored never holds back the others.
    if (segments.size() > 1 && StoreBatch(segments, outcomes)) {
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (outcomes[i] == EN_WX_STORED::Failed)
                continue; // not acknowledged: the server sends it again
            if (outcomes[i] == EN_WX_STORED::Completed)
                SendDataInd();
            SendMmsResponse(segments[i].reference);
        }
    } else {
        for (const ST_WX_SERVER_ITEM &item : segments)
            OnMmsRequest(item);
    }
    for (uint32_t id : acks)
        OnMmsResponse(id);
}

// Returns true only after a commit; outcomes are meaningful only then. It returns false when there
// is no session, begin fails, any statement fails (rolled back), or commit throws.
bool TNetWxProxy::StoreBatch(const std::vector<ST_WX_SERVER_ITEM> &items, std::vector<EN_WX_STORED> &outcomes)
{
    outcomes.assign(items.size(), EN_WX_STORED::Failed);
    soci::session *session = m_connection ? m_connection->AcquireSession() : nullptr;
    if (!session)
        return false;
    try {
        session->begin();
    } catch (const std::exception &e) {
        m_connection->StatementFailed("StoreBatch", e);
        return false;
    }
    // The steps of each segment as SaveSegment takes them, inside the one transaction
    // (its own rows count for the duplicate and completeness checks of the later ones).
    bool ok = true;
    // The loop stops at the first failed statement, because the transaction will be rolled back
    // anyway.
    for (std::size_t i = 0; ok && i < items.size(); ++i) {
        const uint8_t *segment = items[i].area;
        ST_WX_INBOX_INFO info;
        const int filled = FillInboxInfo(segment, items[i].decoded, info);
        if (filled != 0) {
            WriteDatagramLog(filled == -1 ? "wxproxy: recv mms req msg, but failed to convert sender number."
                                          : "wxproxy: recv mms req msg, but failed to convert creater number.");
            // The outcome stays Failed, so the segment is neither stored nor acknowledged.
            continue; // no statement: the others go on
        }
        const int duplicate = FindDuplicateSegment(info.msg_time, info.sender, info.pkg_seq, info.ssn);
        // -1 means the query failed, not that the segment is new.
        if (duplicate < 0) {
            ok = false;
        } else if (duplicate > 0) {
            WriteDatagramLog("wxproxy: recv mms req msg, but duplicate and discard.");
            outcomes[i] = EN_WX_STORED::Duplicate;
        } else if (StoreSegment(info, segment + kWxSegmentHead) != 0) {
            ok = false;
        } else {
            // A seg_num of 0 or 1 is a message of a single segment, complete as soon as it is
            // stored.
            bool complete = info.seg_num < 2;
            if (!complete) {
                const int state = MessageCompletion(info);
                ok = state >= 0;
                // The count includes the segment inserted just above, so the last of 3 segments
                // sees 3 and completes the message.
                complete = state > 0;
            }
            if (ok && complete)
                ok = StoreNewMessage(info) == 0;
            outcomes[i] = complete ? EN_WX_STORED::Completed : EN_WX_STORED::Stored;
        }
    }
    try {
        if (ok) {
            session->commit();
            return true;
        }
        session->rollback();
    } catch (const std::exception &e) {
        m_connection->StatementFailed("StoreBatch", e);
    }
    return false;
}

// queueFull is the sum of the drops counted under the two queue-full texts.
TNetWxProxy::Stats TNetWxProxy::GetStats() const
{
    Stats s;
    const auto store = m_store.Stats();
    s.queued = store.queued;
    s.queuePeak = store.peak;
    s.waiting = store.waiting;
    s.handled = store.handled;
    s.queueFull = m_dropLog.Count(kStoreQueueFullText) + m_dropLog.Count(kStoreQueueFullAckText);
    return s;
}

// Steps 4 to 6 of a chat segment, on the store thread: the receive thread has checked
// and decoded it (steps 1 to 3).
void TNetWxProxy::OnMmsRequest(const ST_WX_SERVER_ITEM &item)
{
    // The sender BCD was checked in ReadChatSegment, so its result is not checked again here.
    const uint8_t *segment = item.area;
    std::string sender;
    DecodeBcdDigits(segment + 4, 8, sender);
    std::string msgTime = MakeWxMsgTime(segment);
    // A duplicate is acknowledged without storing, so the server stops repeating it. A failed
    // query counts as new, and the insert that follows then decides.
    if (IsDuplicateSegment(msgTime, sender, segment[2], ReadBe32(segment + 12))) {
        WriteDatagramLog("wxproxy: recv mms req msg, but duplicate and discard.");
    } else if (SaveSegment(segment, item.decoded) != 0) {
        return; // not acknowledged: the server sends it again
    }

    SendMmsResponse(item.reference);
}

// The 20-byte response carries kNoReference at offset 8 and echoes the server's reference at
// offset 12; bytes 16 to 19 stay zero, which is the success status OnServerMessage reads at offset
// 16 of incoming responses.
void TNetWxProxy::SendMmsResponse(const uint8_t (&reference)[4])
{
    uint8_t rsp[20] = {};
    WriteBe32(rsp, g_nOwnUserId.load());
    WriteBe32(rsp + 4, kWxMmsResponse);
    WriteBe32(rsp + 8, kNoReference);
    std::memcpy(rsp + 12, reference, 4);
    int sent = SendServer(rsp, sizeof rsp);
    if (sent == -255)
        return; // no UDP service
    if (sent > 0)
        WriteDatagramLog("wxproxy: send mms resp.");
    else
        WriteDatagramLog("wxproxy: failed to send mms resp!");
}

// Returns 0, -1 or -2 for an unreadable sender or creater, -3 for a session, begin, insert,
// completion or commit failure, and -4 when the wx_newmsg insert fails. The data indication goes
// out only after a successful commit.
int TNetWxProxy::SaveSegment(const uint8_t *segment, std::size_t decoded)
{
    ST_WX_INBOX_INFO info;
    int rc = FillInboxInfo(segment, decoded, info);
    if (rc == -1) {
        WriteDatagramLog("wxproxy: recv mms req msg, but failed to convert sender number.");
        return -1;
    }
    if (rc == -2) {
        WriteDatagramLog("wxproxy: recv mms req msg, but failed to convert creater number.");
        return -2;
    }
    // The segment and, when it completes its message, the message's entry are stored in
    // one transaction: a segment stored alone would make the server's repeat a duplicate
    // that is acknowledged, and the message would never be announced.
    soci::session *session = m_connection ? m_connection->AcquireSession() : nullptr;
    if (!session) {
        WriteDatagramLog("wxproxy: recv mms req msg, but failed to save data.");
        return -3;
    }
    try {
        session->begin();
    } catch (const std::exception &e) {
        m_connection->StatementFailed("SaveSegment", e);
        WriteDatagramLog("wxproxy: recv mms req msg, but failed to save data.");
        return -3;
    }
    int result = 0;
    bool complete = false;
    if (StoreSegment(info, segment + kWxSegmentHead) != 0) {
        result = -3;
    } else if (info.seg_num < 2) {
        complete = true;
    } else {
        const int state = MessageCompletion(info);
        if (state < 0)
            result = -3;
        complete = state > 0;
    }
    if (result == 0 && complete && StoreNewMessage(info) != 0)
        result = -4;
    try {
        if (result == 0)
            session->commit();
        else
            session->rollback();
    } catch (const std::exception &e) {
        m_connection->StatementFailed("SaveSegment", e);
        // A failed commit after success becomes -3, while a failed rollback keeps the earlier
        // error code.
        result = result == 0 ? -3 : result;
    }
    if (result != 0) {
        WriteDatagramLog("wxproxy: recv mms req msg, but failed to save data.");
        return result;
    }
    if (complete)
        SendDataInd();
    return 0;
}

// Returns fn's result, or -1 when there is no connection or session or fn throws; the exception is
// reported through StatementFailed.
template <class Fn> int TNetWxProxy::RunStatement(const char *operation, Fn &&fn)
{
    if (!m_connection)
        return -1;
    soci::session *s = m_connection->AcquireSession();
    if (!s)
        return -1;
    try {
        return fn(*s);
    } catch (const std::exception &e) {
        m_connection->StatementFailed(operation, e);
        return -1;
    }
}

// Collapses FindDuplicateSegment's three results into a bool.
bool TNetWxProxy::IsDuplicateSegment(const std::string &msgTime, const std::string &sender, uint8_t pkgSeq,
                                     uint32_t ssn)
{
    return FindDuplicateSegment(msgTime, sender, pkgSeq, ssn) > 0; // a database error counts as no duplicate
}

// Returns 1 when a row with the same msg_time, sender, ssn and pkg_seq exists, 0 when none does,
// and -1 when the query fails. The values are widened to long long for binding.
int TNetWxProxy::FindDuplicateSegment(const std::string &msgTime, const std::string &sender, uint8_t pkgSeq,
                                      uint32_t ssn)
{
    long long ssnValue = ssn, seqValue = pkgSeq, count = 0;
    int rc = RunStatement("IsDuplicateSegment", [&](soci::session &s) {
        s << "SELECT COUNT(*) FROM wx_inbox WHERE msg_time=:t AND sender=:s AND ssn=:n AND pkg_seq=:q",
            soci::use(msgTime, "t"), soci::use(sender, "s"), soci::use(ssnValue, "n"), soci::use(seqValue, "q"),
            soci::into(count);
        return 0;
    });
    if (rc != 0)
        return -1;
    return count > 0 ? 1 : 0;
}

// Returns 1 when the distinct pkg_seq count equals seg_num, 0 otherwise and -1 on error. With
// seg_num 3, stored seqs 0, 1, 2 give 1, while a repeated seq adds nothing to the count.
int TNetWxProxy::MessageCompletion(const ST_WX_INBOX_INFO &info)
{
    long long ssnValue = info.ssn, count = 0;
    int rc = RunStatement("IsMessageComplete", [&](soci::session &s) {
        s << "SELECT COUNT(DISTINCT pkg_seq) FROM wx_inbox WHERE msg_time=:t AND sender=:s AND ssn=:n",
            soci::use(info.msg_time, "t"), soci::use(info.sender, "s"), soci::use(ssnValue, "n"), soci::into(count);
        return 0;
    });
    if (rc != 0)
        return -1;
    return count == info.seg_num ? 1 : 0;
}

// Rejects an empty payload with -1. The bytes 0A FF are bound as the text "0AFF" and turned back
// into binary by UNHEX in the statement.
int TNetWxProxy::StoreSegment(const ST_WX_INBOX_INFO &info, const uint8_t *data)
{
    if (info.pkg_size <= 0)
        return -1;
    // The data travel as upper-case hexadecimal text, bound like every other value.
    std::string hex = BytesToHex(data, std::size_t(info.pkg_size));
    long long ssn = info.ssn, csn = info.csn, msgLen = info.msg_len, msgType = info.msg_type,
              groupChat = info.group_chat, segNum = info.seg_num, pkgSeq = info.pkg_seq, pkgSize = info.pkg_size;
    return RunStatement("StoreSegment", [&](soci::session &s) {
        s << "INSERT INTO wx_inbox(ssn,csn,msg_len,msg_type,group_chat,seg_num,pkg_seq,pkg_size,sender,creater,"
             "msg_time,pkg_data) VALUES(:ssn,:csn,:len,:type,:grp,:num,:seq,:size,:sender,:creater,:time,UNHEX(:data))",
            soci::use(ssn, "ssn"), soci::use(csn, "csn"), soci::use(msgLen, "len"), soci::use(msgType, "type"),
            soci::use(groupChat, "grp"), soci::use(segNum, "num"), soci::use(pkgSeq, "seq"),
            soci::use(pkgSize, "size"), soci::use(info.sender, "sender"), soci::use(info.creater, "creater"),
            soci::use(info.msg_time, "time"), soci::use(hex, "data");
        return 0;
    });
}

// Adds one row per completed message; its fields come from the header of the segment that
// completed it.
int TNetWxProxy::StoreNewMessage(const ST_WX_INBOX_INFO &info)
{
    long long ssn = info.ssn, csn = info.csn, msgLen = info.msg_len, msgType = info.msg_type,
              groupChat = info.group_chat;
    return RunStatement("StoreNewMessage", [&](soci::session &s) {
        s << "INSERT INTO wx_newmsg(ssn,csn,msg_len,msg_type,group_chat,sender,creater,msg_time) "
             "VALUES(:ssn,:csn,:len,:type,:grp,:sender,:creater,:time)",
            soci::use(ssn, "ssn"), soci::use(csn, "csn"), soci::use(msgLen, "len"), soci::use(msgType, "type"),
            soci::use(groupChat, "grp"), soci::use(info.sender, "sender"), soci::use(info.creater, "creater"),
            soci::use(info.msg_time, "time");
        return 0;
    });
}

// Steps 3 to 5 of a success acknowledgement, on the store thread.
void TNetWxProxy::OnMmsResponse(uint32_t id)
{
    // Marks this outbox row acknowledged. Once no row of the same msg_id is left at ack_flag 0,
    // every row of that message is deleted.
    if (SetOutboxAck(id, 1) != 0) {
        WriteDatagramLog("wxproxy: recv mms success resp, but failed to set ack (%u).", id);
        return;
    }
    if (IsOutboxMessageAcked(id))
        DeleteOutboxMessage(id);
}

// Returns 0 or -1; an id that matches no row still returns 0.
int TNetWxProxy::SetOutboxAck(uint32_t id, int flag)
{
    long long idValue = id, flagValue = flag;
    return RunStatement("SetOutboxAck", [&](soci::session &s) {
        s << "UPDATE wx_outbox SET ack_flag=:f WHERE ID=:id", soci::use(flagValue, "f"), soci::use(idValue, "id");
        return 0;
    });
}

// A failed query counts as not acknowledged, so the rows are kept rather than deleted.
bool TNetWxProxy::IsOutboxMessageAcked(uint32_t id)
{
    long long idValue = id, count = 0;
    int rc = RunStatement("IsOutboxMessageAcked", [&](soci::session &s) {
        s << "SELECT COUNT(*) FROM wx_outbox WHERE msg_id=(SELECT msg_id FROM wx_outbox WHERE ID=:id) AND ack_flag=0",
            soci::use(idValue, "id"), soci::into(count);
        return 0;
    });
    return rc == 0 && count == 0;
}

// The self-join removes every row that shares msg_id with row id, including that row itself.
int TNetWxProxy::DeleteOutboxMessage(uint32_t id)
{
    long long idValue = id;
    return RunStatement("DeleteOutboxMessage", [&](soci::session &s) {
        s << "DELETE o FROM wx_outbox o JOIN wx_outbox i ON o.msg_id=i.msg_id WHERE i.ID=:id", soci::use(idValue, "id");
        return 0;
    });
}

// ------------------------------------------------------------------ network layer hooks

namespace {

// The one instance the hooks reach. It is atomic because start, stop and the hooks may run on
// different threads.
std::atomic<TNetWxProxy *> g_pWxProxy {nullptr};
std::function<bool()> g_wxIsLoginRunning; // set before NetStart, read-only while started

// Does nothing while an instance exists. The port is the configured UDP port plus one, or 8889
// without a configuration. On -1 the instance stays installed.
int WxStart()
{
    if (g_pWxProxy.load())
        return 0;
    ST_WX_PROXY_SETTINGS settings;
    settings.localAddr = g_pSystemConfig ? g_pSystemConfig->GetLocalIpAddr() : 0;
    settings.port = uint16_t((g_pSystemConfig ? g_pSystemConfig->GetLocalUdpPort() : 8888) + 1);
    settings.isLoginRunning = [] { return g_wxIsLoginRunning && g_wxIsLoginRunning(); };
    settings.sendToServer = [](const void *d, std::size_t n) { return NetSendUdp(d, n); };
    auto *proxy = new TNetWxProxy(std::move(settings));
    g_pWxProxy.store(proxy);
    return proxy->GetSocketState() == 2 ? 0 : -1;
}

// Clears the pointer before deleting, so hooks that load it afterwards see null.
void WxStop() { delete g_pWxProxy.exchange(nullptr); }

// Server datagrams are dropped while no instance runs.
void WxOnServerMessage(const uint8_t *datagram, std::size_t length)
{
    if (TNetWxProxy *p = g_pWxProxy.load())
        p->OnServerMessage(datagram, length);
}

// False while no instance runs.
bool WxIsRegistered()
{
    TNetWxProxy *p = g_pWxProxy.load();
    return p && p->IsRegistered();
}

// The group id is passed through uint32_t unchanged in its bits.
void WxBeginChat(int kind, int groupId, const std::string &number)
{
    if (TNetWxProxy *p = g_pWxProxy.load())
        p->SendBeginChatInd(kind, uint32_t(groupId), number);
}

} // namespace

// Must run before the network service starts, since WxStart reads g_wxIsLoginRunning through
// isLoginRunning.
void WxProxyRegisterNetService(std::function<bool()> isLoginRunning)
{
    g_wxIsLoginRunning = std::move(isLoginRunning);
    NetWxProxyService service;
    service.start = &WxStart;
    service.stop = &WxStop;
    service.onServerMessage = &WxOnServerMessage;
    service.isRegistered = &WxIsRegistered;
    service.beginChat = &WxBeginChat;
    NetSetWxProxyService(&service);
}

// Null while the service is stopped.
TNetWxProxy *WxProxyService() { return g_pWxProxy.load(); }
