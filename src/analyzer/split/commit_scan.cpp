#include "analyzer/split/commit_scan.h"

#include <string_view>
#include <unordered_map>

#include "analyzer/git_ptr.h"

namespace quarn::analyzer {
namespace {

constexpr std::string_view kTree = "tree ";
constexpr std::string_view kParent = "parent ";
constexpr size_t kHex = GIT_OID_HEXSZ;

// The id after `field` at `at`, which then stands after the line.
bool header_id(std::string_view text, size_t& at, std::string_view field, git_oid& out) {
  if (text.substr(at, field.size()) != field) return false;
  const size_t hex = at + field.size();
  if (text.size() < hex + kHex + 1 || text[hex + kHex] != '\n') return false;
  if (git_oid_fromstrn(&out, text.data() + hex, kHex) < 0) return false;
  at = hex + kHex + 1;
  return true;
}

}  // namespace

bool scan_commits(ObjectReader& reader, const git_oid& start, std::vector<ScannedCommit>& out) {
  out.clear();
  std::unordered_map<git_oid, uint32_t, OidHash, OidEqual> position;
  // Parents named by each commit, by position, until the scan is over.
  std::vector<std::vector<git_oid>> parents;
  std::vector<git_oid> pending{start};
  position.emplace(start, 0);
  out.push_back(ScannedCommit{start});
  parents.emplace_back();
  while (!pending.empty()) {
    const git_oid id = pending.back();
    pending.pop_back();
    const uint32_t at = position.at(id);
    const ObjectData data = reader.read(id, GIT_OBJECT_COMMIT);
    if (!data) return false;
    const std::string_view text(*data);
    size_t cursor = 0;
    if (!header_id(text, cursor, kTree, out[at].tree)) return false;
    git_oid parent;
    while (header_id(text, cursor, kParent, parent)) {
      parents[at].push_back(parent);
      const auto [it, fresh] = position.try_emplace(parent, static_cast<uint32_t>(out.size()));
      if (fresh) {
        out.push_back(ScannedCommit{parent});
        parents.emplace_back();
        pending.push_back(parent);
      }
    }
  }
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].parents = static_cast<uint32_t>(parents[i].size());
    if (!parents[i].empty()) out[i].first_parent = position.at(parents[i].front());
  }
  return true;
}

}  // namespace quarn::analyzer
