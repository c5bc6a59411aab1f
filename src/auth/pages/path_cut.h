#pragma once
// A path in one line, cut as the desktop window cuts it: the folder gives way first, cut at its
// start down to "…/" that says a folder is there; then the file name, cut in its middle so that
// its extension and a few characters before it stay, where names that start alike differ
// (revision.c, revision.h). The style sheet's `.pathcut` rules do the cutting; the element that
// holds the pieces carries the whole path as its tooltip.
#include <string>
#include <string_view>

namespace quarn::pages {

// A file name's head, which gives way behind an ellipsis, and its tail, which stays: the
// extension (at most five characters with its dot) and up to three characters before it.
struct NameParts {
  std::string_view head;
  std::string_view tail;
};
NameParts name_parts(std::string_view name);

// The folder and the name as spans for a `.pathcut` box, the texts shown as `visible_html`
// shows them: `<span class="dir"><span>src/</span></span><span class="fn"><span
// class="fn-h">mod</span><span class="fn-t">ule.rs</span></span>`; no folder span without a
// folder, no head span without a head. The pieces are boxes of their own, which assistive
// technology reads apart ("src/ mod ule.rs"): it is given the whole path in one piece before them
// (`<span class="spoken">src/module.rs</span>`), and the pieces are hidden from it.
void add_cut_path(std::string& out, std::string_view path);

}  // namespace quarn::pages
