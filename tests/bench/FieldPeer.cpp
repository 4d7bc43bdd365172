// A scripted dispatch server for trying a running console by hand (a program, not a
// test): it binds 127.0.0.2:8888 like fake_dispatch_server and serves the login, and it
// takes commands, one a line, from a file (a FIFO) or its standard input:
//
//   call [caller]            a voice set-up request to the console's line 5000
//   release [instance]       the server releases the last call that rang (or that instance)
//   notice <number> <state>  a user state notice
//   chat                     one whole one-segment chat message
//   vpush <number>           a video-push notice (a user pushing its video)
//   probe on|off             a state notice every 100 ms, its reply times kept
//   flood <family> <rate> <seconds>
//                            datagrams of family 1..5 (0x5001..0x5005) from the server's
//                            address, every second one valid and the others malformed
//   stats                    heartbeat gaps, probe replies, answers counted since the
//                            last stats; then starts counting again
//   quit
//
//   field_peer [--users 40] [--groups 5] [--commands PATH] [--server-ip 127.0.0.2 --console-ip 127.0.0.1]
//
// It prints every call-family answer of the console (with the time from the set-up to
// ringing) and every heartbeat gap; the rest is counted for `stats`.
#include "core/NumberUtils.h"
#include "dispatch/CallMessages.h"
#include "tests/support/CallJunk.h"
#include "tests/support/ChatSegments.h"
#include "tests/support/FakeLoginServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zoxtest;
using Clock = std::chrono::steady_clock;

namespace {

// Ms turns a duration into fractional milliseconds for gaps and reply times. Now gives seconds on
// the steady clock, which is not wall time, and is printed with three decimals at the start of
// each output line.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// The reference is passed through to MakeUserStateNotify as its last argument. Probes and family-3
// floods choose it so that a reply carrying the same reference can be matched in Run.
Bytes StateNotice(uint32_t ref, const std::string &number, uint32_t callState)
{
    return CFakeLoginServer::MakeUserStateNotify(number, 1, callState, 0, 0, {}, ref);
}

// The header carries the sender reference and kNoReference. The pushing user's number is packed as
// BCD digits into the fixed-size target field before the message is laid out with
// kVpNotifyInLayout.
Bytes VpNotify(uint32_t senderRef, const std::string &number, uint32_t instance)
{
    using namespace zox::call;
    CallMessage m;
    m.header = {1, 0, senderRef, kNoReference};
    m.serviceType = 1;
    m.pushInstance = instance;
    EncodeBcdDigits(number, m.target.data(), m.target.size());
    return WriteMessage(kVpNotifyInLayout, m);
}

// The text goes in without its terminating NUL (sizeof - 1). The single segment is base64-encoded
// and wrapped in a chat request that carries serverRef.
Bytes ChatMessage(uint32_t serverRef, uint32_t ssn)
{
    const char text[] = "Unit 14 at the harbour gate, all quiet.";
    Bytes s = ChatSegment(ssn, 1, 1, Bytes(text, text + sizeof text - 1));
    Bytes d = ChatRequest(serverRef, ChatBase64(s));
    return d;
}

// Applies one of three random corruptions, and none of them touches the first eight bytes that Run
// reads the message code from. Case 0 truncates to a length in [8, size), so a 40-byte message
// becomes 8..39 bytes; a message of 8 bytes or fewer stays as it is. Case 1 appends random bytes,
// so 40 bytes grow to 41..1500. The last case flips one to four single bits past byte 8.
void Mangle(Bytes &b, std::mt19937 &rng)
{
    switch (rng() % 3) {
    case 0:
        b.resize(b.size() > 8 ? 8 + rng() % (b.size() - 8) : b.size());
        break;
    case 1: {
        const std::size_t to = b.size() + 1 + rng() % (1500 - std::min<std::size_t>(b.size(), 1400));
        while (b.size() < to)
            b.push_back(uint8_t(rng()));
        break;
    }
    default:
        for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k)
            b[8 + rng() % (b.size() - 8)] ^= uint8_t(1u << (rng() % 8));
        break;
    }
}

// The receiving thread (Run), an optional probe thread, the command loop and detached flood
// threads all send from one UDP socket. m_lock guards m_login, the timing maps and the counters.
// References come from the atomic m_ref, so concurrent senders never reuse one.
class Peer {
public:
    // The login server is configured before the socket exists, because Run starts handling login
    // messages as soon as its thread starts. On a bind failure this returns false with errno still
    // set, and main reports it.
    bool Start(int groups, int users, const std::string &serverIp, const std::string &consoleIp)
    {
        m_login.account = "8001";
        m_login.password = "1234";
        m_login.ownNumber = "5000";
        m_login.usersPerPage = 10;
        m_login.Populate(groups, users, 2);
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Receive and send buffers of 8 MiB are requested, leaving room for flood bursts of
        // thousands of datagrams per second; the kernel may grant less.
        int size = 8 << 20;
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(8888);
        ::inet_pton(AF_INET, serverIp.c_str(), &a.sin_addr);
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return false;
        m_console.sin_family = AF_INET;
        m_console.sin_port = htons(8888);
        ::inet_pton(AF_INET, consoleIp.c_str(), &m_console.sin_addr);
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    // The probe loop and Run check m_stop, so each joins within about one 100 ms probe sleep or
    // one 50 ms poll timeout. Flood threads also check m_stop but are detached and not joined
    // here.
    void Stop()
    {
        m_stop = true;
        if (m_probe.joinable())
            m_probe.join();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Retries only while the kernel reports full buffers (ENOBUFS or EAGAIN). Any other error
    // drops the datagram without a report.
    void Send(const Bytes &b)
    {
        while (::sendto(m_socket, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&m_console),
                        sizeof m_console) < 0 &&
               (errno == ENOBUFS || errno == EAGAIN))
            std::this_thread::yield();
    }

    // Starts from 0x1000, so the first reference is 0x1001.
    uint32_t NextRef() { return ++m_ref; }

    void Call(const std::string &caller)
    {
        // The counter's low 16 bits go under the 0x0099 prefix, so counter 0x1001 gives reference
        // 0x00991001.
        const uint32_t ref = 0x00990000u | (NextRef() & 0xFFFF);
        {
            std::lock_guard<std::mutex> l(m_lock);
            // The send time is stored before sending, so Run cannot see the console's answer
            // before the set-up time exists.
            m_setupSent[ref] = Clock::now();
        }
        Send(SetupRequestTo("5000", ref, caller, 40000));
        std::printf("%.3f call: set-up %#x from %s sent\n", Now(), ref, caller.c_str());
    }
    void Release(int64_t to = -1)
    {
        uint32_t instance;
        {
            std::lock_guard<std::mutex> l(m_lock);
            // A negative argument selects the instance Run last recorded from an answer with
            // result 1. That is 0 until such an answer arrives.
            instance = to >= 0 ? uint32_t(to) : m_lastInstance;
            m_releaseSent = Clock::now();
        }
        Send(ReleaseRequestTo("5000", 0x00980000u | (NextRef() & 0xFFFF), instance));
        std::printf("%.3f call: release of instance %#x sent\n", Now(), instance);
    }
    void Notice(const std::string &number, uint32_t state)
    {
        const uint32_t ref = NextRef();
        Send(StateNotice(ref, number, state));
    }
    // Both the server reference and the chat sequence number are drawn from the shared counter.
    // VPush's push instance is 0x10 plus a reference's low byte, so it lies in 0x10..0x10F.
    void Chat() { Send(ChatMessage(NextRef(), 0x40000000u + NextRef())); }
    void VPush(const std::string &number) { Send(VpNotify(NextRef(), number, 0x10 + (NextRef() & 0xFF))); }

    void Probe(bool on)
    {
        // A second "on" while probing is ignored. "off" clears the flag and joins, which can take
        // up to one 100 ms sleep.
        if (on && !m_probing) {
            m_probing = true;
            m_probe = std::thread([this] {
                while (m_probing && !m_stop) {
                    // Probe references use the 0x70 prefix and 24 counter bits, so they never
                    // collide with call, release or flood references.
                    const uint32_t ref = 0x70000000u | (NextRef() & 0xFFFFFF);
                    {
                        std::lock_guard<std::mutex> l(m_lock);
                        m_probeSent[ref] = Clock::now();
                    }
                    Send(StateNotice(ref, "100001", 0));
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
        } else if (!on && m_probing) {
            m_probing = false;
            m_probe.join();
        }
    }

    void Flood(int family, int rate, int seconds)
    {
        // Seeding with the family makes the junk the same on every run of a given family.
        std::mt19937 rng(20261212u + unsigned(family));
        std::vector<Bytes> valid;
        for (int i = 0; i < 512; ++i) {
            const uint32_t ref = 0x60000000u | uint32_t(i);
            switch (family) {
            case 1: { // heartbeat responses to no request, operation notices
                std::lock_guard<std::mutex> l(m_lock);
                // Family 1 builds through m_login, which Run uses concurrently, so it needs the
                // lock.
                valid.push_back(i % 2 ? m_login.MakeHeartbeatResponse(ref)
                                      : m_login.MakeOpNotify("100001", "100002", 1, 1));
                break;
            }
            case 2: // releases of calls that do not exist, on a line the console does not have
                valid.push_back(ReleaseRequestTo("4999", ref, 0x7000 + uint32_t(i)));
                break;
            case 3:
                valid.push_back(StateNotice(ref, std::to_string(100000 + i % 40), uint32_t(i % 3)));
                break;
            case 4: // video-push releases of pushes that do not exist
                // Built byte by byte, with i in the last two bytes (high byte first) so that each
                // of the 512 messages differs.
                valid.push_back({0, 0, 0, 1, 0x50, 0x04, 0x00, 0x05, 0, 0, 0, 0, 0x60, 0, uint8_t(i >> 8), uint8_t(i)});
                break;
            // Any family number other than 1..4, including 5, floods chat messages.
            default:
                valid.push_back(ChatMessage(ref, 0x20000000u + uint32_t(i)));
                break;
            }
        }
        std::vector<Bytes> junk;
        for (int i = 0; i < 512; ++i) {
            // Junk message i is a mangled copy of valid message i.
            Bytes b = valid[std::size_t(i)];
            Mangle(b, rng);
            junk.push_back(b);
        }
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        uint64_t sent = 0;
        std::uniform_int_distribution<uint32_t> any;
        while (Clock::now() < end && !m_stop) {
            // Datagram number `sent` is due at start + sent/rate seconds; at a rate of 3000,
            // datagram 300 is due at 100 ms. When the loop falls behind, it sends without sleeping
            // until it catches up.
            const auto due = start + std::chrono::nanoseconds(int64_t(1e9 * double(sent) / rate));
            if (Clock::now() < due) {
                std::this_thread::sleep_until(due);
                continue;
            }
            // Even counts send valid[sent/2], odd counts send junk[sent/2], both wrapping at 512:
            // sent 0 gives valid 0, sent 1 gives junk 0, sent 2 gives valid 1.
            Bytes b = sent % 2 ? junk[sent / 2 % junk.size()] : valid[sent / 2 % valid.size()];
            if (family == 3 && sent % 2 == 0) // fresh references, so that every notice counts
                CFakeLoginServer::PutU32(b.data() + 8, 0x60000000u | uint32_t(sent & 0xFFFFFFF));
            if (family == 5 && sent % 2 == 0) {
                // Each valid chat is rebuilt with a reference and sequence number taken from the
                // count, instead of reusing the 512 stored copies.
                b = ChatMessage(0x60000000u | uint32_t(sent & 0xFFFFFFF), 0x20000000u + uint32_t(sent));
            }
            Send(b);
            ++sent;
        }
        std::printf("%.3f flood: family 0x500%d, %llu datagrams in %.1f s\n", Now(), family,
                    (unsigned long long)sent, Ms(Clock::now() - start) / 1000);
    }

    void Stats()
    {
        std::lock_guard<std::mutex> l(m_lock);
        std::vector<double> replies;
        int unanswered = 0;
        // A probe still in flight at this moment counts as unanswered.
        for (auto &[ref, at] : m_probeSent) {
            auto a = m_probeAnswered.find(ref);
            if (a == m_probeAnswered.end())
                ++unanswered;
            else
                replies.push_back(Ms(a->second - at));
        }
        std::sort(replies.begin(), replies.end());
        // Nearest-rank percentile: the index is p*(n-1) rounded. With 11 replies, p50 takes index
        // 5 and p99 takes index 10 (9.9 + 0.5 rounds down to 10).
        auto pct = [&](double p) {
            return replies.empty() ? 0.0 : replies[std::min(replies.size() - 1, std::size_t(p * double(replies.size() - 1) + 0.5))];
        };
        // Once any heartbeat has been seen, the time since the last one also counts, so a stalled
        // heartbeat shows up even when no new beat arrives. m_lastBeat is never reset.
        const double gap = m_lastBeat.time_since_epoch().count() ? std::max(m_maxGap, Ms(Clock::now() - m_lastBeat)) : m_maxGap;
        std::printf("%.3f stats: heartbeats %d, longest gap %.2f s; probes %zu, unanswered %d, reply p50 %.1f ms "
                    "p99 %.1f ms max %.1f ms; notice replies %llu, chat acks %llu, call answers %llu, other %llu\n",
                    Now(), m_beats, gap / 1000, m_probeSent.size(), unanswered, pct(0.5), pct(0.99),
                    replies.empty() ? 0.0 : replies.back(), (unsigned long long)m_noticeReplies,
                    (unsigned long long)m_chatAcks, (unsigned long long)m_callAnswers, (unsigned long long)m_other);
        std::fflush(stdout);
        // Clearing m_probeSent means replies to probes sent before this call are no longer
        // matched, because Run looks them up there.
        m_probeSent.clear();
        m_probeAnswered.clear();
        m_beats = 0;
        m_maxGap = 0;
        m_noticeReplies = m_chatAcks = m_callAnswers = m_other = 0;
    }

private:
    void Run()
    {
        uint8_t buf[2048];
        pollfd p {m_socket, POLLIN, 0};
        while (!m_stop) {
            // The 50 ms timeout lets the loop notice m_stop. After a wake-up, non-blocking
            // receives drain every queued datagram.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            for (;;) {
                const ssize_t n = ::recv(m_socket, buf, sizeof buf, MSG_DONTWAIT);
                if (n < 0)
                    break;
                // Datagrams shorter than the 8 bytes needed for the code are skipped.
                if (n < 8)
                    continue;
                const Clock::time_point at = Clock::now();
                const uint32_t code = CFakeLoginServer::GetU32(buf + 4);
                // Byte 5, the second byte of the code, selects the family. Family 0x01 goes to the
                // login server, whose answers are sent after the lock is released.
                if (buf[5] == 0x01) {
                    std::vector<Bytes> answers;
                    {
                        std::lock_guard<std::mutex> l(m_lock);
                        if (code == 0x50010005) {
                            ++m_beats;
                            // A zero time point means no heartbeat yet, so the first beat only
                            // sets m_lastBeat. Later gaps longer than m_gapReport (3500 ms) are
                            // printed.
                            if (m_lastBeat.time_since_epoch().count()) {
                                const double gap = Ms(at - m_lastBeat);
                                m_maxGap = std::max(m_maxGap, gap);
                                if (gap > m_gapReport)
                                    std::printf("%.3f heartbeat after %.2f s\n", Now(), gap / 1000);
                            }
                            m_lastBeat = at;
                        } else {
                            std::printf("%.3f login: message %#x (%zd bytes)\n", Now(), code, n);
                        }
                        answers = m_login.Handle(buf, std::size_t(n));
                        // Nothing in this program reads these two collections, so they are emptied
                        // after every message.
                        m_login.noticeReplies.clear();
                        m_login.unknown.clear();
                    }
                    for (const Bytes &a : answers)
                        Send(a);
                    std::fflush(stdout);
                    continue;
                }
                std::lock_guard<std::mutex> l(m_lock);
                // Matches a reply to a probe by the reference at bytes 12..15. emplace keeps the
                // first reply to a reference if duplicates arrive. Replies to other notices are
                // only counted.
                if (code == 0x50030002 || code == 0x50030006) {
                    ++m_noticeReplies;
                    if (n >= 16) {
                        const uint32_t ref = CFakeLoginServer::GetU32(buf + 12);
                        if (m_probeSent.count(ref))
                            m_probeAnswered.emplace(ref, at);
                    }
                } else if (code == 0x50050002) {
                    ++m_chatAcks;
                } else if (buf[5] == 0x02) {
                    ++m_callAnswers;
                    const uint32_t to = n >= 16 ? CFakeLoginServer::GetU32(buf + 12) : 0;
                    std::string extra;
                    // Reports buf[16] and the time since the set-up whose reference equals `to`,
                    // or -1 when none matches. When buf[16] is 1, bytes 10..11 become the instance
                    // that a bare "release" targets.
                    if (code == 0x50020002 && n >= 20) {
                        auto s = m_setupSent.find(to);
                        char t[160];
                        std::snprintf(t, sizeof t, " result/progress %u, console ref %#x, %.1f ms after the set-up",
                                      buf[16], CFakeLoginServer::GetU32(buf + 8), s == m_setupSent.end() ? -1.0 : Ms(at - s->second));
                        extra = t;
                        if (buf[16] == 1)
                            m_lastInstance = uint32_t(buf[10]) << 8 | buf[11];
                    } else if (code == 0x50020006) {
                        char t[80];
                        std::snprintf(t, sizeof t, " %.1f ms after the release", Ms(at - m_releaseSent));
                        extra = t;
                    } else if (code == 0x50020005) {
                        // The console hangs up: answer as a server would.
                        Bytes r = ReleaseRequestTo("5000", 0x00970000u | (++m_ref & 0xFFFF), CFakeLoginServer::GetU32(buf + 8));
                        CFakeLoginServer::PutU32(r.data() + 4, 0x50020006);
                        CFakeLoginServer::PutU32(r.data() + 12, CFakeLoginServer::GetU32(buf + 8));
                        r.resize(24);
                        Send(r);
                        extra = " (the console hangs up; release response sent)";
                    }
                    std::printf("%.3f call: message %#x (%zd bytes) to %#x%s\n", Now(), code, n, to, extra.c_str());
                    std::fflush(stdout);
                } else {
                    ++m_other;
                    // m_otherPrinted is never reset, so only the first 50 such messages of the
                    // whole run are printed.
                    if (m_otherPrinted < 50) {
                        ++m_otherPrinted;
                        std::printf("%.3f other: message %#x (%zd bytes)\n", Now(), code, n);
                        std::fflush(stdout);
                    }
                }
            }
        }
    }

    int m_socket = -1;
    sockaddr_in m_console {};
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_probing {false};
    std::atomic<uint32_t> m_ref {0x1000};
    std::thread m_thread, m_probe;
    std::mutex m_lock;
    CFakeLoginServer m_login;
    // m_setupSent is never cleared, so set-up times stay matchable for the whole run.
    std::map<uint32_t, Clock::time_point> m_setupSent, m_probeSent, m_probeAnswered;
    Clock::time_point m_releaseSent {}, m_lastBeat {};
    uint32_t m_lastInstance = 0;
    int m_beats = 0;
    // Both in milliseconds; m_gapReport is the heartbeat gap beyond which Run prints a line.
    double m_maxGap = 0, m_gapReport = 3500;
    uint64_t m_noticeReplies = 0, m_chatAcks = 0, m_callAnswers = 0, m_other = 0;
    int m_otherPrinted = 0;
};

} // namespace

int main(int argc, char **argv)
{
    int groups = 5, users = 40;
    std::string commands, serverIp = "127.0.0.2", consoleIp = "127.0.0.1";
    // Options are read in pairs. An unknown key is skipped together with its value, and a last key
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--users")
            users = std::atoi(argv[i + 1]);
        else if (key == "--groups")
            groups = std::atoi(argv[i + 1]);
        else if (key == "--server-ip") // through a relay: its address and the console's as the relay gives it
            serverIp = argv[i + 1];
        else if (key == "--console-ip")
            consoleIp = argv[i + 1];
        else if (key == "--commands")
            commands = argv[i + 1];
    }
    Peer peer;
    if (!peer.Start(groups, users, serverIp, consoleIp)) {
        std::fprintf(stderr, "field_peer: cannot bind %s:8888 (%s)\n", serverIp.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("field_peer: serving 8001/1234, %d groups, %d users on %s:8888\n", groups, users, serverIp.c_str());
    std::fflush(stdout);
    bool quit = false;
    // With --commands, the file is reopened each time it reaches its end, so a FIFO keeps serving
    // successive writers. With standard input, end of input ends the program.
    while (!quit) {
        std::ifstream file;
        if (!commands.empty())
            file.open(commands);
        std::istream &in = commands.empty() ? std::cin : file;
        std::string line;
        while (!quit && std::getline(in, line)) {
            std::istringstream words(line);
            std::string verb;
            words >> verb;
            if (verb == "call") {
                std::string caller = "100001";
                words >> caller;
                peer.Call(caller);
            } else if (verb == "release") {
                std::string to;
                words >> to;
                // Base 0 accepts both 0x-prefixed and decimal instances.
                peer.Release(to.empty() ? -1 : int64_t(std::stoul(to, nullptr, 0)));
            } else if (verb == "notice") {
                std::string number;
                uint32_t state = 0;
                // A missing state reads as 0.
                words >> number >> state;
                peer.Notice(number, state);
            } else if (verb == "chat") {
                peer.Chat();
            } else if (verb == "vpush") {
                std::string number = "100002";
                words >> number;
                peer.VPush(number);
            } else if (verb == "probe") {
                std::string on;
                words >> on;
                peer.Probe(on == "on");
            } else if (verb == "flood") {
                int family = 3, rate = 3000, seconds = 30;
                words >> family >> rate >> seconds;
                // Runs detached so that commands keep being read; several floods can overlap. peer
                // outlives them because the program ends with _Exit.
                std::thread([&peer, family, rate, seconds] { peer.Flood(family, rate, seconds); }).detach();
            } else if (verb == "stats") {
                peer.Stats();
            } else if (verb == "quit") {
                quit = true;
            } else if (!verb.empty()) {
                std::printf("field_peer: unknown command %s\n", verb.c_str());
            }
            std::fflush(stdout);
        }
        if (commands.empty())
            break;
    }
    peer.Probe(false);
    peer.Stop();
    // _Exit skips destructors and stdio flushing. Output was already flushed after each command,
    // and any flood thread still running ends with the process.
    std::_Exit(0);
}
