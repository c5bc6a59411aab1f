#pragma once
// The overview and the report view as the window tests and benches see them on the screen: the
// newest scan's row on the overview, and a report's table with the detail pane's aside beside it.
#include <cstdint>
#include <optional>

#include "virtual_display.h"

namespace quarn::test {

inline constexpr uint32_t kCriticalColour = 0xe5484d;
inline constexpr uint32_t kHighColour = 0xcbbb45;
inline constexpr uint32_t kPanelColour = 0x141414;
inline constexpr int kBottomBarHeight = 58;
inline constexpr int kAsideWidth = 360;
// Where to look for the table, above the bottom bar: a band two rows high across it, and a strip
// down the aside; small, so that looking costs the display little while the program draws.
inline constexpr int kTableBandHeight = 60;
inline constexpr int kAsideStripHeight = 200;

// The lowest row of the overview with a risk colour in it: the row of the newest scan, whose top
// hotspot's score is drawn in its severity colour (the cards above it use them too).
inline std::optional<int> lowest_colour_row(const Picture& window) {
  for (int y = window.height - kBottomBarHeight - 1; y > 40; --y) {
    if (window.count(kCriticalColour, 0, y, window.width, y + 1, 10) +
            window.count(kHighColour, 0, y, window.width, y + 1, 10) >=
        2)
      return y;
  }
  return std::nullopt;
}

// Whether the window at `box` shows a report's table: rows with scores in risk colours across
// the table, and the aside's panel colour down the strip beside the window's right edge.
inline bool shows_report_table(VirtualDisplay& display, const WindowBox& box) {
  const int bottom = box.y + box.height - kBottomBarHeight;
  const Picture band = display.capture(box.x, bottom - kTableBandHeight - 8,
                                       box.width - kAsideWidth - 12, kTableBandHeight);
  const Picture strip =
      display.capture(box.x + box.width - 12, bottom - kAsideStripHeight, 8, kAsideStripHeight);
  const int scores = band.count(kCriticalColour, 0, 0, band.width, band.height, 10) +
                     band.count(kHighColour, 0, 0, band.width, band.height, 10);
  return strip.count(kPanelColour, 0, 0, strip.width, strip.height, 2) >=
             8 * (kAsideStripHeight - 8) &&
         scores >= 10;
}

}  // namespace quarn::test
