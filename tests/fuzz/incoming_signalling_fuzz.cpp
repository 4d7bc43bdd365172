// What the dispatch server sends about calls and video pushes, handled against a set
// of lines, sessions and windows. The input is a list of datagrams (two length bytes
// before each); an open call alert is answered after the datagram that follows its
// opening, the way a release or another setup can arrive while the dispatcher decides.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dispatch/IncomingSignalling.h"
#include "tests/support/DispatchFakes.h"

using namespace zoxtest;

namespace {
struct Stream {
    const uint8_t *p;
    size_t n;
    bool Next(std::vector<uint8_t> &out)
    {
        if (n < 2)
            return false;
        size_t length = (size_t(p[0]) << 8 | p[1]) % 1600;
        p += 2;
        n -= 2;
        length = std::min(length, n);
        out.assign(p, p + length);
        p += length;
        n -= length;
        return true;
    }
};

ST_ZOX_SYSTEM_LINE Line(const std::string &name, uint8_t softPhone)
{
    ST_ZOX_SYSTEM_LINE l;
    l.lineName = name;
    l.status = 1;
    l.softPhone = softPhone;
    return l;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FakeLineHost lineHost;
    FakeSessionHost sessions;
    CDispatchLineTable lines {lineHost};
    lines.RebuildDispatchLines({Line("5000", 1), Line("500001", 0), Line("500003", 1)});
    sessions.AddUser("3001", "Driver One");
    FakeTile tile;
    FakeIncomingCallHost host {lines, sessions};
    host.freeTile = &tile;
    CIncomingSignalling handler {host};
    host.Follow(handler);

    Stream in {data, size};
    auto deliver = [&](const std::vector<uint8_t> &b) {
        if (b.size() >= 6 && b[4] == 0x50 && b[5] == 0x04)
            handler.OnNetVideoPush(b.data(), b.size());
        else
            handler.OnNetCall(b.data(), b.size());
    };
    std::vector<uint8_t> b;
    bool waited = false; // the open alert has seen one datagram
    for (int i = 0; i < 32 && in.Next(b); ++i) {
        deliver(b);
        lineHost.clock.Advance(5000);
        if (!host.alertVisible) {
            waited = false;
        } else if (!waited) {
            waited = true;
        } else {
            host.CloseAlert();
            handler.OnCallAlertAnswer(host.alertId, b.empty() ? 2 : 1 + (b.back() & 1));
            waited = false;
        }
    }
    lines.DropAllSessions();
    return 0;
}
