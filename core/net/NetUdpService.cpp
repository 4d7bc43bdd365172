#include "core/net/NetUdpService.h"

#include <QByteArray>
#include <Qt>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/Log.h"
#include "core/SystemConfig.h"
#include "core/net/NetMessageBus.h"
#include "host/MessageNumbers.h"

namespace {
// Room in the kernel for a burst of some 20,000 notices arriving while the receive
// thread waits for a busy processor (a small datagram takes about 1 KiB of it).
constexpr int kReceiveBufferBytes = 32 << 20;

// Asks for the receive buffer beyond net.core.rmem_max where the process may
// (CAP_NET_ADMIN), else for as much as the limit grants; says so once when the kernel
// grants less than half of it.
void SizeReceiveBuffer(int s)
{
    int size = kReceiveBufferBytes;
    if (::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    int granted = 0;
    socklen_t len = sizeof granted;
    // The kernel reports twice what it counts against (its own bookkeeping included).
    if (::getsockopt(s, SOL_SOCKET, SO_RCVBUF, &granted, &len) == 0 && granted < kReceiveBufferBytes)
        WriteLog("net: udp receive buffer %d KiB of %d KiB asked (net.core.rmem_max); a longer burst is dropped by "
                 "the kernel.",
                 granted / 1024, kReceiveBufferBytes / 1024);
}
} // namespace

// ---------------------------------------------------------------- CUdpReplyBatch

CUdpReplyBatch::CUdpReplyBatch(SendMany sendMany) : m_sendMany(sendMany)
{
    m_bytes.reserve(kMaxReplies * 64);
    m_replies.reserve(kMaxReplies);
}

CUdpReplyBatch::~CUdpReplyBatch()
{
    Flush(true);
    *m_self = nullptr; // replies still with the gate fail when it releases them
}

void CUdpReplyBatch::SetTarget(int socket, const sockaddr_in &to)
{
    m_socket = socket;
    m_to = to;
}

bool CUdpReplyBatch::Add(const void *datagram, std::size_t length, const char *sentLine, const char *failedLine)
{
    if (m_depth <= 0 || !OnOwnThread())
        return false;
    const auto *bytes = static_cast<const uint8_t *>(datagram);
    m_replies.push_back(Reply {m_bytes.size(), length, sentLine, failedLine});
    m_bytes.insert(m_bytes.end(), bytes, bytes + length);
    // Replies that wait for the gate stay until the slice's end: the intake's slice
    // bounds them, and Add may run under the network layer's lock, where the gate is
    // never opened.
    if (m_replies.size() >= kMaxReplies && Sendable())
        Flush();
    return true;
}

void CUdpReplyBatch::Flush(bool wait)
{
    if (m_replies.empty() || m_opening)
        return;
    if (m_gate && m_gate->Waiting()) {
        if (wait) {
            // Whatever the gate completes may send at once meanwhile; the replies it
            // holds back stay until their states are committed.
            m_opening = true;
            m_gate->Open();
            m_opening = false;
            if (m_replies.empty())
                return;
        } else {
            // The replies go to the gate, which sends them once their commit has landed;
            // the batch starts anew for the next slice.
            auto replies = std::make_shared<std::pair<std::vector<Reply>, std::vector<uint8_t>>>();
            replies->first.swap(m_replies);
            replies->second.swap(m_bytes);
            m_replies.reserve(kMaxReplies);
            m_bytes.reserve(kMaxReplies * 64);
            m_gate->OpenThen([self = std::weak_ptr<CUdpReplyBatch *>(m_self), replies] {
                const auto batch = self.lock();
                if (batch && *batch) {
                    (*batch)->Send(replies->first, replies->second);
                    return;
                }
                for (const Reply &r : replies->first)
                    WriteLog("%s", r.failedLine);
            });
            return;
        }
    }
    // The replies are taken out first: a log line written below never gathers again,
    // but the batch must be empty for whatever its thread sends next.
    std::vector<Reply> replies;
    replies.swap(m_replies);
    std::vector<uint8_t> bytes;
    bytes.swap(m_bytes);
    Send(replies, bytes);
    // The buffers go back for the next slice (unless something was gathered meanwhile).
    if (m_replies.empty()) {
        replies.clear();
        bytes.clear();
        m_replies.swap(replies);
        m_bytes.swap(bytes);
    }
}

void CUdpReplyBatch::Send(std::vector<Reply> &replies, std::vector<uint8_t> &bytes)
{
    const std::size_t count = replies.size();
    std::vector<iovec> iov(count);
    std::vector<mmsghdr> messages(count);
    for (std::size_t i = 0; i < count; ++i) {
        iov[i].iov_base = bytes.data() + replies[i].offset;
        iov[i].iov_len = replies[i].length;
        msghdr &h = messages[i].msg_hdr;
        h = msghdr {};
        h.msg_name = &m_to;
        h.msg_namelen = sizeof m_to;
        h.msg_iov = &iov[i];
        h.msg_iovlen = 1;
        messages[i].msg_len = 0;
    }
    std::size_t next = 0;
    while (next < count) {
        int n = -1;
        if (m_socket >= 0) {
            n = m_sendMany(m_socket, messages.data() + next, unsigned(std::min(count - next, kMaxReplies)), 0);
            m_calls.fetch_add(1, std::memory_order_relaxed);
            if (n < 0 && errno == EINTR)
                continue;
        }
        if (n <= 0) {
            // The first reply of the rest was refused (or there is no socket): it alone
            // failed, as its sendto would have; the others are tried on.
            const Reply &r = replies[next++];
            m_failed.fetch_add(1, std::memory_order_relaxed);
            WriteLog("%s", r.failedLine);
            continue;
        }
        for (std::size_t i = next; i < next + std::size_t(n); ++i)
            WriteLog("%s", replies[i].sentLine);
        m_sent.fetch_add(uint64_t(n), std::memory_order_relaxed);
        next += std::size_t(n);
    }
}

// ---------------------------------------------------------------- TNetUdpService

TNetUdpService::TNetUdpService(CNetMessageBus *bus, ChatHandler chatHandler, CNetIntakeQueue::Limits limits)
    : m_bus(bus), m_chatHandler(chatHandler),
      m_intake([this](uint32_t message, const QByteArray &datagram) { deliver(message, datagram); }, limits)
{
    // At each slice's end the replies go out, or to the gate when they wait for a
    // commit (one commit then serves every slice handled while the one before was on
    // its way).
    m_intake.SetSliceEnd([this] { flushReplies(); });
    if (openSocket() != 0)
        return;
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = m_serverAddr;
    to.sin_port = htons(m_serverPort);
    m_replies->SetTarget(m_socket, to);
    if (!m_receiver.Start(m_socket, [this](const uint8_t *d, std::size_t n, const sockaddr_in &from) {
            receive(d, n, from);
        })) {
        ::close(m_socket);
        m_socket = -1;
    }
}

TNetUdpService::~TNetUdpService()
{
    m_receiver.Stop();
    // Gathered replies still go out (a handler may stop the layer in mid-slice), those
    // that wait for a commit once it is made; the batch itself may outlive the service
    // in that handler, without a socket.
    m_replies->Flush(true);
    m_replies->SetTarget(-1, sockaddr_in {});
    m_replies->SetGate(nullptr);
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

int TNetUdpService::openSocket()
{
    if (!g_pSystemConfig) {
        WriteLog("net: no configuration, udp socket not opened!");
        return -1;
    }
    m_serverAddr = g_pSystemConfig->GetServerIpAddr();
    m_serverPort = g_pSystemConfig->GetServerUdpPort();

    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) {
        WriteLog("net: udp socket failed (%s)!", std::strerror(errno));
        return -2;
    }
    SizeReceiveBuffer(s);

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = g_pSystemConfig->GetLocalIpAddr(); // stored in network order
    local.sin_port = htons(g_pSystemConfig->GetLocalUdpPort());
    if (::bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        WriteLog("net: udp bind failed (%s)!", std::strerror(errno));
        ::close(s);
        return -3;
    }
    m_socket = s;
    return 0;
}

int TNetUdpService::Send(const void *datagram, std::size_t length)
{
    if (m_socket < 0)
        return -1;
    if (length > kMaxDatagram)
        return -2;
    // Replies gathered on this thread were given before this datagram: they go first,
    // unless they wait for their states' commit (this datagram does not).
    if (m_replies->OnOwnThread() && m_replies->Pending() > 0 && m_replies->Sendable())
        m_replies->Flush();
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = m_serverAddr;
    to.sin_port = htons(m_serverPort);
    ssize_t n;
    do {
        n = ::sendto(m_socket, datagram, length, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : int(n);
}

bool TNetUdpService::GatherReply(const void *datagram, std::size_t length, const char *sentLine, const char *failedLine)
{
    return m_socket >= 0 && length <= kMaxDatagram && m_replies->Add(datagram, length, sentLine, failedLine);
}

void TNetUdpService::receive(const uint8_t *datagram, std::size_t length, const sockaddr_in &from)
{
    ++m_received;
    if (from.sin_family != AF_INET || !FromServer(from.sin_addr.s_addr)) {
        char address[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        drop("foreign", "net: datagram of %zu bytes from %s:%u dropped (not the server)!", length, address,
             unsigned(ntohs(from.sin_port)));
        return;
    }
    Dispatch(datagram, length);
}

bool TNetUdpService::FromServer(uint32_t address) const { return address == m_serverAddr; }

void TNetUdpService::drop(const char *kind, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    m_drops.NoteV(kind, format, args);
    va_end(args);
}

void TNetUdpService::Dispatch(const uint8_t *datagram, std::size_t length)
{
    if (length < kMinDatagram) {
        drop("short", "net: datagram of %zu bytes ignored (shorter than the header)!", length);
        return;
    }
    if (length > kMaxDatagram) {
        drop("long", "net: datagram of %zu bytes dropped (longer than %zu)!", length, kMaxDatagram);
        return;
    }
    uint8_t lead = datagram[4];
    uint8_t family = datagram[5];
    if (lead != 0x50) {
        drop("lead", "net: datagram with message code %02x%02x.. dropped!", lead, family);
        return;
    }
    if (family == 0x05) {
        if (m_chatHandler && m_chatHandler(datagram, length)) {
            ++m_delivered;
        } else {
            drop("unrouted", "net: datagram of group 0x5005 dropped (no messaging bridge)!");
        }
        return;
    }
    uint32_t message = 0;
    switch (family) {
    case 0x01:
        message = WM_NET_LOGIN;
        break;
    case 0x02:
        message = WM_NET_CALL;
        break;
    case 0x03:
        message = WM_NET_NOTIFY;
        break;
    case 0x04:
        message = WM_NET_VIDEOPUSH;
        break;
    default:
        drop("family", "net: datagram of unknown group 0x50%02x dropped!", family);
        return;
    }
    const uint32_t code = (uint32_t(datagram[4]) << 24) | (uint32_t(datagram[5]) << 16) |
                          (uint32_t(datagram[6]) << 8) | uint32_t(datagram[7]);
    const DatagramScreen screen = ScreenMessageCode(code);
    if (!screen.known) {
        drop("code", "net: datagram with message code %#x dropped (not received by the console)!", code);
        return;
    }
    if (screen.shortText && length < screen.minLength) {
        // The handler's own line, written here: the datagram never reaches it.
        m_drops.Note(screen.shortText, screen.shortText, unsigned(length));
        return;
    }
    if (!m_bus || !m_bus->HasSubscriber(message)) {
        drop("unrouted", "net: datagram of group 0x50%02x dropped (no window took it)!", family);
        return;
    }
    // One copy of exactly the datagram's bytes (QByteArray keeps a zero byte behind them).
    QByteArray copy(reinterpret_cast<const char *>(datagram), qsizetype(length));
    if (m_intake.Push(screen.lane, message, std::move(copy)))
        ++m_queued;
    else
        drop("full", "net: intake queue full, datagram with message code %#x dropped!", code);
}

void TNetUdpService::deliver(uint32_t message, const QByteArray &datagram)
{
    // Counted before the handing over: a handler may stop the network layer, and this
    // service with it.
    if (m_bus && m_bus->HasSubscriber(message)) {
        ++m_delivered;
        const std::shared_ptr<CUdpReplyBatch> batch = m_replies; // outlives a handler that frees this service
        batch->Enter();
        m_bus->Deliver(message, datagram);
        batch->Leave();
        return;
    }
    const unsigned family = message == WM_NET_LOGIN    ? 0x01
                            : message == WM_NET_CALL   ? 0x02
                            : message == WM_NET_NOTIFY ? 0x03
                                                       : 0x04;
    drop("unrouted", "net: datagram of group 0x50%02x dropped (no window took it)!", family);
}

void TNetUdpService::flushReplies()
{
    // What the gate completes may free this service: the batch outlives it.
    const std::shared_ptr<CUdpReplyBatch> batch = m_replies;
    batch->Flush();
}

void TNetUdpService::DrainIntake() { m_intake.Drain(true); }

TNetUdpService::Stats TNetUdpService::GetStats() const
{
    Stats s;
    s.received = m_received.load();
    s.queued = m_queued.load();
    s.delivered = m_delivered.load();
    s.dropped = m_drops.Total();
    s.foreign = m_drops.Count("foreign");
    s.tooShort = m_drops.Count("short");
    s.tooLong = m_drops.Count("long");
    s.badLead = m_drops.Count("lead");
    s.badFamily = m_drops.Count("family");
    s.badCode = m_drops.Count("code");
    s.badLength = s.dropped - s.foreign - s.tooShort - s.tooLong - s.badLead - s.badFamily - s.badCode -
                  m_drops.Count("unrouted") - m_drops.Count("full");
    s.unrouted = m_drops.Count("unrouted");
    s.queueFull = m_drops.Count("full");
    s.queuePeak = m_intake.PeakCount();
    s.repliesGathered = m_replies->Sent() + m_replies->Failed();
    s.replyCalls = m_replies->Calls();
    return s;
}
