#pragma once
// Paths and addresses of the app site on the private scheme "orlith": which file a request
// names, the type it is sent with, which addresses a page may navigate to, and how the address
// of a page is formed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// The app site's scheme: only its pages may call the shell.
inline constexpr std::string_view kSiteScheme = "orlith";

// The file under root that a site path names (the root with the path's components appended,
// links not resolved), or nullopt. path is as WebKit gives it: percent-encoded, without query.
std::optional<std::filesystem::path> resolve_site_path(const std::filesystem::path& root, std::string_view path);

// The Content-Type for a file, decided by its extension alone.
std::string_view content_type_for(const std::filesystem::path& file);

// Whether a page may load uri in its own webview. uri is the text WebKit hands over.
bool navigation_allowed(std::string_view uri);

// The navigation rule as the frame sources of a content security policy (frames, and objects,
// which may hold a page too): a page's frames may
// load exactly what navigation_allowed lets a page load, and the engine refuses the rest in
// the page, so a frame never hands an address to the system browser.
std::string frame_policy();

// "orlith://localhost/" with relative resolved against it as a relative reference, escaped as a
// URL parser would. An input that does not stay on that origin is a programming error: the
// process ends.
std::string start_url(std::string_view relative);

}  // namespace protocol
