#pragma once
// The display's windows that videos are drawn into, followed on one connection of our
// own by one thread that sleeps until the display has something to say.
//
// A window sink left to itself wakes twenty times a second to look for the events of
// its window (sixteen sinks on the wall: over three hundred wake-ups a second that
// find nothing). Our sinks do not look for events: this watch tells a sink when its
// window was uncovered (the last picture is drawn again) or resized (the sink reads
// the window's new size, and the window is blanked until a picture made for that size
// comes), and tells the streaming threads the size to scale to.
#include <cstdint>

typedef struct _GstElement GstElement;

namespace medialib {

// The size of a native window. False when there is no display or no such window. A
// window is asked of the display once; from then on its changes come as events, and
// a question only reads what has come in.
bool WindowSize(uintptr_t window, int &width, int &height);

// `sink` (a window sink, with its own event handling off) draws into `window` from
// now on (given it again here): redrawn when the window is uncovered, blanked when it
// is resized. Holds a reference to the sink until UnwatchSink. A second call moves
// the sink to another window.
void WatchSinkWindow(GstElement *sink, uintptr_t window);

// Whether a picture of width x height made for `sink` fits the window the sink draws
// into as the watch knows it (true when the watch knows no size to compare with). A
// picture that does not fit was made for the window's old size and is not to be drawn.
// Called by the sink's streaming thread.
bool PictureFitsWindow(GstElement *sink, int width, int height);

// The watch lets the sink go: once this returns, the watch no longer touches it.
void UnwatchSink(GstElement *sink);

} // namespace medialib
