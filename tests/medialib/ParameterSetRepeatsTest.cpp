// The parameter sets left out in front of the decoder: only what it already holds.
#include "medialib/ParameterSetRepeats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One NAL unit: a start code (four bytes, or three), its header and a body.
Bytes nal(Bytes header, Bytes body, bool shortCode = false)
{
    // Three-byte codes are used to check that RepeatedHead finds units after either form.
    Bytes b = shortCode ? Bytes{0, 0, 1} : Bytes{0, 0, 0, 1};
    b.insert(b.end(), header.begin(), header.end());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
// Joins units into one buffer, as a single access unit is handed to RepeatedHead.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// H.264
const Bytes kSps = nal({0x67}, {0x42, 0xC0, 0x1F, 0xDA, 0x01, 0x40});
const Bytes kSps2 = nal({0x67}, {0x42, 0xC0, 0x28, 0xDA, 0x01, 0x40}); // another level
const Bytes kPps = nal({0x68}, {0xCE, 0x3C, 0x80});
// Differs from kPps in one body byte, so it counts as a changed picture set.
const Bytes kPps2 = nal({0x68}, {0xCE, 0x38, 0x80});
const Bytes kPpsShort = nal({0x68}, {0xCE, 0x3C, 0x80}, true); // kPps after a three-byte code
const Bytes kAud = nal({0x09}, {0xF0});
const Bytes kSei = nal({0x06}, {0x05, 0x01, 0xAA, 0x80});
const Bytes kIdr = nal({0x65}, {0x88, 0x84, 0x00, 0x00, 0x03, 0x00, 0x10, 0x20});
const Bytes kSlice = nal({0x41}, {0x9A, 0x02, 0x03});
// H.265
const Bytes kVps = nal({0x40, 0x01}, {0x0C, 0x01, 0xFF, 0xFF});
// Differs from kVps only in its last byte, so it is a new video set.
const Bytes kVps2 = nal({0x40, 0x01}, {0x0C, 0x01, 0xFF, 0xFE});
const Bytes kHSps = nal({0x42, 0x01}, {0x01, 0x01, 0x60});
const Bytes kHPps = nal({0x44, 0x01}, {0xC1, 0x72});
const Bytes kHAud = nal({0x46, 0x01}, {0x50});
const Bytes kHIdr = nal({0x26, 0x01}, {0xAF, 0x09, 0x40});

// One call of RepeatedHead: the unit given, and the byte count it must return.
struct Step {
    Bytes unit;
    std::size_t head; // bytes left out
    // When set, Reset is called just before this unit.
    bool resetBefore = false;
};
struct Case {
    const char *name;
    // Chooses the header layout the ParameterSetRepeats object is built with.
    bool h265;
    std::vector<Step> steps;
};

// The expected head when these units lead the buffer; kSps is 11 bytes and kPps 8, so len({kSps,
// kPps}) is 19.
std::size_t len(std::initializer_list<Bytes> parts) { return cat(parts).size(); }

// The steps of each case go in order to one object, so each expected head depends on the units
// before it: the first unit of a case always returns 0, because the decoder holds nothing yet.
const Case kCases[] = {
    {"sets_repeated_before_each_key_frame",
     false,
     {{cat({kSps, kPps, kIdr}), 0}, {kSlice, 0}, {cat({kSps, kPps, kIdr}), len({kSps, kPps})}, {kSlice, 0}}},
    {"delimiter_goes_with_the_repeats_but_not_alone",
     false,
     {{cat({kAud, kSps, kPps, kIdr}), 0}, {cat({kAud, kSlice}), 0}, {cat({kAud, kSps, kPps, kIdr}), len({kAud, kSps, kPps})}}},
    {"a_changed_picture_set_goes_through",
     false,
     {{cat({kSps, kPps, kIdr}), 0}, {cat({kSps, kPps2, kIdr}), len({kSps})}, {cat({kSps, kPps2, kIdr}), len({kSps, kPps2})},
      {cat({kSps, kPps, kIdr}), len({kSps})}}},
    // The decoder drops its picture sets when the sequence set changes: the same
    // picture set afterwards is needed again.
    {"a_new_sequence_set_makes_the_picture_set_unknown",
     false,
     {{cat({kSps, kPps, kIdr}), 0}, {cat({kSps2, kIdr}), 0}, {cat({kPps, kIdr}), 0}, {cat({kSps2, kPps, kIdr}), len({kSps2, kPps})}}},
    {"sets_behind_other_units_go_through_and_count",
     false,
     {{cat({kSei, kSps, kPps, kIdr}), 0}, {cat({kSps, kPps, kSei, kIdr}), len({kSps, kPps})}}},
    {"a_unit_of_sets_only_goes_whole", false, {{cat({kSps, kPps, kIdr}), 0}, {cat({kSps, kPps}), 0}}},
    {"three_byte_start_codes", false, {{cat({kSps, kPpsShort, kIdr}), 0}, {cat({kSps, kPpsShort, kIdr}), len({kSps, kPpsShort})}}},
    {"reset_forgets_the_sets",
     false,
     {{cat({kSps, kPps, kIdr}), 0}, {cat({kSps, kPps, kIdr}), 0, true}, {cat({kSps, kPps, kIdr}), len({kSps, kPps})}}},
    {"h265_sets_repeated",
     true,
     {{cat({kHAud, kVps, kHSps, kHPps, kHIdr}), 0}, {cat({kHAud, kVps, kHSps, kHPps, kHIdr}), len({kHAud, kVps, kHSps, kHPps})}}},
    {"h265_a_new_video_set_makes_the_lower_sets_unknown",
     true,
     {{cat({kVps, kHSps, kHPps, kHIdr}), 0}, {cat({kVps2, kHIdr}), 0}, {cat({kHSps, kHPps, kHIdr}), 0}}},
    // H.264 sets read with the H.265 header layout are other units: nothing left out.
    {"h264_units_read_as_h265_are_kept", true, {{cat({kSps, kPps, kIdr}), 0}, {cat({kSps, kPps, kIdr}), 0}}},
};

// Lets gtest show the case name instead of the struct's bytes in its messages.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ParameterSetRepeatsCase : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(ParameterSetRepeatsCase, LeavesOutOnlyWhatTheDecoderHolds)
{
    const Case &c = GetParam();
    // A fresh object for each case, so no case sees the sets of another.
    ParameterSetRepeats repeats(c.h265);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step &s = c.steps[i];
        if (s.resetBefore)
            repeats.Reset();
        // The index in the message names the failing step within the case.
        EXPECT_EQ(repeats.RepeatedHead(s.unit.data(), s.unit.size()), s.head) << "unit " << i;
    }
}

// Each instance is named after its case, for example sets_repeated_before_each_key_frame.
INSTANTIATE_TEST_SUITE_P(Units, ParameterSetRepeatsCase, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });
