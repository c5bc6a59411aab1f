#pragma once
// The fixed description of the desktop program that the shell needs before it opens a window:
// identity, the window, plug-in settings, page permissions and the embedded files of the user
// interface. Built once from built-in values, handed to the shell, read-only from then on.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/value.h"
#include "shell/permissions.h"

namespace quarn::shell {

// major.minor.patch with optional pre-release and build parts.
struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;    // without the leading '-'
  std::string build;  // without the leading '+'

  // "0.1.0", "1.2.3-rc.1+7".
  std::string text() const;
  static Result<SemVer> parse(std::string_view text);

  bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
  std::string product_name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // page of the asset table the window loads
  std::string title;
  double width = 800;  // logical pixels
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool create_at_start = true;
  bool center = false;
  bool decorations = true;  // the system title bar and border
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
};

// One embedded file: its exact lookup key ("/index.html") and its Brotli-compressed bytes.
struct Asset {
  std::string_view key;
  std::span<const unsigned char> brotli;
};

// Read-only view of the embedded files; the entries live in static storage of the program.
class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const Asset> entries) : entries_(entries) {}

  // Exact key match; nullptr when absent.
  const Asset* find(std::string_view key) const;
  std::span<const Asset> entries() const { return entries_; }

 private:
  std::span<const Asset> entries_;
};

struct AppContext {
  std::string identifier;  // names the application-data folder
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::map<std::string, json::Value> plugins;  // plug-in name -> its settings
  PermissionTable permissions;                 // what the pages may call of the shell
  AssetTable assets;
  // The window's icon (PNG bytes in static storage); empty leaves the system's default.
  std::span<const unsigned char> window_icon_png;
};

}  // namespace quarn::shell
