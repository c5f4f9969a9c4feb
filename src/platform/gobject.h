#pragma once
// Owning handles for GLib/GObject values: one reference (or one allocation) per handle.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace platform {

// Owns one reference of a reference-counted GLib value, given its ref and unref functions;
// copies hold references of their own.
template <class T, T* (*Ref)(T*), void (*Unref)(T*)>
class GRefPtr {
 public:
  GRefPtr() = default;
  // Takes over a reference the caller already owns (a "transfer full" result).
  static GRefPtr adopt(T* p) { return GRefPtr(p); }
  // Adds a reference of its own (a "transfer none" value).
  static GRefPtr ref(T* p) { return GRefPtr(p ? Ref(p) : nullptr); }

  GRefPtr(const GRefPtr& o) : p_(o.p_ ? Ref(o.p_) : nullptr) {}
  GRefPtr(GRefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRefPtr& operator=(GRefPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GRefPtr() {
    if (p_) Unref(p_);
  }

  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit GRefPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

namespace gobject_detail {
template <class T>
T* object_ref(T* p) {
  return static_cast<T*>(g_object_ref(p));
}
template <class T>
void object_unref(T* p) {
  g_object_unref(p);
}
}  // namespace gobject_detail

// Owns one reference of a GObject-derived instance.
template <class T>
using GObjectPtr = GRefPtr<T, gobject_detail::object_ref<T>, gobject_detail::object_unref<T>>;

// A GVariant that is not floating: a call's result or a child value. (A floating one, fresh
// from g_variant_new, is taken by the call it is handed to.)
using GVariantPtr = GRefPtr<GVariant, g_variant_ref, g_variant_unref>;
using GMainContextPtr = GRefPtr<GMainContext, g_main_context_ref, g_main_context_unref>;
using GMainLoopPtr = GRefPtr<GMainLoop, g_main_loop_ref, g_main_loop_unref>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
// A string or buffer allocated by GLib.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

}  // namespace platform
