#pragma once
// The report view as the open-scan bench sees it on the screen, to time its frames: the table's
// rows, and the detail pane beside them. Window tests find what they look for through the
// accessibility tree instead (page_elements.h); a frame on the screen is what a timing needs.
#include <cstdint>

#include "virtual_display.h"

namespace quarn::test {

inline constexpr uint32_t kCriticalColour = 0xe5484d;
inline constexpr uint32_t kHighColour = 0xcbbb45;
inline constexpr uint32_t kMediumColour = 0x5b9dd9;
inline constexpr uint32_t kPanelColour = 0x141414;
// The aside that holds the detail pane, at the window's right edge.
inline constexpr int kAsideWidth = 360;

struct ReportLook {
  WindowBox window;
  int bar_top = 0;  // where the bottom bar begins, on the screen

  // Rows with scores in risk colours just above the bottom bar, left of the aside, and the aside's
  // panel colour down the window's right edge. Small strips, so that looking costs the display
  // little while the program draws.
  bool table_shown(VirtualDisplay& display) const {
    constexpr int kBand = 60;
    constexpr int kStrip = 200;
    const Picture band =
        display.capture(window.x, bar_top - kBand - 8, window.width - kAsideWidth - 12, kBand);
    const Picture strip =
        display.capture(window.x + window.width - 12, bar_top - kStrip, 8, kStrip);
    int scores = 0;
    for (uint32_t colour : {kCriticalColour, kHighColour, kMediumColour}) {
      scores += band.count(colour, 0, 0, band.width, band.height, 10);
    }
    return scores >= 10 &&
           strip.count(kPanelColour, 0, 0, strip.width, strip.height, 2) >= 8 * (kStrip - 8);
  }

  // Anything drawn on the aside's panel in its upper part: the pane's score, labels and charts
  // (an aside without a pane is the bare panel).
  bool pane_shown(VirtualDisplay& display) const {
    const int top = window.y + window.height / 6;
    const Picture part =
        display.capture(window.x + window.width - kAsideWidth + 8, top, 180, (bar_top - top) / 2);
    int drawn = 0;
    for (uint32_t rgb : part.pixels) {
      for (int shift : {16, 8, 0}) {
        const int delta =
            static_cast<int>((rgb >> shift) & 0xff) - ((kPanelColour >> shift) & 0xff);
        if (delta > 24 || delta < -24) {
          ++drawn;
          break;
        }
      }
    }
    return drawn >= 200;
  }
};

}  // namespace quarn::test
