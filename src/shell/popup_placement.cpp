/*
 * Takes the smaller of each side and halves the leftover space, so an 800-wide popup on a
 * 1920-wide monitor starts 560 in.
 */
#include "shell/popup_placement.h"

#include <algorithm>

namespace shell {

platform::PhysicalRect fit_and_centre(const platform::PhysicalRect& w, const platform::PhysicalRect& m) {
  const int width = std::min(w.width, m.width);
  const int height = std::min(w.height, m.height);
  return platform::PhysicalRect{m.x + (m.width - width) / 2, m.y + (m.height - height) / 2, width, height};
}

}  // namespace shell
