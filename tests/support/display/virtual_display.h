#pragma once
// A display of its own for window tests and the start-up benchmark: Xvfb on a free display
// number with a window manager (openbox), and what a person does with a window on it: find it,
// look at it, click it, resize it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

// An RGB picture of part of the screen, pixels as 0xRRGGBB, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // Pixels within `tolerance` of `rgb` in every channel, inside the given box.
  int count(uint32_t rgb, int x0, int y0, int x1, int y1, int tolerance = 6) const;
  // Writes it as a PNG file (folders are made); false when that failed.
  bool save_png(const std::filesystem::path& path) const;
};

struct WindowBox {
  unsigned long id = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class VirtualDisplay {
 public:
  // Starts Xvfb (screen 1400x900x24) and, when `window_manager`, openbox on it. Check ok().
  explicit VirtualDisplay(bool window_manager = true);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return display_ != nullptr; }
  const std::string& error() const { return error_; }
  // ":N", for the DISPLAY of the programs started on it.
  const std::string& name() const { return name_; }

  // The top-level window with this title, where it is on the screen; none when there is none.
  std::optional<WindowBox> find_window(const std::string& title);
  Picture capture(int x, int y, int width, int height);
  // Moves there, presses and releases the first button; returns when the button was released
  // (the moment the click is complete, for timing what follows it).
  std::chrono::steady_clock::time_point click(int x, int y);
  // The pointer's moves and the first button's press and release one by one, for what a hand
  // does between them.
  void move_pointer(int x, int y);
  void press_button();
  void release_button();
  // Where the tooltip window on the screen is (a mapped top-level window whose window type is
  // a tooltip); none when no tooltip shows.
  std::optional<WindowBox> tooltip();
  // Presses and releases a key, named as X names its key symbols ("Down", "End"), with the
  // modifiers before it held down ("Shift_L+Tab").
  void press_key(const std::string& key);
  void resize(unsigned long window, int width, int height);

 private:
  pid_t xvfb_ = -1;
  pid_t window_manager_ = -1;
  std::string name_;
  std::string error_;
  void* display_ = nullptr;  // Display*
};

// A program started with its output written to files, so it never blocks on a full pipe.
class StartedProgram {
 public:
  // `env` replaces the environment entirely ("NAME=value").
  StartedProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const std::filesystem::path& output_dir);
  ~StartedProgram();  // kills a program still running
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit code once it has ended within `timeout` (a signal counts as 128 + its number).
  std::optional<int> wait(std::chrono::milliseconds timeout);
  bool running();
  std::string err() const;
  // Where its stdout.txt and stderr.txt are.
  const std::filesystem::path& output_dir() const { return output_dir_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path output_dir_;
  std::filesystem::path err_path_;
};

}  // namespace quarn::test
