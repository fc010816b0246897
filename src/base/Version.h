#pragma once
// The constants compiled into this build. The build id is what the settings remember
// (LastInteriorVersion) to notice an update and drop stale caches.
// Threads: constants, any thread.

namespace zq {
inline constexpr char kVersion[] = "1.0.7";
inline constexpr char kBuildId[] = "748351v";
inline constexpr char kBuildTime[] = "2024-09-10 16:23:38";
}  // namespace zq
