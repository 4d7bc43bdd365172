#pragma once
// The rate limit of the media layer's lines about junk received and pipeline errors,
// shared by the units of the media session manager. Internal to medialib.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace medialib {

// Junk may arrive at any rate: the line of a kind is written at most once a minute,
// and the next one carries the count of those left out.
class DropLog {
public:
    // The number left out since the kind's last line when its line is due now, else -1.
    long long Due(const std::string &kind)
    {
        std::lock_guard<std::mutex> lk(m_lock);
        const auto now = std::chrono::steady_clock::now();
        auto it = m_kinds.find(kind);
        if (it == m_kinds.end()) {
            if (m_kinds.size() < kMaxKinds)
                m_kinds.emplace(kind, Kind{now, 0});
            return 0;
        }
        if (now - it->second.last < std::chrono::minutes(1)) {
            ++it->second.leftOut;
            return -1;
        }
        it->second.last = now;
        return (long long)std::exchange(it->second.leftOut, 0);
    }

    // Forgets every kind: a new start of the media layer says each again at once.
    void Clear()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_kinds.clear();
    }

private:
    static constexpr size_t kMaxKinds = 256;
    struct Kind {
        std::chrono::steady_clock::time_point last;
        unsigned long long leftOut = 0;
    };
    std::mutex m_lock;
    std::map<std::string, Kind> m_kinds;
};

// One for the whole layer (MediaSessionMgr.cpp); tmedia_drop_log_reset clears it.
extern DropLog g_dropLog;

// The end of a rate-limited line: how many of its kind were left out since the last one.
inline std::string LeftOutNote(long long leftOut)
{
    return leftOut > 0 ? " (" + std::to_string(leftOut) + " more since the last report)" : std::string();
}

} // namespace medialib
