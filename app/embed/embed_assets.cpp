// embed_assets DIST_DIR WINDOW_ICON_PNG OUTPUT_CPP
//
// Turns the user-interface build into the program's asset table: checks that the build emitted
// exactly the five expected files (the page, its script and style sheet, the window module and
// the page icon) and that they refer to each other by name, compresses each with Brotli, and
// writes them as a C++ source file, together with the window icon (kept as PNG bytes).
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;  // "/index.html"
  std::string bytes;
  bool text = true;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "embed_assets: " << message << '\n';
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string compress(const std::string& bytes, bool text) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    fail("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

void write_array(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "alignas(16) const unsigned char " << name << "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  out << "\n};\n";
}

// Whether `name` is `stem`, a dash, Vite's eight-character hash ([0-9a-z]) and `extension`.
bool hashed_name(std::string_view name, std::string_view stem, std::string_view extension) {
  if (name.size() != stem.size() + 1 + 8 + extension.size() || !name.starts_with(stem) ||
      name[stem.size()] != '-' || !name.ends_with(extension))
    return false;
  std::string_view hash = name.substr(stem.size() + 1, 8);
  return std::all_of(hash.begin(), hash.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// The one file whose name is `stem`-HASH`extension`; fails when there is none or more.
// (Plain string checks: <regex> made this build tool one of the slowest compiles of the build.)
std::string single_asset(const std::vector<std::string>& names, std::string_view stem,
                         std::string_view extension, const std::string& what) {
  std::optional<std::string> found;
  for (const std::string& name : names) {
    if (!hashed_name(name, stem, extension)) continue;
    if (found) fail("more than one " + what + " in the build: " + *found + ", " + name);
    found = name;
  }
  if (!found) fail("the build has no " + what);
  return *found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: embed_assets DIST_DIR WINDOW_ICON_PNG OUTPUT_CPP");
  fs::path dist = argv[1];

  std::vector<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (item.is_regular_file()) files.push_back(fs::relative(item.path(), dist).generic_string());
  }
  std::sort(files.begin(), files.end());

  const std::string script = single_asset(files, "assets/index", ".js", "page script");
  const std::string window = single_asset(files, "assets/window", ".js", "window module");
  const std::string style = single_asset(files, "assets/index", ".css", "style sheet");
  const std::vector<std::string> expected{"icon.png", "index.html", script, window, style};
  for (const std::string& name : files) {
    if (std::find(expected.begin(), expected.end(), name) == expected.end())
      fail("unexpected file in the build: " + name);
  }
  if (files.size() != expected.size()) fail("the build lacks index.html or icon.png");

  std::vector<Entry> entries;
  for (const std::string& name : {std::string("index.html"), script, window, style}) {
    entries.push_back({"/" + name, read_file(dist / name), true});
  }
  entries.push_back({"/icon.png", read_file(dist / "icon.png"), false});

  // The page loads the script and the style sheet, and the script the window module, by name.
  const std::string& page = entries[0].bytes;
  if (page.find("\"/" + script + "\"") == std::string::npos ||
      page.find("\"/" + style + "\"") == std::string::npos)
    fail("index.html does not load " + script + " and " + style);
  if (entries[1].bytes.find(fs::path(window).filename().string()) == std::string::npos)
    fail(script + " does not load " + window);

  std::ostringstream out;
  out << "// Generated by embed_assets from the user-interface build; do not edit.\n"
      << "#include \"embedded_assets/embedded_assets.h\"\n\nnamespace quarn::app_embedded_assets "
         "{\nnamespace "
         "{\n\n";
  size_t plain = 0, packed = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string compressed = compress(entries[i].bytes, entries[i].text);
    plain += entries[i].bytes.size();
    packed += compressed.size();
    write_array(out, "kAsset" + std::to_string(i), compressed);
  }
  write_array(out, "kWindowIcon", read_file(argv[2]));
  out << "\nconst shell::Asset kAssets[] = {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    out << "    {\"" << entries[i].key << "\", kAsset" << i << "},\n";
  }
  out << "};\n\n}  // namespace\n\n"
      << "shell::AssetTable embedded_asset_table() { return shell::AssetTable(kAssets); }\n\n"
      << "std::span<const unsigned char> embedded_window_icon() { return kWindowIcon; }\n\n"
      << "}  // namespace quarn::app_embedded_assets\n";

  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) fail(std::string("cannot write ") + argv[3]);
  std::printf("embed_assets: 5 files, %zu bytes, %zu bytes with Brotli\n", plain, packed);
  return 0;
}
