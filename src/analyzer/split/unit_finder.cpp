#include "analyzer/split/unit_finder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "analyzer/text_lines.h"

namespace quarn::analyzer {
namespace {

// Lines remembered before the memory starts over: a file whose every version is new text
// (generated data) would otherwise keep all of them.
constexpr std::size_t kMaxRemembered = std::size_t{1} << 20;

}  // namespace

UnitFinder::UnitFinder(std::string_view path) : language_(language_for_path(path)) {}

const UnitFinder::Head& UnitFinder::head_of(std::string_view line) {
  if (const auto found = heads_.find(line); found != heads_.end()) return found->second;
  if (heads_.size() >= kMaxRemembered) heads_.clear();
  Head head;
  // One line alone: a head is a unit of that line, and nothing comes before it.
  std::vector<Entity> one = extract_entities_from_lines(language_, std::span(&line, 1));
  if (!one.empty()) {
    head.heads = true;
    head.name = std::move(one.front().name);
  }
  return heads_.emplace(std::string(line), std::move(head)).first->second;
}

std::vector<Entity> UnitFinder::units(std::string_view text) {
  std::vector<Entity> entities;
  if (language_ == Language::other) return entities;
  const std::vector<std::string_view> lines = split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Head& head = head_of(lines[i]);
    if (head.heads) add_unit_head(entities, i, head.name);
  }
  finish_units(entities, lines.size());
  return entities;
}

}  // namespace quarn::analyzer
