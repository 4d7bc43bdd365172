/*
 * Test double for the map command bridge. Each IMapCommandHost call appends one string to calls,
 * so a test can compare the whole list in order. A single number follows the operation name and a
 * colon. Number lists pass through Join. The preview puts its type before '#'. StartVoiceCall
 * always returns 0.
 */
#pragma once
// The map page's commands as the bridge hands them to the console: recorded.
#include "console/MapBridge.h"

#include <string>
#include <vector>

namespace zoxtest {

// Records each operation as "name:arguments", numbers joined with '|'
// ("pttGroup:3001|3002", "preview:2#3001").
class RecordingMapHost : public IMapCommandHost {
public:
    // Grows in call order; nothing here clears it, so a test reads or clears it directly.
    std::vector<std::string> calls;
    void StartPttCall(const std::string &n) override { calls.push_back("ptt:" + n); }
    void StartPttGroupCall(const std::vector<std::string> &n) override { calls.push_back("pttGroup:" + Join(n)); }
    void StartUserVideoUpload(const std::string &n) override { calls.push_back("upload:" + n); }
    int StartVoiceCall(const std::string &n) override
    {
        calls.push_back("voice:" + n);
        return 0;
    }
    void StartVoiceConference(const std::vector<std::string> &n) override { calls.push_back("conference:" + Join(n)); }
    void StartVoiceGroupCall(const std::vector<std::string> &n) override { calls.push_back("voiceGroup:" + Join(n)); }
    void StartVideoCall(const std::string &n) override { calls.push_back("video:" + n); }
    void StartVideoGroupCall(const std::vector<std::string> &n) override { calls.push_back("videoGroup:" + Join(n)); }
    void PreviewVideo(int type, const std::string &n) override
    {
        calls.push_back("preview:" + std::to_string(type) + "#" + n);
    }

private:
    // The '|' goes in only once text is non-empty: {"3001","3002"} gives "3001|3002", and an empty
    // list gives "", so the entry reads "pttGroup:".
    static std::string Join(const std::vector<std::string> &numbers)
    {
        std::string text;
        for (const std::string &n : numbers)
            text += (text.empty() ? "" : "|") + n;
        return text;
    }
};

} // namespace zoxtest
