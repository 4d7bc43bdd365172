#pragma once
// TNetUdpService: the console's UDP socket toward the dispatch server.
//
// Bound to System/LocalIpAddr port 8888 (never with SO_REUSEADDR, so a second console
// or another program on that port makes the bind fail); sends to System/ServerIpAddr
// port 8888. Its receive thread (CUdpReceiveLoop) sees each datagram at its real length
// and routes it:
//   - from any other address than the server's (System/ServerIpAddr): dropped (nobody
//     else may log the console out or write its cache); the server may answer from any
//     port of its address (FromServer);
//   - shorter than 16 bytes or longer than 1500: dropped;
//   - byte 4 not 0x50: dropped;
//   - group 0x5005: to the messaging bridge's handler on the receive thread (dropped
//     when there is none);
//   - groups 0x5001..0x5004: screened (DatagramScreen: a code the console receives,
//     long enough for its handler), then queued (CNetIntakeQueue, bounded) for the
//     thread that created the service, which hands each one through the message bus
//     as WM_NET_LOGIN, WM_NET_CALL, WM_NET_NOTIFY, WM_NET_VIDEOPUSH. Registration
//     datagrams go first, then call signalling, video push and notices, each family
//     within its turn of the handling time (no flood of one holds back another);
//     each family has its own bound, and a datagram beyond its family's bound is dropped;
//   - any other family: dropped.
// Every dropped datagram is counted by its kind; each kind writes a log line at most
// once a minute, with its count.
// Send() may be called from any thread while the receive thread runs.
//
// Replies to notices (SendReply) that the handling thread sends while it handles the
// intake's datagrams are gathered and go out together with one sendmmsg(2) at the end
// of the intake's slice (CUdpReplyBatch), each with its own bytes and in the order they
// were given; any other datagram the handling thread sends meanwhile (a call's or the
// registration's) sends the gathered replies first and then goes out at once.
//
// A reply is the console's word that its notice's state is kept. Where the notices'
// states are written behind (the cache's commit on its own worker thread), the cache is
// the replies' gate (IReplyGate): while it says that states of the gathered replies'
// notices wait for their commit, the slice's replies are handed to the gate, which sends
// them once that commit has landed (the notices' later steps run first). The handling
// thread goes on meanwhile: it never waits for the disk. Replies handed over go out in
// the order given; a datagram sent at once goes ahead of them: no call answer waits for
// a commit.
#include <functional>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "core/RateLimitedLog.h"
#include "core/net/NetIntakeQueue.h"
#include "core/net/UdpReceiveLoop.h"

class CNetMessageBus;

// What the gathered replies wait for before they go out: the states their notices
// wrote, committed. Called on the handling thread only, never while the network
// layer's lock is held (what it completes may send).
class IReplyGate {
public:
    virtual ~IReplyGate() = default;
    // True while replies gathered now would claim states not yet committed (or replies
    // handed over earlier still wait: the later ones go after them).
    virtual bool Waiting() const = 0;
    // Commits what the replies wait for, and returns once it is; the notices' steps
    // after their write (log lines, events) run here, and so do the releases handed
    // over before, in their order.
    virtual void Open() = 0;
    // Has what the replies gathered now wait for committed, and calls `release` (on the
    // handling thread) once it has landed and the notices' steps before it ran; returns
    // at once. A gate that commits in place opens and releases here.
    virtual void OpenThen(std::function<void()> release)
    {
        Open();
        release();
    }
};

// The replies gathered while the handling thread handles the intake's datagrams. Only
// the thread that made the batch gathers, and only between Enter and Leave (the handling
// of one datagram); everywhere else Add refuses and the caller sends at once.
//
// Flush sends what is gathered with as few sendmmsg calls as the kernel allows: a call
// that sent only the first n replies is continued with the rest, a reply the kernel
// refuses is counted as failed and the rest go on. Each reply's log line (sent or
// failed) is written as its result is known, in the replies' order. With a gate that
// waits, Flush hands the gathered replies to it (IReplyGate::OpenThen) and they go out
// once their commit has landed; a full batch keeps gathering until the slice's end (one
// commit for the slice's states, not one for every kMaxReplies).
class CUdpReplyBatch {
public:
    // The most replies gathered before they go out, and the most given to one sendmmsg.
    static constexpr std::size_t kMaxReplies = 64;
    using SendMany = int (*)(int socket, mmsghdr *messages, unsigned count, int flags);

    explicit CUdpReplyBatch(SendMany sendMany = &::sendmmsg);
    ~CUdpReplyBatch();
    CUdpReplyBatch(const CUdpReplyBatch &) = delete;
    CUdpReplyBatch &operator=(const CUdpReplyBatch &) = delete;

    // Where the replies go; a socket below 0 fails every reply.
    void SetTarget(int socket, const sockaddr_in &to);
    // The handling of one datagram begins and ends (they nest).
    void Enter() { ++m_depth; }
    void Leave() { --m_depth; }
    // Gathers a copy of the reply when this is the batch's thread inside Enter/Leave:
    // true. Otherwise false, and nothing is kept. The lines are the log texts written
    // once the reply went out or failed; they must outlive the batch (text literals).
    bool Add(const void *datagram, std::size_t length, const char *sentLine, const char *failedLine);
    // Sends what is gathered (on the batch's thread; nothing when nothing is); when the
    // gate waits, hands it to the gate, which sends it once the commit has landed
    // (`wait`: opens the gate and sends before returning, for an owner that goes away).
    void Flush(bool wait = false);
    // The gate the replies wait for (nullptr: none); it must outlive its use here.
    void SetGate(IReplyGate *gate) { m_gate = gate; }
    // The gathered replies may go out now without opening the gate (nothing of them
    // waits for a commit, and the gate is not being opened).
    bool Sendable() const { return !m_opening && (!m_gate || !m_gate->Waiting()); }
    // On the batch's thread only.
    std::size_t Pending() const { return m_replies.size(); }
    bool OnOwnThread() const { return std::this_thread::get_id() == m_thread; }
    // Replies sent and failed since the batch was made, and the sendmmsg calls made.
    uint64_t Sent() const { return m_sent.load(std::memory_order_relaxed); }
    uint64_t Failed() const { return m_failed.load(std::memory_order_relaxed); }
    uint64_t Calls() const { return m_calls.load(std::memory_order_relaxed); }

private:
    struct Reply {
        std::size_t offset, length;
        const char *sentLine, *failedLine;
    };
    // Sends the replies (their bytes one after another) and writes their lines.
    void Send(std::vector<Reply> &replies, std::vector<uint8_t> &bytes);

    SendMany m_sendMany;
    int m_socket = -1;
    sockaddr_in m_to {};
    // Replies handed to the gate find the batch through this; they fail once it is gone.
    std::shared_ptr<CUdpReplyBatch *> m_self = std::make_shared<CUdpReplyBatch *>(this);
    const std::thread::id m_thread = std::this_thread::get_id();
    int m_depth = 0;
    IReplyGate *m_gate = nullptr;
    bool m_opening = false; // the gate is being opened (by Flush)
    std::vector<uint8_t> m_bytes; // the replies' bytes, one after another
    std::vector<Reply> m_replies;
    std::atomic<uint64_t> m_sent {0}, m_failed {0}, m_calls {0}; // read by any thread
};

class TNetUdpService {
public:
    // Handler of group 0x5005 datagrams, called on the receive thread with the receive
    // buffer itself (valid only during the call); false when no bridge took it.
    using ChatHandler = bool (*)(const uint8_t *datagram, std::size_t length);

    static constexpr std::size_t kMinDatagram = 16;
    static constexpr std::size_t kMaxDatagram = 1500;
    static constexpr std::size_t kReceiveSize = CUdpReceiveLoop::kBufferSize;

    // Opens the socket from g_pSystemConfig and, when it is open, starts the receive
    // thread. bus and chatHandler may be empty; both must outlive the service. The
    // datagrams for the windows are handed over on the thread that creates the service.
    TNetUdpService(CNetMessageBus *bus, ChatHandler chatHandler,
                   CNetIntakeQueue::Limits limits = CNetIntakeQueue::Limits {});
    // Stops the receive thread (within one wake-up) and closes the socket.
    ~TNetUdpService();
    TNetUdpService(const TNetUdpService &) = delete;
    TNetUdpService &operator=(const TNetUdpService &) = delete;

    // 2 when the socket is open, 0 otherwise.
    int IsOpen() const { return m_socket >= 0 ? 2 : 0; }
    // -1 no socket (or a socket error), -2 length above 1500 (nothing sent), else the
    // number of bytes sent.
    int Send(const void *datagram, std::size_t length);
    // A reply to a notice: gathered with the replies of the intake's slice when the
    // handling thread sends it while it handles a datagram (it goes out by the slice's
    // end, CUdpReplyBatch): true. Otherwise false, and nothing is sent: the caller
    // opens the gate (on the handling thread) and sends it at once with Send.
    // The line for its result, sentLine or failedLine (text literals), is written once
    // the result is known.
    bool GatherReply(const void *datagram, std::size_t length, const char *sentLine, const char *failedLine);
    // The replies' gate (nullptr: none), and the thread that may open it.
    void SetReplyGate(IReplyGate *gate) { m_replies->SetGate(gate); }
    bool OnHandlingThread() const { return m_replies->OnOwnThread(); }
    // The source check: true for the configured server's address (network order), from
    // whatever port: a server behind port translation answers from another one. The
    // address keeps strangers out.
    bool FromServer(uint32_t address) const;
    // The routing step; called on the receive thread. length is the datagram's real
    // length; at most kReceiveSize bytes are read from datagram.
    void Dispatch(const uint8_t *datagram, std::size_t length);

    // Counters for the log and the tests.
    struct Stats {
        uint64_t received = 0;  // datagrams read from the socket
        uint64_t queued = 0;    // taken into the intake queue for the windows
        uint64_t delivered = 0; // handed to a window or to the bridge
        uint64_t dropped = 0;   // every dropped datagram, of all kinds below
        uint64_t foreign = 0;   // from another address than the server's
        uint64_t tooShort = 0;  // shorter than the header
        uint64_t tooLong = 0;   // longer than 1500 bytes
        uint64_t badLead = 0;   // byte 4 not 0x50
        uint64_t badFamily = 0; // no such message group
        uint64_t badCode = 0;   // a code the console does not receive
        uint64_t badLength = 0; // shorter than its message's minimum
        uint64_t unrouted = 0;  // no window (or bridge) took it
        uint64_t queueFull = 0; // the intake queue's bound was reached
        uint64_t queuePeak = 0; // most datagrams queued at one time
        uint64_t repliesGathered = 0; // replies sent or failed from the slices' batches
        uint64_t replyCalls = 0;      // the sendmmsg calls that sent them
    };
    Stats GetStats() const;
    // Handles what is queued now, on the handling thread (tests).
    void DrainIntake();

private:
    int openSocket();
    void receive(const uint8_t *datagram, std::size_t length, const sockaddr_in &from);
    void deliver(uint32_t message, const QByteArray &datagram);
    void drop(const char *kind, const char *format, ...) __attribute__((format(printf, 3, 4)));
    void flushReplies();

    CNetMessageBus *m_bus;
    ChatHandler m_chatHandler;
    int m_socket = -1;
    uint32_t m_serverAddr = 0; // network order
    uint16_t m_serverPort = 0; // host order
    std::atomic<uint64_t> m_received {0}, m_queued {0}, m_delivered {0};
    CRateLimitedLog m_drops;
    // Shared with a running handler: the handler may free the service.
    std::shared_ptr<CUdpReplyBatch> m_replies = std::make_shared<CUdpReplyBatch>();
    CNetIntakeQueue m_intake;
    CUdpReceiveLoop m_receiver {"net"}; // last: stopped first
};
