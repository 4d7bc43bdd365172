/*
 * FakeTile stands in for a video tile and only stores what sessions set on it. Its constructor
 * registers the tile and its destructor retires it, so the registry stops delivering late changes
 * once the tile is gone. A few setters keep rules a test can check: leaving state 2 clears the
 * frame callback and sound enable, reconnecting is only shown in state 2, and sound opens only
 * while enabled. Clone copies another FakeTile through these setters.
 */
#pragma once
// A video tile that records what sessions do to it (user-interface thread only).
#include "video/VideoTile.h"

#include <string>

struct FakeTile : IVideoTile {
    int state = 0;
    int service = -1;
    bool selected = true;
    bool recording = false;
    bool soundEnabled = false, soundOpen = false;
    std::string name, number;
    int userType = -1;
    uint32_t width = 0, height = 0;
    const void *karData = nullptr;
    VideoKarCallback kar = nullptr;
    // GetHandle returns whatever this field holds; a test can change it.
    uintptr_t handle = 0x1234;
    int clones = 0;
    bool reconnecting = false;
    // Counts only switches from not reconnecting to reconnecting made in state 2, so repeating
    // SetReconnecting(true) does not count again.
    int reconnectingShown = 0; // how often the tile was told that its preview reconnects

    // As the wall's tiles do: a change a session posted before the tile went is dropped.
    FakeTile() { RegisterVideoTile(this); }
    // Registration is by address, so copies are forbidden: each tile is registered once at its own
    // address and retired once.
    FakeTile(const FakeTile &) = delete;
    FakeTile &operator=(const FakeTile &) = delete;
    ~FakeTile() override { RetireVideoTile(this); }

    void SetUser(const std::string &n, const std::string &num, int type) override
    {
        name = n;
        number = num;
        userType = type;
    }
    void SetService(EN_ZOX_VIDEOWND_SERVICE s) override { service = s; }
    void SetState(EN_ZOX_VIDEOWND_STATE s) override
    {
        // Only a change out of state 2 drops the frame callback, its data and sound enable;
        // setting 2 again keeps them.
        if (state == 2 && s != 2) {
            kar = nullptr;
            karData = nullptr;
            soundEnabled = false;
        }
        if (s != 2)
            reconnecting = false;
        state = s;
    }
    void SetReconnecting(bool r) override
    {
        // Outside state 2 the call is ignored, so a tile that is not in state 2 never shows
        // reconnecting.
        if (state != 2)
            return;
        if (r && !reconnecting)
            ++reconnectingShown;
        reconnecting = r;
    }
    void SetSelected(bool s) override { selected = s; }
    uintptr_t GetHandle() override { return handle; }
    void SetVideoSize(uint32_t w, uint32_t h) override
    {
        width = w;
        height = h;
    }
    void SetRecording(bool r) override { recording = r; }
    void SetSoundEnable(bool e) override { soundEnabled = e; }
    void SetSoundOpen(bool o) override
    {
        // Closing is always accepted; opening only takes effect after SetSoundEnable(true).
        if (soundEnabled || !o)
            soundOpen = o;
    }
    void SetVideoKarCallback(const void *d, VideoKarCallback cb) override
    {
        karData = d;
        kar = cb;
    }
    // The source must be a FakeTile. Sound, reconnecting and the handle are not copied. State and
    // size go through their setters, so their rules apply to the copy.
    void Clone(IVideoTile *source) override
    {
        auto *s = static_cast<FakeTile *>(source);
        if (!s)
            return;
        ++clones;
        karData = s->karData;
        kar = s->kar;
        SetUser(s->name, s->number, s->userType);
        service = s->service;
        SetState(EN_ZOX_VIDEOWND_STATE(s->state));
        SetVideoSize(s->width, s->height);
        recording = s->recording;
        selected = s->selected;
    }
};
