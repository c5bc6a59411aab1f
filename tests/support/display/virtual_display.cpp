#include "virtual_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

extern char** environ;

namespace quarn::test {
namespace {

Display* as_display(void* d) { return static_cast<Display*>(d); }

// Windows come and go while the tree is walked; a request about one that has gone fails, and
// that is no reason to end the process as Xlib's default handler does.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Descriptors without close-on-exec (the -displayfd pipe) stay open in the child. The child is
// ended with this process, so nothing is left running when a test dies.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int out_fd, int err_fd) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  std::vector<char*> envp;
  for (std::string& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* const* child_env = env.empty() ? environ : envp.data();
  pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // In the child: only calls that are safe after fork.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
  if (out_fd >= 0) ::dup2(out_fd, STDOUT_FILENO);
  if (err_fd >= 0) ::dup2(err_fd, STDERR_FILENO);
  ::execvpe(program.c_str(), argv.data(), child_env);
  ::_exit(127);
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

std::vector<std::string> current_environment(std::vector<std::string> more) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

bool window_title_is(Display* d, Window w, const std::string& title) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool same = false;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    same = title == reinterpret_cast<char*>(data);
    XFree(data);
    if (same) return true;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name != nullptr) {
    same = title == name;
    XFree(name);
  }
  return same;
}

std::optional<Window> search(Display* d, Window w, const std::string& title, int depth) {
  XWindowAttributes attributes;
  if (window_title_is(d, w, title) && XGetWindowAttributes(d, w, &attributes) &&
      attributes.map_state == IsViewable) {
    return w;
  }
  if (depth == 0) return std::nullopt;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < n && !found; ++i) found = search(d, children[i], title, depth - 1);
  if (children) XFree(children);
  return found;
}

}  // namespace

int Picture::count(uint32_t rgb, int x0, int y0, int x1, int y1, int tolerance) const {
  auto near = [&](uint32_t p) {
    for (int shift : {16, 8, 0}) {
      int a = (p >> shift) & 0xff, b = (rgb >> shift) & 0xff;
      if (std::abs(a - b) > tolerance) return false;
    }
    return true;
  };
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) n += near(at(x, y)) ? 1 : 0;
  }
  return n;
}

bool Picture::save_png(const std::filesystem::path& path) const {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[i * 3] = (pixels[i] >> 16) & 0xff;
    rgb[i * 3 + 1] = (pixels[i] >> 8) & 0xff;
    rgb[i * 3 + 2] = pixels[i] & 0xff;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width,
                                               height, width * 3, nullptr, nullptr);
  bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

VirtualDisplay::VirtualDisplay(bool window_manager) {
  int fds[2];
  if (::pipe(fds) != 0) {
    error_ = "pipe failed";
    return;
  }
  // Xvfb writes the display number it took to the descriptor named by -displayfd.
  int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  xvfb_ = spawn("Xvfb",
                {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1400x900x24", "-nolisten",
                 "tcp", "-noreset"},
                {}, -1, quiet);
  ::close(fds[1]);
  if (xvfb_ <= 0) {
    ::close(fds[0]);
    ::close(quiet);
    error_ = "Xvfb could not be started";
    return;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && ::poll(&p, 1, 20'000) > 0) {
    char buffer[16];
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) {
    ::close(quiet);
    error_ = "Xvfb did not name its display";
    return;
  }
  name_ = ":" + number.substr(0, number.find('\n'));
  XSetErrorHandler(ignore_x_error);
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) {
    ::close(quiet);
    error_ = "cannot connect to " + name_;
    return;
  }
  if (window_manager) {
    window_manager_ =
        spawn("openbox", {"--sm-disable"}, current_environment({"DISPLAY=" + name_}), quiet, quiet);
    // The window manager has taken the screen once it has set its check window on the root.
    Atom check = XInternAtom(as_display(display_), "_NET_SUPPORTING_WM_CHECK", False);
    for (int i = 0; i < 200; ++i) {
      Atom type;
      int format;
      unsigned long count = 0, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(as_display(display_), DefaultRootWindow(as_display(display_)), check, 0, 1,
                         False, XA_WINDOW, &type, &format, &count, &after, &data);
      if (data) XFree(data);
      if (count > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ::close(quiet);
}

VirtualDisplay::~VirtualDisplay() {
  if (display_) XCloseDisplay(as_display(display_));
  stop(window_manager_);
  stop(xvfb_);
}

std::optional<WindowBox> VirtualDisplay::find_window(const std::string& title) {
  Display* d = as_display(display_);
  XSync(d, False);
  auto window = search(d, DefaultRootWindow(d), title, 4);
  if (!window) return std::nullopt;
  XWindowAttributes attributes;
  XGetWindowAttributes(d, *window, &attributes);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, *window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return WindowBox{*window, x, y, attributes.width, attributes.height};
}

Picture VirtualDisplay::capture(int x, int y, int width, int height) {
  Display* d = as_display(display_);
  Picture picture;
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      picture.pixels[static_cast<size_t>(row) * width + column] =
          static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xffffff;
    }
  }
  XDestroyImage(image);
  return picture;
}

std::chrono::steady_clock::time_point VirtualDisplay::click(int x, int y) {
  Display* d = as_display(display_);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  return std::chrono::steady_clock::now();
}

void VirtualDisplay::move_pointer(int x, int y) {
  Display* d = as_display(display_);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
}

void VirtualDisplay::press_button() {
  Display* d = as_display(display_);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XSync(d, False);
}

void VirtualDisplay::release_button() {
  Display* d = as_display(display_);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
}

std::optional<WindowBox> VirtualDisplay::tooltip() {
  Display* d = as_display(display_);
  XSync(d, False);
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom tooltip_type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return std::nullopt;
  std::optional<WindowBox> found;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) {
      continue;
    }
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(d, children[i], type, 0, 16, False, XA_ATOM, &actual, &format, &items,
                           &after, &value) == Success &&
        value != nullptr) {
      const auto* atoms = reinterpret_cast<const Atom*>(value);
      for (unsigned long k = 0; k < items; ++k) {
        if (atoms[k] == tooltip_type) {
          found = WindowBox{children[i], attributes.x, attributes.y, attributes.width,
                            attributes.height};
        }
      }
    }
    if (value) XFree(value);
  }
  if (children) XFree(children);
  return found;
}

void VirtualDisplay::press_key(const std::string& key) {
  Display* d = as_display(display_);
  auto code_of = [d](std::string_view name) {
    return XKeysymToKeycode(d, XStringToKeysym(std::string(name).c_str()));
  };
  // Modifiers first, held while the key goes down and up.
  std::vector<KeyCode> codes;
  std::string_view rest = key;
  for (size_t plus; (plus = rest.find('+')) != std::string_view::npos;
       rest.remove_prefix(plus + 1)) {
    codes.push_back(code_of(rest.substr(0, plus)));
  }
  codes.push_back(code_of(rest));
  for (KeyCode code : codes) {
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
    XTestFakeKeyEvent(d, *code, False, CurrentTime);
    XSync(d, False);
  }
}

void VirtualDisplay::resize(unsigned long window, int width, int height) {
  Display* d = as_display(display_);
  XResizeWindow(d, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(d, False);
}

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& env,
                               const std::filesystem::path& output_dir)
    : output_dir_(output_dir) {
  std::filesystem::create_directories(output_dir);
  err_path_ = output_dir / "stderr.txt";
  int out =
      ::open((output_dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = spawn(program, args, env, out, err);
  ::close(out);
  ::close(err);
}

StartedProgram::~StartedProgram() {
  if (pid_ > 0 && !status_) stop(pid_);
}

std::optional<int> StartedProgram::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

bool StartedProgram::running() { return pid_ > 0 && !wait(std::chrono::milliseconds(0)); }

std::string StartedProgram::err() const {
  std::ifstream in(err_path_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quarn::test
