#pragma once
// Finds the parameter sets in front of an access unit that the decoder already holds.
//
// Senders and our own parser repeat the parameter sets before every key frame (a
// recording or a forward starts there). The decoder already has them, and takes each
// again at a price: libavcodec allocates, clears and fills a picture parameter set of
// 170 KB each time, above malloc's mmap threshold, so every repeat costs a mapping and
// some forty page faults. A set that is byte for byte the last one of its kind the
// decoder was given changes nothing in it and can be left out.
//
// Only a leading run is left out (access unit delimiters and repeated sets, the usual
// head of a key frame), so what stays is one piece of the buffer, handed on without a
// copy; sets in other places go through. A set that goes through makes the lower ones
// remembered so far unknown (a new sequence set may drop the decoder's picture sets), and
// Reset() forgets everything (the decoder was opened again: new caps, a flush).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class ParameterSetRepeats {
public:
    explicit ParameterSetRepeats(bool h265 = false) : m_h265(h265) {}

    void SetH265(bool h265)
    {
        m_h265 = h265;
        Reset();
    }
    void Reset()
    {
        for (auto &s : m_last)
            s.clear();
    }

    // The number of leading bytes of an Annex-B access unit the decoder need not see:
    // 0, or the start of the first NAL unit that is neither a delimiter nor a repeated
    // parameter set (never the whole unit). Remembers the sets that go through.
    std::size_t RepeatedHead(const uint8_t *p, std::size_t n)
    {
        std::size_t head = 0;
        bool inHead = true, repeatInHead = false;
        std::size_t pos = nextStart(p, n, 0);
        while (pos < n) {
            const std::size_t payload = pos + (p[pos + 2] == 1 ? 3 : 4);
            const std::size_t end = nextStart(p, n, payload);
            const int kind = payload < end ? Kind(p[payload]) : kOther;
            if (inHead) {
                if (kind == kDelimiter || (kind >= 0 && Same(kind, p + payload, end - payload))) {
                    repeatInHead = repeatInHead || kind != kDelimiter;
                    head = end;
                    pos = end;
                    continue;
                }
                inHead = false;
            }
            if (kind >= 0)
                Remember(kind, p + payload, end - payload);
            pos = end;
        }
        // Nothing but a head (or no slice behind it): the unit goes whole.
        return repeatInHead && head < n && !inHead ? head : 0;
    }

private:
    enum { kVideo = 0, kSequence = 1, kPicture = 2, kDelimiter = 3, kOther = -1 };

    // Where the start code at or after `from` begins (its leading zero byte of a
    // four-byte code included), or n.
    static std::size_t nextStart(const uint8_t *p, std::size_t n, std::size_t from)
    {
        for (std::size_t i = from; i + 2 < n; ++i) {
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
                return i > from && p[i - 1] == 0 ? i - 1 : i;
        }
        return n;
    }
    int Kind(uint8_t header) const
    {
        if (m_h265) {
            switch ((header >> 1) & 0x3F) {
            case 32: return kVideo;
            case 33: return kSequence;
            case 34: return kPicture;
            case 35: return kDelimiter;
            default: return kOther;
            }
        }
        switch (header & 0x1F) {
        case 7: return kSequence;
        case 8: return kPicture;
        case 9: return kDelimiter;
        default: return kOther;
        }
    }
    bool Same(int kind, const uint8_t *p, std::size_t n) const
    {
        const std::vector<uint8_t> &last = m_last[std::size_t(kind)];
        return !last.empty() && last.size() == n && std::equal(last.begin(), last.end(), p);
    }
    void Remember(int kind, const uint8_t *p, std::size_t n)
    {
        if (kind == kDelimiter)
            return;
        m_last[std::size_t(kind)].assign(p, p + n);
        for (int lower = kind + 1; lower <= kPicture; ++lower)
            m_last[std::size_t(lower)].clear();
    }

    bool m_h265;
    std::array<std::vector<uint8_t>, 3> m_last; // video, sequence, picture sets
};
