// The transition tables of the RTSP sessions driven by event sequences on the state
// machine engine: each step gives the state after the event and the action taken.
#include "medialib/Fsm.h"
#include "video/RtspStateTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FakeSession {
    tsk_fsm_t *fsm = nullptr;
    // previewing stays true and rebuilding stays false throughout, so CanReconnect depends only on
    // played and CanRebuild equals CanReconnect. Each step sets setUp and played.
    bool setUp = false, previewing = true, played = false, rebuilding = false;
    std::vector<int> actions;
};

// Conditions and actions receive the session as const void*. The const is cast away so that Record
// can append.
FakeSession *F(const void *p) { return const_cast<FakeSession *>(static_cast<const FakeSession *>(p)); }

// A separate function per action number, so a plain function pointer carries the number it
// records. It always returns 0.
template <int A>
int Record(const void *s, const void *)
{
    F(s)->actions.push_back(A);
    return 0;
}

tsk_fsm_exec ExecOf(EN_ZOX_RTSP_ACTION a)
{
    // Indexed by the action's value, so entry i records i, for values 0 to 14. Even
    // ZOX_RTSP_ACT_NOTHING maps to a recorder, so a row whose action is NOTHING leaves one entry,
    // which a step tells apart from NONE.
    static const tsk_fsm_exec kExec[] = {
        Record<0>, Record<1>, Record<2>, Record<3>, Record<4>,  Record<5>,  Record<6>, Record<7>,
        Record<8>, Record<9>, Record<10>, Record<11>, Record<12>, Record<13>, Record<14>,
    };
    return kExec[a];
}

bool IsSetUp(const void *s, const void *)
{
    int st = tsk_fsm_get_current_state(F(s)->fsm);
    // Holds only after a successful SETUP while the machine is in a state from 5 to 13. In state
    // 12 with setUp, event 1 takes the teardown row to 14; in state 3 without it, event 1 goes
    // straight to 15.
    return F(s)->setUp && st > 4 && st < 14;
}
// The exact complement of IsSetUp for the same session and state.
bool IsNotSetUp(const void *s, const void *m) { return !IsSetUp(s, m); }
bool CanReconnect(const void *s, const void *) { return F(s)->previewing && F(s)->played; }
bool CanReconnectSetUp(const void *s, const void *m) { return CanReconnect(s, m) && IsSetUp(s, m); }
// Also false while a rebuild is already under way.
bool CanRebuild(const void *s, const void *m) { return CanReconnect(s, m) && !F(s)->rebuilding; }

// Each table row becomes one engine entry in table order. Its condition enum maps to a predicate
// above, its action to a recorder, and kRtspAnyState to the engine's any-state marker in both from
// and to.
void Install(FakeSession &f, EN_ZOX_RTSP_TABLE table)
{
    // The cases show a new machine taking event 0 in state 0 and ignoring every event once in
    // state 15.
    f.fsm = tsk_fsm_create(0, 15);
    std::vector<tsk_fsm_entry_t> entries;
    for (const auto &t : RtspTransitionTable(table)) {
        // Any condition value not listed here falls to tsk_fsm_cond_always, so such a row is taken
        // whenever its state and event match.
        tsk_fsm_cond cond = t.condition == ZOX_RTSP_COND_IS_SET_UP       ? IsSetUp
                            : t.condition == ZOX_RTSP_COND_IS_NOT_SET_UP ? IsNotSetUp
                            : t.condition == ZOX_RTSP_COND_CAN_REBUILD   ? CanRebuild
                            : t.condition == ZOX_RTSP_COND_RECONNECT     ? CanReconnect
                            : t.condition == ZOX_RTSP_COND_RECONNECT_SET_UP ? CanReconnectSetUp
                                                                            : tsk_fsm_cond_always;
        entries.push_back({t.from == kRtspAnyState ? tsk_fsm_state_any : t.from, t.event, cond,
                           t.to == kRtspAnyState ? tsk_fsm_state_any : t.to, ExecOf(t.action), t.description});
    }
    tsk_fsm_set(f.fsm, entries);
}

constexpr int NONE = -1; // no row taken
// One event to send and what must hold right after it.
struct Step {
    int event;
    int state;
    int action;          // EN_ZOX_RTSP_ACTION or NONE
    bool setUp = false;  // a SETUP succeeded before this event
    bool played = false; // the media opened since the start
};

struct Case {
    const char *name;
    EN_ZOX_RTSP_TABLE table;
    std::vector<Step> steps;
};

// The road of a successful video preview up to playing.
std::vector<Step> VideoToPlaying()
{
    // States run 0, 1, 2, 3, 4, 6, 8, 9, 10, 11, 12. setUp turns true from event 15, because SETUP
    // was answered in the step before. played is true only for event 24, after event 20 opened the
    // media, so steps appended after this also carry played true, which enables the reconnect and
    // rebuild rows.
    return {{0, 1, ZOX_RTSP_ACT_POST_OPTIONS},      {6, 2, ZOX_RTSP_ACT_OPTIONS_REPLY},
            {7, 3, ZOX_RTSP_ACT_POST_DESCRIBE},     {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY},
            {11, 6, ZOX_RTSP_ACT_POST_SETUP},       {14, 8, ZOX_RTSP_ACT_SETUP_VIDEO_REPLY},
            {15, 9, ZOX_RTSP_ACT_POST_PLAY, true},  {19, 10, ZOX_RTSP_ACT_PLAY_REPLY, true},
            {20, 11, ZOX_RTSP_ACT_OPEN_MEDIA, true}, {24, 12, ZOX_RTSP_ACT_NOTHING, true, true}};
}

// a is taken by value and extended, so a temporary from VideoToPlaying() is appended to in place.
std::vector<Step> Then(std::vector<Step> a, const std::vector<Step> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Case> Cases()
{
    // One event can act differently per table and per flag. While playing, event 30 sends a camera
    // to 13 with a teardown but leaves a vehicle video in 12 with no row. Event 4 rebuilds a
    // camera that played (state 3), yet changes nothing in state 1 before anything played. Vehicle
    // audio posts SETUP into state 5 rather than 6, answers it with event 14 into state 7, and
    // moves on to PLAY with event 17.
    return {
        {"camera plays", ZOX_RTSP_TABLE_CAMERA, VideoToPlaying()},
        {"vehicle audio plays and opens its audio", ZOX_RTSP_TABLE_VEHICLE_AUDIO,
         {{0, 1, ZOX_RTSP_ACT_POST_OPTIONS}, {6, 2, ZOX_RTSP_ACT_OPTIONS_REPLY}, {7, 3, ZOX_RTSP_ACT_POST_DESCRIBE},
          {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY}, {11, 5, ZOX_RTSP_ACT_POST_SETUP}, {14, 7, ZOX_RTSP_ACT_SETUP_AUDIO_REPLY},
          {17, 9, ZOX_RTSP_ACT_POST_PLAY, true}, {19, 10, ZOX_RTSP_ACT_PLAY_REPLY, true},
          {20, 11, ZOX_RTSP_ACT_OPEN_MEDIA, true}, {24, 12, ZOX_RTSP_ACT_POST_SET_PARAMETER, true, true},
          {26, 12, ZOX_RTSP_ACT_NOTHING, true, true}, {23, 12, NONE, true, true}}},
        {"OPTIONS challenged twice terminates", ZOX_RTSP_TABLE_CAMERA,
         {{0, 1, ZOX_RTSP_ACT_POST_OPTIONS}, {6, 2, ZOX_RTSP_ACT_OPTIONS_REPLY}, {8, 1, ZOX_RTSP_ACT_POST_OPTIONS},
          {6, 2, ZOX_RTSP_ACT_OPTIONS_REPLY}, {9, 15, ZOX_RTSP_ACT_TERMINATE}, {0, 15, NONE}}},
        {"DESCRIBE challenged twice terminates", ZOX_RTSP_TABLE_VEHICLE_VIDEO,
         {{0, 1, ZOX_RTSP_ACT_POST_OPTIONS}, {6, 2, ZOX_RTSP_ACT_OPTIONS_REPLY}, {7, 3, ZOX_RTSP_ACT_POST_DESCRIBE},
          {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY}, {12, 3, ZOX_RTSP_ACT_POST_DESCRIBE}, {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY},
          {13, 15, ZOX_RTSP_ACT_TERMINATE}}},
        {"stop before SETUP terminates at once", ZOX_RTSP_TABLE_CAMERA,
         {{0, 1, ZOX_RTSP_ACT_POST_OPTIONS}, {6, 2, ZOX_RTSP_ACT_OPTIONS_REPLY}, {7, 3, ZOX_RTSP_ACT_POST_DESCRIBE},
          {1, 15, ZOX_RTSP_ACT_TERMINATE}}},
        {"stop after SETUP tears down first", ZOX_RTSP_TABLE_CAMERA,
         Then(VideoToPlaying(), {{1, 14, ZOX_RTSP_ACT_POST_TEARDOWN, true, true},
                                 {28, 14, ZOX_RTSP_ACT_NOTHING, true, true},
                                 {29, 15, ZOX_RTSP_ACT_TERMINATE, true, true}})},
        {"request that cannot be sent changes nothing", ZOX_RTSP_TABLE_CAMERA,
         {{0, 1, ZOX_RTSP_ACT_POST_OPTIONS}, {9, 1, NONE}, {6, 2, ZOX_RTSP_ACT_OPTIONS_REPLY},
          {7, 3, ZOX_RTSP_ACT_POST_DESCRIBE}, {13, 3, NONE}, {3, 15, ZOX_RTSP_ACT_TERMINATE}}},
        {"SETUP refused tears down", ZOX_RTSP_TABLE_VEHICLE_VIDEO,
         {{0, 1, ZOX_RTSP_ACT_POST_OPTIONS}, {6, 2, ZOX_RTSP_ACT_OPTIONS_REPLY}, {7, 3, ZOX_RTSP_ACT_POST_DESCRIBE},
          {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY}, {11, 6, ZOX_RTSP_ACT_POST_SETUP}, {14, 8, ZOX_RTSP_ACT_SETUP_VIDEO_REPLY},
          {16, 14, ZOX_RTSP_ACT_POST_TEARDOWN}, {29, 15, ZOX_RTSP_ACT_TERMINATE}}},
        {"vehicle audio SETUP refused tears down", ZOX_RTSP_TABLE_VEHICLE_AUDIO,
         {{0, 1, ZOX_RTSP_ACT_POST_OPTIONS}, {6, 2, ZOX_RTSP_ACT_OPTIONS_REPLY}, {7, 3, ZOX_RTSP_ACT_POST_DESCRIBE},
          {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY}, {11, 5, ZOX_RTSP_ACT_POST_SETUP}, {14, 7, ZOX_RTSP_ACT_SETUP_AUDIO_REPLY},
          {16, 7, NONE}, {18, 14, ZOX_RTSP_ACT_POST_TEARDOWN}, {29, 15, ZOX_RTSP_ACT_TERMINATE}}},
        {"media that cannot open tears down", ZOX_RTSP_TABLE_CAMERA,
         {{0, 1, ZOX_RTSP_ACT_POST_OPTIONS}, {6, 2, ZOX_RTSP_ACT_OPTIONS_REPLY}, {7, 3, ZOX_RTSP_ACT_POST_DESCRIBE},
          {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY}, {11, 6, ZOX_RTSP_ACT_POST_SETUP}, {14, 8, ZOX_RTSP_ACT_SETUP_VIDEO_REPLY},
          {15, 9, ZOX_RTSP_ACT_POST_PLAY, true}, {19, 10, ZOX_RTSP_ACT_PLAY_REPLY, true},
          {20, 11, ZOX_RTSP_ACT_OPEN_MEDIA, true}, {25, 14, ZOX_RTSP_ACT_POST_TEARDOWN, true},
          {29, 15, ZOX_RTSP_ACT_TERMINATE, true}}},
        {"time-out after SETUP tears down", ZOX_RTSP_TABLE_CAMERA,
         {{0, 1, ZOX_RTSP_ACT_POST_OPTIONS}, {6, 2, ZOX_RTSP_ACT_OPTIONS_REPLY}, {7, 3, ZOX_RTSP_ACT_POST_DESCRIBE},
          {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY}, {11, 6, ZOX_RTSP_ACT_POST_SETUP}, {14, 8, ZOX_RTSP_ACT_SETUP_VIDEO_REPLY},
          {15, 9, ZOX_RTSP_ACT_POST_PLAY, true}, {3, 14, ZOX_RTSP_ACT_POST_TEARDOWN, true}}},
        {"camera without new frames rebuilds", ZOX_RTSP_TABLE_CAMERA,
         Then(VideoToPlaying(), {{30, 13, ZOX_RTSP_ACT_POST_TEARDOWN, true, true},
                                 {29, 3, ZOX_RTSP_ACT_POST_REBUILD, true, true},
                                 {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY, true, true},
                                 {11, 6, ZOX_RTSP_ACT_POST_SETUP, true, true}})},
        {"camera transport close while playing rebuilds", ZOX_RTSP_TABLE_CAMERA,
         Then(VideoToPlaying(), {{4, 3, ZOX_RTSP_ACT_POST_REBUILD, true, true}})},
        {"camera transport close while setting up changes nothing", ZOX_RTSP_TABLE_CAMERA,
         {{0, 1, ZOX_RTSP_ACT_POST_OPTIONS}, {4, 1, NONE}}},
        // A camera that played keeps setting itself up again whatever fails, until it is
        // stopped; one that never played ends (the cases above).
        {"camera that played rebuilds after a refused DESCRIBE", ZOX_RTSP_TABLE_CAMERA,
         Then(VideoToPlaying(), {{4, 3, ZOX_RTSP_ACT_POST_REBUILD, true, true},
                                 {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY, true, true},
                                 {13, 3, ZOX_RTSP_ACT_POST_REBUILD, true, true},
                                 {13, 3, NONE, true, true},
                                 {1, 15, ZOX_RTSP_ACT_TERMINATE, true, true}})},
        {"camera that played rebuilds after an unanswered DESCRIBE", ZOX_RTSP_TABLE_CAMERA,
         Then(VideoToPlaying(), {{4, 3, ZOX_RTSP_ACT_POST_REBUILD, true, true},
                                 {3, 3, ZOX_RTSP_ACT_POST_REBUILD, true, true},
                                 {4, 3, ZOX_RTSP_ACT_POST_REBUILD, true, true}})},
        {"camera that played tears down and rebuilds after SETUP, PLAY or media fail", ZOX_RTSP_TABLE_CAMERA,
         Then(VideoToPlaying(), {{4, 3, ZOX_RTSP_ACT_POST_REBUILD, true, true},
                                 {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY, true, true},
                                 {11, 6, ZOX_RTSP_ACT_POST_SETUP, true, true},
                                 {14, 8, ZOX_RTSP_ACT_SETUP_VIDEO_REPLY, true, true},
                                 {16, 13, ZOX_RTSP_ACT_POST_TEARDOWN, true, true},
                                 {29, 3, ZOX_RTSP_ACT_POST_REBUILD, true, true},
                                 {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY, true, true},
                                 {11, 6, ZOX_RTSP_ACT_POST_SETUP, true, true},
                                 {14, 8, ZOX_RTSP_ACT_SETUP_VIDEO_REPLY, true, true},
                                 {15, 9, ZOX_RTSP_ACT_POST_PLAY, true, true},
                                 {19, 10, ZOX_RTSP_ACT_PLAY_REPLY, true, true},
                                 {21, 13, ZOX_RTSP_ACT_POST_TEARDOWN, true, true},
                                 {29, 3, ZOX_RTSP_ACT_POST_REBUILD, true, true},
                                 {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY, true, true},
                                 {11, 6, ZOX_RTSP_ACT_POST_SETUP, true, true},
                                 {14, 8, ZOX_RTSP_ACT_SETUP_VIDEO_REPLY, true, true},
                                 {15, 9, ZOX_RTSP_ACT_POST_PLAY, true, true},
                                 {3, 13, ZOX_RTSP_ACT_POST_TEARDOWN, true, true},
                                 {29, 3, ZOX_RTSP_ACT_POST_REBUILD, true, true},
                                 {10, 4, ZOX_RTSP_ACT_DESCRIBE_REPLY, true, true},
                                 {11, 6, ZOX_RTSP_ACT_POST_SETUP, true, true},
                                 {14, 8, ZOX_RTSP_ACT_SETUP_VIDEO_REPLY, true, true},
                                 {15, 9, ZOX_RTSP_ACT_POST_PLAY, true, true},
                                 {19, 10, ZOX_RTSP_ACT_PLAY_REPLY, true, true},
                                 {20, 11, ZOX_RTSP_ACT_OPEN_MEDIA, true, true},
                                 {25, 13, ZOX_RTSP_ACT_POST_TEARDOWN, true, true},
                                 {1, 14, ZOX_RTSP_ACT_POST_TEARDOWN, true, true},
                                 {29, 15, ZOX_RTSP_ACT_TERMINATE, true, true}})},
        {"vehicle transport close terminates", ZOX_RTSP_TABLE_VEHICLE_VIDEO,
         Then(VideoToPlaying(), {{30, 12, NONE, true, true}, {4, 15, ZOX_RTSP_ACT_TERMINATE, true, true}})},
    };
}

// Every Case runs as its own test, named by the generator below.
class RtspStateTables : public ::testing::TestWithParam<Case> {};

TEST_P(RtspStateTables, EventSequence)
{
    const Case &c = GetParam();
    FakeSession f;
    Install(f, c.table);
    int n = 0;
    for (const Step &s : c.steps) {
        // The flags describe the session as the event arrives, so they are set before acting,
        // where the conditions read them.
        f.setUp = s.setUp;
        f.played = s.played;
        // Cleared so that only this event's actions are compared.
        f.actions.clear();
        // The session is passed both as condition data and as action data, which is where IsSetUp
        // and Record read it.
        tsk_fsm_act(f.fsm, s.event, &f, nullptr, &f, nullptr);
        EXPECT_EQ(tsk_fsm_get_current_state(f.fsm), s.state) << "step " << n << " event " << s.event;
        // NONE demands that no action ran, as when no row matches or the machine is already in 15.
        // Any other value demands exactly that one action.
        if (s.action == NONE)
            EXPECT_TRUE(f.actions.empty()) << "step " << n << " event " << s.event;
        else
            EXPECT_EQ(f.actions, std::vector<int>{s.action}) << "step " << n << " event " << s.event;
        ++n;
    }
    // EXPECT failures do not leave the test, so the machine is always released.
    tsk_object_unref(f.fsm);
}

// gtest parameter names may hold only letters, digits and underscores, so every other character
// becomes '_'. For example, "time-out after SETUP tears down" runs as
// time_out_after_SETUP_tears_down.
INSTANTIATE_TEST_SUITE_P(Tables, RtspStateTables, ::testing::ValuesIn(Cases()), [](const auto &info) {
    std::string n = info.param.name;
    for (char &ch : n)
        if (!isalnum((unsigned char)ch))
            ch = '_';
    return n;
});

// The engine: the state is set before the action runs, actions may act again at
// once, and the terminated callback runs once, after the outermost act.
struct EngineProbe {
    tsk_fsm_t *fsm;
    // What the actions saw, in the order they ran.
    std::vector<std::string> log;
    // How many times the terminated callback ran.
    int terminated = 0;
};

// Event 1 in state 0 runs chain in state 5. Chain's own event 2 takes row b to 15 and runs end,
// which still sees terminated at 0. Back in chain the state is 15. The callback fires once, after
// the outer act returns.
TEST(StateMachine, NestedActsAndOneTerminatedCallback)
{
    EngineProbe p;
    p.fsm = tsk_fsm_create(0, 15);
    auto chain = [](const void *a, const void *) -> int {
        auto *pr = static_cast<EngineProbe *>(const_cast<void *>(a));
        pr->log.push_back("chain in " + std::to_string(tsk_fsm_get_current_state(pr->fsm)));
        tsk_fsm_act(pr->fsm, 2, pr, nullptr, pr, nullptr);
        pr->log.push_back("chain after " + std::to_string(tsk_fsm_get_current_state(pr->fsm)));
        return 0;
    };
    auto end = [](const void *a, const void *) -> int {
        auto *pr = static_cast<EngineProbe *>(const_cast<void *>(a));
        pr->log.push_back("end in " + std::to_string(tsk_fsm_get_current_state(pr->fsm)) + " cb " +
                          std::to_string(pr->terminated));
        // Acts in the terminal state are ignored, also from inside the action.
        EXPECT_EQ(tsk_fsm_act(pr->fsm, 1, pr, nullptr, pr, nullptr), -2);
        return 0;
    };
    // Rows a and c both match event 1 in state 0; the expected "chain in 5" shows that row a is
    // the one taken.
    tsk_fsm_set(p.fsm, {{0, 1, tsk_fsm_cond_always, 5, chain, "a"},
                        {tsk_fsm_state_any, 2, tsk_fsm_cond_always, 15, end, "b"},
                        {tsk_fsm_state_any, 1, tsk_fsm_cond_always, 0, tsk_fsm_exec_nothing, "c"}});
    // The callback gets &p as its data and counts each call.
    tsk_fsm_set_callback_terminated(p.fsm, [](const void *d) -> int {
        static_cast<EngineProbe *>(const_cast<void *>(d))->terminated++;
        return 0;
    }, &p);
    EXPECT_EQ(tsk_fsm_act(p.fsm, 1, &p, nullptr, &p, nullptr), 0);
    EXPECT_EQ(p.log, (std::vector<std::string>{"chain in 5", "end in 15 cb 0", "chain after 15"}));
    EXPECT_EQ(p.terminated, 1);
    // An act in state 15 returns -2 and does not run the callback again.
    EXPECT_EQ(tsk_fsm_act(p.fsm, 1, &p, nullptr, &p, nullptr), -2);
    EXPECT_EQ(p.terminated, 1);
    // Set back to the start, the machine runs again and reports its next end.
    EXPECT_EQ(tsk_fsm_set_current_state(p.fsm, 0), 0);
    EXPECT_EQ(tsk_fsm_act(p.fsm, 7, &p, nullptr, &p, nullptr), -1); // no row: nothing
    // The same chain runs to 15 again, and that second end is reported once.
    EXPECT_EQ(tsk_fsm_act(p.fsm, 1, &p, nullptr, &p, nullptr), 0);
    EXPECT_EQ(p.terminated, 2);
    tsk_object_unref(p.fsm);
}

} // namespace
