#include "page_elements.h"

#include <atspi/atspi.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "temp/temp_folder.h"

// libatspi loses a copied string now and then while it handles a bus message in the middle of a
// query (seen under atspi_accessible_get_name); the leak is the library's, not this program's. Its
// allocation goes through glib, which keeps no frame pointers, so only the slow unwinder's stack
// reaches libatspi and lets the suppression name it.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libatspi.so\n";
}
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

// Elements of a page lie deep below the window; nothing the tests look for lies deeper.
constexpr int kMaxDepth = 64;

struct SessionBus {
  TempFolder temp{"quarn-a11y"};
  std::unique_ptr<StartedProgram> daemon;
  fs::path folder = temp.path();
  std::string address;
  std::string error;

  SessionBus() {
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    // The accessibility bus that the session bus starts keeps its socket in the runtime folder:
    // one of its own, so that test programs running at once never share one.
    daemon = std::make_unique<StartedProgram>(
        "dbus-daemon", std::vector<std::string>{"--session", "--nofork", "--print-address=1"},
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + folder.string(),
                                 "XDG_RUNTIME_DIR=" + (folder / "runtime").string()},
        folder / "daemon");
    for (int i = 0; i < 400 && address.empty() && daemon->running(); ++i) {
      std::ifstream in(folder / "daemon" / "stdout.txt");
      std::string text((std::istreambuf_iterator<char>(in)), {});
      if (size_t end = text.find('\n'); end != std::string::npos) address = text.substr(0, end);
      if (address.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (address.empty()) {
      error = "dbus-daemon did not name its address: " + daemon->err();
      return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    if (atspi_init() < 0) error = "the accessibility library could not connect";
  }
  ~SessionBus() {
    if (error.empty()) atspi_exit();
    daemon.reset();
  }
};

SessionBus& session_bus() {
  static SessionBus bus;
  return bus;
}

template <class T>
struct Unref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

std::string text_of(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

bool showing(AtspiAccessible* element) {
  Ref<AtspiStateSet> states(atspi_accessible_get_state_set(element));
  return states && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
}

std::optional<WindowBox> box_of(AtspiAccessible* element) {
  Ref<AtspiComponent> component(atspi_accessible_get_component_iface(element));
  if (!component) return std::nullopt;
  AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, nullptr);
  if (!rect) return std::nullopt;
  WindowBox box{0, rect->x, rect->y, rect->width, rect->height};
  g_free(rect);
  return box;
}

std::optional<WindowBox> search(AtspiAccessible* element, std::string_view role,
                                std::string_view name, int depth) {
  if (text_of(atspi_accessible_get_role_name(element, nullptr)) == role &&
      text_of(atspi_accessible_get_name(element, nullptr)) == name && showing(element)) {
    if (auto box = box_of(element)) return box;
  }
  if (depth == kMaxDepth) return std::nullopt;
  int children = atspi_accessible_get_child_count(element, nullptr);
  for (int i = 0; i < children; ++i) {
    Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(element, i, nullptr));
    if (!child) continue;
    if (auto found = search(child.get(), role, name, depth + 1)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> bus_environment() {
  SessionBus& bus = session_bus();
  if (!bus.error.empty()) return {};
  return {"DBUS_SESSION_BUS_ADDRESS=" + bus.address};
}

const std::string& accessibility_error() { return session_bus().error; }

std::optional<WindowBox> find_element(std::string_view program, std::string_view role,
                                      std::string_view name) {
  if (!session_bus().error.empty()) return std::nullopt;
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  int applications = desktop ? atspi_accessible_get_child_count(desktop.get(), nullptr) : 0;
  for (int i = 0; i < applications; ++i) {
    Ref<AtspiAccessible> application(
        atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (!application || text_of(atspi_accessible_get_name(application.get(), nullptr)) != program) {
      continue;
    }
    if (auto found = search(application.get(), role, name, 0)) return found;
  }
  return std::nullopt;
}

}  // namespace quarn::test
