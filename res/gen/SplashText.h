#pragma once
// The words on the splash artwork, in the build's language.

namespace skin {

#ifdef ZOX_EDITION_CN
inline constexpr const char *kSplashFace = "Noto Sans CJK SC";
inline constexpr const char *kSplashTitle = "调度指挥台";
inline constexpr const char *kSplashSubtitle = "语音  ·  集群对讲  ·  视频";
#else
inline constexpr const char *kSplashFace = "DejaVu Sans";
inline constexpr const char *kSplashTitle = "ZoxClient";
inline constexpr const char *kSplashSubtitle = "Dispatch Console  ·  Voice · PTT · Video";
#endif

} // namespace skin
