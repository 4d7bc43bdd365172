/*
 * Appends the suffix of a step counter shared by every caller to a status text, then advances the
 * step, wrapping from 6 back to 0.
 */
#include "core/SplashDots.h"

const char *const g_szSplashDotSuffixes[kSplashDotSteps] = {" ",         " .",         " . .",         " . . .",
                                                            " . . . .", " . . . . .", " . . . . . ."};

namespace {
int g_nSplashDotStep = 0;
}

std::string NextSplashDotText(const std::string &status)
{
    std::string text = status + g_szSplashDotSuffixes[g_nSplashDotStep];
    g_nSplashDotStep = (g_nSplashDotStep + 1) % kSplashDotSteps;
    return text;
}

int GetSplashDotStep() { return g_nSplashDotStep; }

// The double modulo also maps negative steps into range: -1 becomes ((-1 % 7) + 7) % 7 = 6.
void SetSplashDotStep(int step) { g_nSplashDotStep = ((step % kSplashDotSteps) + kSplashDotSteps) % kSplashDotSteps; }
