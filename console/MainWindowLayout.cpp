/*
 * Computes the main window's panel rectangles and picture visibility from its modes and client
 * size, and switches full screen. LayoutMainClient turns a main-client size into a window client
 * size and defers to LayoutMainWindow. That function takes off the title bar, splits the left
 * column into lists over the lower-left panel, and stacks the right column's top bar, main area
 * and bottom strip. Entering full screen stores maximisation in a FullScreenMemory that leaving
 * reads back, so both must get the same memory object.
 */
#include "console/MainWindowLayout.h"

#include "core/EditionText.h"

#include <algorithm>

namespace zox::mainwnd {

int LowerLeftHeight(const MainWindowModes &modes)
{
    if (!modes.mapAvailable || modes.folded)
        return 0;
    return kLowerLeftHeight;
}

MainWindowGeometry LayoutMainClient(const MainWindowModes &modes, int clientWidth, int clientHeight)
{
    const int titleHeight = modes.fullScreen ? 0 : kTitleBarHeight;
    // The title bar is added back because LayoutMainWindow takes it off again: an 800 x 600 panel
    // with the title bar passes 630 and gets a 600-high main client.
    MainWindowGeometry g = LayoutMainWindow(modes, clientWidth, std::max(clientHeight, 0) + titleHeight);
    return g;
}

MainWindowGeometry LayoutMainWindow(const MainWindowModes &modes, int clientWidth, int clientHeight)
{
    MainWindowGeometry g;
    clientWidth = std::max(clientWidth, 0);
    clientHeight = std::max(clientHeight, 0);

    g.titleBarVisible = !modes.fullScreen;
    const int titleHeight = g.titleBarVisible ? kTitleBarHeight : 0;
    g.mainClient = {0, titleHeight, clientWidth, std::max(clientHeight - titleHeight, 0)};
    const int w0 = g.mainClient.width;
    const int h0 = g.mainClient.height;

    // Left column: the lists over the lower-left panel.
    const int columnWidth = modes.leftVisible ? kLeftColumnWidth : 0;
    // Clamped so the splitter height is never negative: a 650-high main client with a map,
    // unfolded, gives a 410-high splitter over a 240-high lower-left panel.
    const int lowerHeight = std::min(LowerLeftHeight(modes), h0);
    g.splitter = {0, 0, columnWidth, h0 - lowerHeight};
    g.lowerLeft = {0, g.splitter.height, columnWidth, lowerHeight};
    // Measured up from the main client's bottom, so it can be negative when the client is under
    // 120 pixels high.
    g.cameraHostTop = h0 - kCameraHostSize;

    // Right column.
    const int w = std::max(w0 - columnWidth, 0);
    g.rightTopVisible = !modes.fullScreen;
    int topOffset = 0;
    if (g.rightTopVisible) {
        g.rightTop = {columnWidth, 0, w, kRightTopHeight};
        topOffset = kRightTopHeight;
    } else {
        // Hidden in full screen, the top bar still gets a rectangle spanning the whole width at
        // the origin.
        g.rightTop = {0, 0, w0, kRightTopHeight};
    }
    g.rightBottomVisible = !modes.fullScreen;
    g.mainArea = {columnWidth, topOffset, w, 0};
    if (g.rightBottomVisible) {
        // A 650-high main client leaves 650 - 30 - 78 = 542 for the main area, and the strip then
        // starts at 572.
        g.mainArea.height = std::max(h0 - topOffset - kRightBottomHeight, 0);
        g.rightBottom = {columnWidth, g.mainArea.Bottom(), w, kRightBottomHeight};
    } else {
        g.mainArea.height = std::max(h0 - topOffset, 0);
        g.rightBottom = {columnWidth, g.mainArea.Bottom(), w, kRightBottomHeight};
    }
    // Pinned to the main area's bottom right corner, so it reaches past the area's left or top
    // edge when the area is smaller than 226 x 222.
    g.prompt = {g.mainArea.Right() - kPromptWidth, g.mainArea.Bottom() - kPromptHeight, kPromptWidth,
                kPromptHeight};

    // Pictures.
    g.leftVisiblePicture = !modes.fullScreen;
    g.videoTitlePicture = !modes.fullScreen;
    g.splitPictures = !modes.swapped;
    g.foldPicture = modes.mapAvailable;
    g.swapPicture = modes.mapAvailable;
    g.swapPictureEnabled = !modes.folded;
    g.resizeGripVisible = !modes.maximized;
    return g;
}

const char *FullScreenHint(bool fullScreen)
{
    return ZoxText(fullScreen ? EN_ZOX_TEXT::ExitFullScreenHint : EN_ZOX_TEXT::FullScreenHint);
}
const char *LeftColumnHint(bool leftVisible)
{
    return ZoxText(leftVisible ? EN_ZOX_TEXT::HideLeftHint : EN_ZOX_TEXT::ShowLeftHint);
}
const char *FoldHint(bool folded) { return ZoxText(folded ? EN_ZOX_TEXT::ExpandUpHint : EN_ZOX_TEXT::FoldDownHint); }
const char *MaximizeHint(bool maximized) { return ZoxText(maximized ? EN_ZOX_TEXT::RestoreHint : EN_ZOX_TEXT::MaximizeHint); }

void EnterFullScreen(MainWindowModes &modes, FullScreenMemory &memory)
{
    if (modes.fullScreen)
        return;
    memory.wasMaximized = modes.maximized;
    modes.fullScreen = true;
    modes.maximized = true;
    // The left column is hidden while in full screen, and leaving shows it again whatever it was
    // before.
    modes.leftVisible = false;
}

void LeaveFullScreen(MainWindowModes &modes, const FullScreenMemory &memory)
{
    if (!modes.fullScreen)
        return;
    modes.fullScreen = false;
    // The left column comes back, also when it was hidden before.
    modes.leftVisible = true;
    modes.maximized = memory.wasMaximized;
}

void ToggleFullScreen(MainWindowModes &modes, FullScreenMemory &memory)
{
    if (modes.fullScreen)
        LeaveFullScreen(modes, memory);
    else
        EnterFullScreen(modes, memory);
}

bool HotKeyToggles(HotKey key, bool fullScreen)
{
    switch (key) {
    case HotKey::EnterFullScreen:
        return !fullScreen;
    case HotKey::ExitFullScreen:
        return fullScreen;
    default:
        return false;
    }
}

} // namespace zox::mainwnd
