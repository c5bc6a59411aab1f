#pragma once
// The page as the window tests see it on the screen: its logo with the red cell, on the page's
// own dark background that fills most of the window.
#include <cstdint>

#include "virtual_display.h"

namespace quarn::test {

inline constexpr uint32_t kPageBackground = 0x0a0a0a;
inline constexpr uint32_t kLogoRed = 0xe5484d;

inline bool shows_page(const Picture& p) {
  return p.count(kLogoRed, 0, 0, p.width, p.height) >= 6 &&
         p.count(kPageBackground, 0, 0, p.width, p.height) > p.width * p.height / 2;
}

}  // namespace quarn::test
