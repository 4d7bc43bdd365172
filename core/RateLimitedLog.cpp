/*
 * Groups log lines by a kind key and, per kind, writes at most a burst of lines in each interval.
 * Lines beyond that are only counted, and the next written line of that kind carries the counts.
 * NoteLine and NoteLineV derive the kind from the format: text arguments are filled in and other
 * conversions are kept as written, so lines that differ only in their numbers share a kind. NoteV
 * counts, limits and formats under one mutex, then hands the line to the writer after releasing
 * it. DatagramLog is one shared instance, and WriteDatagramLog reaches it.
 */
#include "core/RateLimitedLog.h"

#include "core/Log.h"

#include <chrono>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Milliseconds of the monotonic clock; the clock used when none is given.
int64_t SteadyClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A burst of 0 becomes 1. The default writer passes the line through "%s", so a '%' in the line is
// never read as a conversion.
CRateLimitedLog::CRateLimitedLog(int64_t intervalMs, Clock clock, Writer writer, unsigned burst)
    : m_intervalMs(intervalMs), m_burst(burst ? burst : 1), m_clock(clock ? std::move(clock) : Clock(&SteadyClockMs)),
      m_writer(writer ? std::move(writer) : Writer([](const std::string &line) { WriteLog("%s", line.c_str()); }))
{
}

bool CRateLimitedLog::Note(const std::string &kind, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const bool written = NoteV(kind, format, args);
    va_end(args);
    return written;
}

bool CRateLimitedLog::NoteLine(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const bool written = NoteLineV(format, args);
    va_end(args);
    return written;
}

// LineKind consumes the argument list, so it works on a copy; NoteV then reads the arguments from
// the start.
bool CRateLimitedLog::NoteLineV(const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const std::string kind = LineKind(format, copy);
    va_end(copy);
    return NoteV(kind, format, args);
}

namespace {

// One conversion of a printf format after its '%': its flags, width, precision and
// length, and the conversion letter.
struct Conversion {
    bool starWidth = false, starPrecision = false;
    int precision = -1;
    enum { Int, Long, LongLong, Size, IntMax, PtrDiff, LongDouble } length = Int;
    char letter = 0;
    const char *end = nullptr; // past the letter
};

// Width digits are skipped, and precision is capped at 100000 so it cannot overflow. 'h' and 'hh'
// keep Int because such arguments arrive promoted to int. Example: "-5.3lld" gives precision 3,
// LongLong, letter 'd', and end just past the 'd'.
Conversion ReadConversion(const char *p)
{
    Conversion c;
    while (*p && std::strchr("-+ #0'", *p))
        ++p;
    if (*p == '*') {
        c.starWidth = true;
        ++p;
    } else {
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            c.starPrecision = true;
            ++p;
        } else {
            c.precision = 0;
            while (*p >= '0' && *p <= '9')
                c.precision = std::min(c.precision * 10 + (*p++ - '0'), 100000);
        }
    }
    if (p[0] == 'h')
        p += p[1] == 'h' ? 2 : 1;
    else if (p[0] == 'l' && p[1] == 'l') {
        c.length = Conversion::LongLong;
        p += 2;
    } else if (p[0] == 'l') {
        c.length = Conversion::Long;
        ++p;
    } else if (p[0] == 'z') {
        c.length = Conversion::Size;
        ++p;
    } else if (p[0] == 'j') {
        c.length = Conversion::IntMax;
        ++p;
    } else if (p[0] == 't') {
        c.length = Conversion::PtrDiff;
        ++p;
    } else if (p[0] == 'L') {
        c.length = Conversion::LongDouble;
        ++p;
    }
    c.letter = *p;
    c.end = *p ? p + 1 : p;
    return c;
}

} // namespace

// Example: "peer %s sent %d bytes" with "a" and 12 gives "peer a sent %d bytes". Arguments are
// still read in order so that each later %s finds its own text.
std::string CRateLimitedLog::LineKind(const char *format, va_list args)
{
    // Long enough for any of our lines; a text argument beyond it adds nothing.
    constexpr size_t kLongest = 512;
    std::string kind;
    if (!format)
        return kind;
    for (const char *p = format; *p && kind.size() < kLongest;) {
        if (*p != '%') {
            kind += *p++;
            continue;
        }
        if (p[1] == '%') {
            kind += "%%";
            p += 2;
            continue;
        }
        const Conversion c = ReadConversion(p + 1);
        int precision = c.precision;
        // A '*' width takes an int argument, which must be skipped to keep later arguments
        // aligned.
        if (c.starWidth)
            (void)va_arg(args, int);
        if (c.starPrecision)
            precision = va_arg(args, int);
        switch (c.letter) {
        case 's': {
            const char *text = va_arg(args, const char *);
            const size_t room = kLongest - kind.size();
            // Reads at most the precision or the remaining room, so a text is never scanned past
            // what the kind can hold.
            const size_t most = precision >= 0 ? std::min<size_t>(size_t(precision), room) : room;
            kind += text ? std::string(text, strnlen(text, most)) : std::string("(null)");
            break;
        }
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
            switch (c.length) {
            case Conversion::Long: (void)va_arg(args, long); break;
            case Conversion::LongLong: (void)va_arg(args, long long); break;
            case Conversion::Size: (void)va_arg(args, size_t); break;
            case Conversion::IntMax: (void)va_arg(args, intmax_t); break;
            case Conversion::PtrDiff: (void)va_arg(args, ptrdiff_t); break;
            // Also covers 'c', 'h' and 'hh', whose arguments are all promoted to int.
            default: (void)va_arg(args, int); break;
            }
            kind.append(p, c.end);
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            if (c.length == Conversion::LongDouble)
                (void)va_arg(args, long double);
            else
                (void)va_arg(args, double);
            kind.append(p, c.end);
            break;
        case 'p': case 'n':
            (void)va_arg(args, void *);
            kind.append(p, c.end);
            break;
        // An unknown letter, or the format's end right after '%', stops the parse; the rest of the
        // format is kept verbatim.
        default:
            // A conversion we do not know: the arguments after it cannot be told apart.
            kind.append(p);
            return kind.substr(0, kLongest);
        }
        p = c.end;
    }
    return kind.substr(0, kLongest);
}

CRateLimitedLog::Kind &CRateLimitedLog::Find(const std::string &kind, const char *format, int64_t now)
{
    auto it = m_kinds.find(kind);
    // An existing kind is returned, and a new one is added while the table is below kMaxKinds.
    if (it != m_kinds.end() || m_kinds.size() < kMaxKinds)
        return it != m_kinds.end() ? it->second : m_kinds[kind];
    // Full: kinds whose lines are all reported and whose interval is over behave like
    // new ones already, and go (only their totals are forgotten).
    std::erase_if(m_kinds, [&](const auto &k) {
        // A kind can go when no unreported notes are pending and its window has lasted a whole
        // interval.
        return k.second.sinceLine == 0 && now - k.second.windowMs >= m_intervalMs;
    });
    if (m_kinds.size() < kMaxKinds)
        return m_kinds[kind];
    // Still full (a flood of different texts): counted under the format, which the
    // program's own texts bound.
    return m_kinds[format ? format : ""];
}

// Example with burst 2 and interval 1000: notes at 0 and 10 are written; the note at 20 is only
// counted. The note at 1500 opens a new window and is written with " (2 since the last report, 4
// in all)".
bool CRateLimitedLog::NoteV(const std::string &kind, const char *format, va_list args)
{
    std::string line;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const int64_t now = m_clock();
        Kind &k = Find(kind, format, now);
        ++k.total;
        ++k.sinceLine;
        ++m_total;
        // The first note of a kind, or the first after a full interval, starts a fresh window.
        if (!k.written || now - k.windowMs >= m_intervalMs) {
            k.windowMs = now;
            k.linesInWindow = 0;
        }
        // A suppressed note has already been counted in total and sinceLine; it returns false.
        if (k.linesInWindow >= m_burst)
            return false;
        char text[1024];
        va_list copy;
        va_copy(copy, args);
        const int n = std::vsnprintf(text, sizeof text, format ? format : "", copy);
        va_end(copy);
        // vsnprintf returns the length it wanted, so a longer line is cut to the buffer minus its
        // terminator. An encoding error yields an empty line.
        line.assign(text, n < 0 ? 0 : std::min<std::size_t>(std::size_t(n), sizeof text - 1));
        // With a burst of 1, every written line after the first carries the counts, even when
        // nothing was skipped.
        if (k.sinceLine > 1 || (m_burst == 1 && k.written)) {
            char tail[96];
            std::snprintf(tail, sizeof tail, " (%llu since the last report, %llu in all)",
                          static_cast<unsigned long long>(k.sinceLine), static_cast<unsigned long long>(k.total));
            line += tail;
        }
        k.written = true;
        ++k.linesInWindow;
        k.sinceLine = 0;
    }
    // Written outside the lock: the writer takes the log's own lock.
    m_writer(line);
    return true;
}

uint64_t CRateLimitedLog::Count(const std::string &kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_kinds.find(kind);
    return it == m_kinds.end() ? 0 : it->second.total;
}

uint64_t CRateLimitedLog::Unreported(const std::string &kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_kinds.find(kind);
    return it == m_kinds.end() ? 0 : it->second.sinceLine;
}

uint64_t CRateLimitedLog::Total() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_total;
}

void CRateLimitedLog::Reset()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Clears every kind, so every count starts again from zero.
    m_kinds.clear();
    m_total = 0;
}

CRateLimitedLog &DatagramLog()
{
    // Built on first call with the default clock and the default writer.
    static CRateLimitedLog log(CRateLimitedLog::kDefaultIntervalMs, {}, {}, kDatagramLogBurst);
    return log;
}

int WriteDatagramLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The result is ignored and 0 is always returned; a null format counts and prints as an empty
    // one.
    DatagramLog().NoteLineV(format ? format : "", args);
    va_end(args);
    return 0;
}
