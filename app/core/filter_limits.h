// The filter's limits as a host must see them: the largest picture the plug-in filters, the
// tallest one this host takes by filtering it in tiles, and how far a frame's window reaches.
// The reader refuses larger pictures before it allocates anything, the run and the preview
// size their buffers by them, and the read-ahead settles the clip's length this far ahead.
#pragma once

namespace quenlor::app {

// The widest picture the plug-in filters; it answers anything larger with black frames.
inline constexpr int kMaxPictureWidth = 720;
// The tallest picture the plug-in filters.
inline constexpr int kPluginMaxRows = 480;
// The tallest picture this host takes: taller than kPluginMaxRows goes in tiles (tiling.h).
inline constexpr int kMaxTiledRows = 576;
// The largest temporal radius: a window holds frames n - kMaxRadius .. n + kMaxRadius.
inline constexpr int kMaxRadius = 4;
// Frames a window reaches beyond the frame filtered: the radius, and the neighbour the
// dot-crawl pre-filter reads around each frame of it.
inline constexpr int kWindowReach = kMaxRadius + 1;

}  // namespace quenlor::app
