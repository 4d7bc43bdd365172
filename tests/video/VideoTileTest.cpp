/*
 * Checks the tile registry that guards against changes reaching a freed tile. An address that was
 * never registered counts as alive and null does not. A retired address stays dead until it is
 * registered again, as happens when a new tile is built where the old one was.
 */
#include "video/VideoTile.h"

#include <gtest/gtest.h>

namespace {

// A tile whose every method does nothing, so the registry's checks are the only thing tested.
struct NullTile : IVideoTile {
    void SetUser(const std::string &, const std::string &, int) override {}
    void SetService(EN_ZOX_VIDEOWND_SERVICE) override {}
    void SetState(EN_ZOX_VIDEOWND_STATE) override {}
    void SetSelected(bool) override {}
    uintptr_t GetHandle() override { return 0; }
    void SetVideoSize(uint32_t, uint32_t) override {}
    void SetRecording(bool) override {}
    void SetSoundEnable(bool) override {}
    void SetSoundOpen(bool) override {}
    void SetVideoKarCallback(const void *, VideoKarCallback) override {}
    void Clone(IVideoTile *) override {}
};

TEST(VideoTileRegistry, AFreedTileReceivesNoLateChangesUntilItsAddressIsReused)
{
    NullTile a, b;
    EXPECT_TRUE(IsVideoTileAlive(&a)); // never registered: a test double or a session's own
    EXPECT_FALSE(IsVideoTileAlive(nullptr));
    RegisterVideoTile(&a);
    RetireVideoTile(&a);
    EXPECT_FALSE(IsVideoTileAlive(&a));
    EXPECT_TRUE(IsVideoTileAlive(&b));
    RegisterVideoTile(&a); // a new tile built at the same address
    EXPECT_TRUE(IsVideoTileAlive(&a));
}

} // namespace
