#pragma once
// The recording of a media session manager's video: each encoded access unit, from
// the first key frame on, appended to an Annex-B file. Internal to medialib.
#include "medialib/MediaSessionState.h"

namespace medialib {

// Creates the file (never over an existing one) and waits for a key frame; api lock
// held. 0 = recording, -1 when one runs already or the file cannot be created.
int OpenRecording(tmedia_session_mgr_t *m, const char *path);
// Closes the file of a recording (none: nothing to do).
void CloseRecording(tmedia_session_mgr_t *m);
// A recording is open and has not failed.
bool IsRecordingOpen(tmedia_session_mgr_t *m);
// One access unit of the recorded video (any streaming thread).
void RecordAccessUnit(tmedia_session_mgr_t *m, GstBuffer *buf, bool key);

} // namespace medialib
