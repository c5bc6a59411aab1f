#pragma once
// A program's window as assistive technology sees it (AT-SPI): its buttons and other elements
// with their roles, their names and where they are on the screen. Tests find what they click this
// way, from the page itself, so that neither colours nor layout decide where they click.
//
// The accessibility bus runs on a D-Bus session bus of this test program's own, started on first
// use and ended with the program; the programs under test join it through `bus_environment()`
// (and must not carry NO_AT_BRIDGE=1).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "virtual_display.h"

namespace quarn::test {

// "DBUS_SESSION_BUS_ADDRESS=..." of the test program's session bus, or empty when it could not be
// started (the reason is in `accessibility_error()`).
std::vector<std::string> bus_environment();
const std::string& accessibility_error();

// What to look for: an element with this role ("push button", "table row") whose accessible name
// is `name` (or begins with it, with `name_begins`), carrying `attribute` ("rowindex=3") when
// one is given, and with `focused` only one that has the keyboard's focus (or is the active
// descendant of the element that has it: the table's keyboard row).
struct ElementQuery {
  std::string_view role;
  std::string_view name;
  bool name_begins = false;
  std::string_view attribute;
  bool focused = false;
};

// An element as assistive technology sees it.
struct PageElement {
  WindowBox box;
  std::string name;
  bool enabled = false;
  // It has the keyboard's focus, or is the focused element's active descendant.
  bool focused = false;
  // Its object attributes as "key=value" ("rowcount=4732", "xml-roles=grid").
  std::vector<std::string> attributes;
  // Its text and that of the elements inside it, in order, blocks separated by spaces.
  std::string text;

  bool has(std::string_view attribute) const;
};

// The first element matching `query` that `program` shows (the application's name, its
// executable's); none when it shows none.
std::optional<PageElement> find_page_element(std::string_view program, const ElementQuery& query);

// The screen box of the first element that `program` shows with this role and accessible name.
std::optional<WindowBox> find_element(std::string_view program, std::string_view role,
                                      std::string_view name);

}  // namespace quarn::test
