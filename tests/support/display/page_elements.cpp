#include "page_elements.h"

#include <atspi/atspi.h>

#include <algorithm>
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

bool has_state(AtspiAccessible* element, AtspiStateType state) {
  Ref<AtspiStateSet> states(atspi_accessible_get_state_set(element));
  return states && atspi_state_set_contains(states.get(), state);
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

std::vector<std::string> attributes_of(AtspiAccessible* element) {
  std::vector<std::string> out;
  GHashTable* table = atspi_accessible_get_attributes(element, nullptr);
  if (!table) return out;
  GHashTableIter it;
  gpointer key;
  gpointer value;
  g_hash_table_iter_init(&it, table);
  while (g_hash_table_iter_next(&it, &key, &value)) {
    out.push_back(std::string(static_cast<const char*>(key)) + "=" +
                  static_cast<const char*>(value));
  }
  g_hash_table_unref(table);
  return out;
}

// The element's own text when it has any (without the marks standing for elements inside it),
// else its children's.
std::string text_inside(AtspiAccessible* element, int depth) {
  if (Ref<AtspiText> text{atspi_accessible_get_text_iface(element)}) {
    std::string own = text_of(atspi_text_get_text(text.get(), 0, -1, nullptr));
    constexpr std::string_view kObjectMark = "\xEF\xBF\xBC";  // U+FFFC
    for (std::size_t at; (at = own.find(kObjectMark)) != std::string::npos;) own.erase(at, 3);
    // Blocks inside it come as lines: one space between them.
    std::replace(own.begin(), own.end(), '\n', ' ');
    while (!own.empty() && own.back() == ' ') own.pop_back();
    if (!own.empty()) return own;
  }
  std::string out;
  if (depth == kMaxDepth) return out;
  int children = atspi_accessible_get_child_count(element, nullptr);
  for (int i = 0; i < children; ++i) {
    Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(element, i, nullptr));
    if (!child) continue;
    std::string inner = text_inside(child.get(), depth + 1);
    if (inner.empty()) continue;
    if (!out.empty()) out += ' ';
    out += inner;
  }
  return out;
}

// Whether an element of this role is looked for, the role already known.
bool matches(AtspiAccessible* element, const ElementQuery& query) {
  const std::string name = text_of(atspi_accessible_get_name(element, nullptr));
  if (query.name_begins ? !name.starts_with(query.name) : name != query.name) return false;
  if (!query.attribute.empty()) {
    const std::vector<std::string> attributes = attributes_of(element);
    if (std::find(attributes.begin(), attributes.end(), query.attribute) == attributes.end()) {
      return false;
    }
  }
  if (query.focused && !has_state(element, ATSPI_STATE_FOCUSED)) return false;
  return has_state(element, ATSPI_STATE_SHOWING);
}

std::optional<PageElement> described(AtspiAccessible* element) {
  std::optional<WindowBox> box = box_of(element);
  if (!box) return std::nullopt;
  return PageElement{*box,
                     text_of(atspi_accessible_get_name(element, nullptr)),
                     has_state(element, ATSPI_STATE_ENABLED),
                     has_state(element, ATSPI_STATE_FOCUSED),
                     attributes_of(element),
                     text_inside(element, 0)};
}

// The first element inside `element` (itself included) that `query` looks for, with a place on
// the screen.
Ref<AtspiAccessible> search(AtspiAccessible* element, const ElementQuery& query, int depth) {
  const bool role = text_of(atspi_accessible_get_role_name(element, nullptr)) == query.role;
  if (role && matches(element, query) && box_of(element)) {
    return Ref<AtspiAccessible>(ATSPI_ACCESSIBLE(g_object_ref(element)));
  }
  // A button's inside is presentational and a row holds cells: neither holds another of its kind.
  // Not going into them makes looking for one row of a long table a walk over the rows alone
  // (each question is a round trip to the program).
  if (role && (query.role == "push button" || query.role == "table row")) return nullptr;
  if (depth == kMaxDepth) return nullptr;
  int children = atspi_accessible_get_child_count(element, nullptr);
  for (int i = 0; i < children; ++i) {
    Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(element, i, nullptr));
    if (!child) continue;
    if (auto found = search(child.get(), query, depth + 1)) return found;
  }
  return nullptr;
}

// The first element that `program` shows and `query` looks for.
Ref<AtspiAccessible> find_shown(std::string_view program, const ElementQuery& query) {
  if (!session_bus().error.empty()) return nullptr;
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  int applications = desktop ? atspi_accessible_get_child_count(desktop.get(), nullptr) : 0;
  for (int i = 0; i < applications; ++i) {
    Ref<AtspiAccessible> application(
        atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (!application || text_of(atspi_accessible_get_name(application.get(), nullptr)) != program) {
      continue;
    }
    if (auto found = search(application.get(), query, 0)) return found;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> bus_environment() {
  SessionBus& bus = session_bus();
  if (!bus.error.empty()) return {};
  return {"DBUS_SESSION_BUS_ADDRESS=" + bus.address};
}

const std::string& accessibility_error() { return session_bus().error; }

bool PageElement::has(std::string_view attribute) const {
  return std::find(attributes.begin(), attributes.end(), attribute) != attributes.end();
}

std::optional<PageElement> find_page_element(std::string_view program, const ElementQuery& query) {
  Ref<AtspiAccessible> found = find_shown(program, query);
  if (!found) return std::nullopt;
  return described(found.get());
}

// Only the place: an element's text is its inside's, which for a table is every cell.
std::optional<WindowBox> find_element(std::string_view program, std::string_view role,
                                      std::string_view name) {
  Ref<AtspiAccessible> found = find_shown(program, {role, name});
  if (!found) return std::nullopt;
  return box_of(found.get());
}

}  // namespace quarn::test
