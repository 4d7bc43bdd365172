/*
 * Appends each encoded access unit of a manager's video to a file, skipping units until the first
 * key frame after the file is opened. All state is kept under the manager's recLock, so
 * RecordAccessUnit may run on any streaming thread while the API opens or closes the file.
 * OpenRecording resets the waiting and failure state and asks a running pipeline for a key frame.
 * A failed write marks the recording failed, so later units are dropped until CloseRecording and
 * the next OpenRecording.
 */
#include "medialib/MediaSessionRecording.h"
#include "medialib/MediaLog.h"
#include "medialib/MediaSessionLinks.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace medialib {
namespace {

// write may take only part of the buffer, so this loops until all n bytes are out. EINTR retries,
// and any other error returns false with errno left for the caller's log.
bool writeAll(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

void RecordAccessUnit(tmedia_session_mgr_t *m, GstBuffer *buf, bool key)
{
    std::lock_guard<std::mutex> lk(m->recLock);
    if (m->recFd < 0 || m->recFailed)
        return;
    if (m->recWaitKey) {
        if (!key) {
            // A camera that ignores key-frame requests and sends them seldom leaves a
            // short recording empty: say so once.
            auto waited = std::chrono::steady_clock::now() - m->recStart;
            // recWaitLogged limits the warning to once per recording, however long the wait goes
            // on.
            if (!m->recWaitLogged && waited > std::chrono::seconds(3)) {
                m->recWaitLogged = true;
                MediaLogWarn("media: recording has waited %lld s for its first key frame",
                             (long long)std::chrono::duration_cast<std::chrono::seconds>(waited).count());
            }
            return;
        }
        m->recWaitKey = false;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buf, &map, GST_MAP_READ))
        return;
    bool ok = true;
    // An access unit may start with a 3-byte start code: the file always uses 4.
    if (map.size >= 3 && map.data[0] == 0 && map.data[1] == 0 && map.data[2] == 1) {
        static const uint8_t zero = 0;
        ok = writeAll(m->recFd, &zero, 1);
    }
    ok = ok && writeAll(m->recFd, map.data, map.size);
    gst_buffer_unmap(buf, &map);
    // recFailed stays set after CloseRecording, and only the next OpenRecording clears it.
    if (!ok) {
        MediaLogError("media: recording write failed (errno %d), recording stopped", errno);
        m->recFailed = true;
    }
}

bool IsRecordingOpen(tmedia_session_mgr_t *m)
{
    std::lock_guard<std::mutex> lk(m->recLock);
    return m->recFd >= 0 && !m->recFailed;
}

int OpenRecording(tmedia_session_mgr_t *mgr, const char *path)
{
    std::lock_guard<std::mutex> lk2(mgr->recLock);
    if (mgr->recFd >= 0)
        return -1;
    // O_EXCL makes open fail when the path already exists, so an existing file is never
    // overwritten.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        MediaLogError("media: cannot create recording %s (errno %d)", path, errno);
        return -1;
    }
    mgr->recFd = fd;
    mgr->recWaitKey = true;
    mgr->recStart = std::chrono::steady_clock::now();
    mgr->recWaitLogged = false;
    mgr->recFailed = false;
    MediaLogInfo("media: recording into %s", path);
    {
        // g_linkLock is taken while recLock is still held, so other code must not take them in the
        // opposite order.
        std::lock_guard<std::mutex> lk3(g_linkLock);
        if (mgr->running)
            RequestKeyFrame(mgr);
    }
    return 0;
}

void CloseRecording(tmedia_session_mgr_t *m)
{
    std::lock_guard<std::mutex> lk(m->recLock);
    if (m->recFd >= 0) {
        ::close(m->recFd);
        m->recFd = -1;
    }
}

} // namespace medialib
