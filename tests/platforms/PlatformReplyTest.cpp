// The query values of the platforms' requests: what goes as it is and what is encoded.
#include "platforms/PlatformReply.h"

#include <gtest/gtest.h>

using zox::platforms::UrlEncode;

TEST(UrlEncode, OnlyWhatWouldCutOrChangeTheRequestIsEncoded)
{
    const struct {
        const char *configured;
        const char *sent;
    } cases[] = {
        {"p%26w", "p%26w"},                 // configured already encoded
        {"%2a%2B%00%ff", "%2a%2B%00%ff"},   // any two hex digits, either case
        {"100%", "100%25"},                 // a '%' that starts no escape
        {"5%2", "5%252"},
        {"%4g%A-1%b", "%254g%25A-1%25b"},   // one hex digit and then another character
        {"%g4", "%25g4"},
        {"%zz%%41", "%25zz%25%41"},
        {"a&b c#d+e", "a%26b%20c%23d%2Be"},
        {"ops@fleet:1/x?y=z", "ops@fleet:1/x?y=z"},
        {"\"<>[\\]^`{|}", "%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
        {"\xC3\xBC\t", "%C3%BC%09"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.sent, UrlEncode(c.configured)) << c.configured;
}
