/*
 * Fills the application context with the fixed names, the version and the built-in icon. The
 * icon's PNG is decoded on the first call, and its pixels are kept in static storage for later
 * ones.
 */
#include "config/app_context.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

#include "assets/assets.h"
#include "platform/gobject.h"

namespace config {
namespace {

// The pixels of the built-in 32x32 icon, decoded once.
platform::Icon default_icon() {
  static std::vector<std::uint8_t> pixels;
  static int width = 0, height = 0;
  // Empty pixels mean nothing has been decoded yet; after a failed decode they stay empty, the
  // icon is 0 by 0 and the next call tries again.
  if (pixels.empty()) {
    auto loader = platform::GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    const auto& png = orlith::assets::_32x32_png;
    if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader.get());
      if (pb && gdk_pixbuf_get_has_alpha(pb) && gdk_pixbuf_get_n_channels(pb) == 4) {
        width = gdk_pixbuf_get_width(pb);
        height = gdk_pixbuf_get_height(pb);
        const int stride = gdk_pixbuf_get_rowstride(pb);
        const guchar* data = gdk_pixbuf_read_pixels(pb);
        // Rows are copied one at a time because the stride may exceed width * 4, and the loader
        // owns the pixbuf.
        for (int y = 0; y < height; ++y) pixels.insert(pixels.end(), data + y * stride, data + y * stride + width * 4);
      }
    }
  }
  return platform::Icon{width, height, pixels};
}

}  // namespace

platform::AppContext generated_context() {
  platform::AppContext c;
  c.product_name = kProductName;
  c.main_binary_name = "orlith";
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.default_window_icon = default_icon();
  return c;
}

}  // namespace config
