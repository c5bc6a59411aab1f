// A commit-graph file as the engine opens and reads it: every position's id, lookup, entry and
// parents, the walk that takes a history's shape from it, and merge bases searched in it, held
// against the library's own search of the same file where the file is sound. The input is the file;
// its trailing checksum is made right before it is written (a file with a wrong one is never read).
// When the first byte after the header is odd, the file fills whole pages, the last right before an
// inaccessible one, so that a read past its end ends the process.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/collect/commit_graph_file.h"
#include "analyzer/collect/commit_walk.h"
#include "analyzer/collect/merge_base.h"
#include "fuzz_input.h"
#include "fuzz_target.h"
#include "scratch_repository.h"

namespace quarn::fuzz::commit_graph {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kIdSize = 20;
constexpr std::size_t kHeaderSize = 8;
constexpr uint32_t kMostPositions = 512;
constexpr uint32_t kMostParents = 64;

std::string with_checksum(std::string_view input) {
  std::string file(input);
  const bool page_end = file.size() > 8 && (file[8] & 1);
  if (page_end) file.resize((file.size() + kPage - 1) / kPage * kPage, '\0');
  if (file.size() < kIdSize) return file;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(file.data(), file.size() - kIdSize, digest, &length, EVP_sha1(), nullptr);
  file.replace(file.size() - kIdSize, kIdSize, reinterpret_cast<const char*>(digest), kIdSize);
  return file;
}

void read_every_position(const analyzer::CommitGraphFile& graph) {
  for (uint32_t p = 0; p < std::min(graph.size(), kMostPositions); ++p) {
    const git_oid id = graph.id_at(p);
    uint32_t found = 0;
    const bool here = graph.find(id, found) && found == p;
    if (graph.find(id, found)) QUARN_FUZZ_EXPECT(found < graph.size());
    analyzer::CommitGraphFile::Entry entry;
    if (!graph.entry(p, entry)) continue;
    for (uint32_t n = 0; n < std::min(entry.parent_count, kMostParents); ++n) {
      uint32_t parent = 0;
      if (graph.parent(entry, n, parent)) QUARN_FUZZ_EXPECT(parent < graph.size());
    }
    analyzer::GraphCommit commit;
    if (analyzer::read_graph_file_commit(graph, id, commit) == analyzer::GraphRead::found && here) {
      QUARN_FUZZ_EXPECT(commit.parents.size() == entry.parent_count);
    }
  }
}

// Whether the file is one git could have written: every commit's parents readable and of a lower
// generation (so no commit is its own ancestor). Only there is the library's answer the one to
// give: what either search makes of a damaged file is no answer of git's.
bool sound(const analyzer::CommitGraphFile& graph) {
  for (uint32_t p = 0; p < graph.size(); ++p) {
    analyzer::CommitGraphFile::Entry entry;
    if (!graph.entry(p, entry) || entry.generation == 0) return false;
    for (uint32_t n = 0; n < entry.parent_count; ++n) {
      uint32_t parent = 0;
      analyzer::CommitGraphFile::Entry above;
      if (!graph.parent(entry, n, parent) || !graph.entry(parent, above) ||
          above.generation >= entry.generation) {
        return false;
      }
    }
  }
  return true;
}

// The engine's search against the library's, which reads the same file.
void search_merge_bases(const std::shared_ptr<const analyzer::CommitGraphFile>& graph,
                        const std::string& repository) {
  git_repository* raw = nullptr;
  if (git_repository_open(&raw, repository.c_str()) < 0) return;
  const analyzer::RepositoryPtr repo(raw);
  const uint32_t last = std::min(graph->size(), kMostPositions) - 1;
  const bool compare = sound(*graph);
  for (uint32_t i = 0; i < 3 && i < last - i; ++i) {
    const git_oid one = graph->id_at(i);
    const git_oid two = graph->id_at(last - i);
    analyzer::CommitGraph search([&](const git_oid& id, analyzer::GraphCommit& out) {
      return analyzer::read_graph_commit(repo.get(), graph.get(), id, out);
    });
    const std::optional<git_oid> ours = search.merge_base(one, two);
    git_oid theirs;
    if (!compare) continue;
    bool library = false;
    {
      // The system's libgit2 keeps a list it never frees where a damaged file fails its search.
      const LeaksUnchecked library_leaks;
      library = git_merge_base(&theirs, repo.get(), &one, &two) == 0;
    }
    git_error_clear();
    if (ours.has_value() != library || (library && !git_oid_equal(&*ours, &theirs))) {
      std::fprintf(stderr, "merge base of %s and ", git_oid_tostr_s(&one));
      std::fprintf(stderr, "%s: the engine's %s, ", git_oid_tostr_s(&two),
                   ours ? git_oid_tostr_s(&*ours) : "none");
      std::fprintf(stderr, "the library's %s\n", library ? git_oid_tostr_s(&theirs) : "none");
    }
    QUARN_FUZZ_EXPECT(ours.has_value() == library);
    if (library) QUARN_FUZZ_EXPECT(git_oid_equal(&*ours, &theirs));
  }
}

QUARN_FUZZ_TARGET(commit_graph) {
  ScratchRepository& scratch = ScratchRepository::get();
  scratch.clear();
  const std::string file = with_checksum(FuzzInput(data, size).take_rest());
  scratch.write("info/commit-graph", file);
  if (file.size() % kPage == 0) scratch.guard_next_mapping();
  analyzer::GraphRefusal refused{};
  const auto graph = analyzer::CommitGraphFile::open(scratch.objects(), &refused);
  // The parse of the same bytes, without the file: the same verdict, and a refusal's reason
  // agrees with the first checks, which can be told from outside.
  const auto parsed = analyzer::CommitGraphFile::parse(
      reinterpret_cast<const unsigned char*>(file.data()), file.size());
  QUARN_FUZZ_EXPECT(parsed.ok() == (graph != nullptr));
  if (!parsed) {
    const analyzer::GraphRefusal reason = parsed.error();
    QUARN_FUZZ_EXPECT(reason == refused);
    QUARN_FUZZ_EXPECT(analyzer::graph_refusal_text(reason) != nullptr);
    const bool short_file = file.size() < kHeaderSize + kIdSize;
    QUARN_FUZZ_EXPECT((reason == analyzer::GraphRefusal::too_short) == short_file);
    if (!short_file) {
      QUARN_FUZZ_EXPECT((reason == analyzer::GraphRefusal::bad_signature) ==
                        (file.compare(0, 4, "CGPH") != 0));
    }
  } else {
    QUARN_FUZZ_EXPECT(parsed.value()->size() == graph->size());
  }
  if (!graph) return 0;
  read_every_position(*graph);
  if (graph->size() == 0) return 0;

  // The walk from the first commit, as far as the file holds the history.
  auto store = scratch.open_store();
  analyzer::ObjectReader reader(store, scratch.repo());
  analyzer::CommitWalk walk(reader, graph);
  if (walk.walk(graph->id_at(0), [](analyzer::CommitWalk::Node) {})) {
    QUARN_FUZZ_EXPECT(walk.time_order().size() <= walk.size());
  }
  if (graph->library_reads()) search_merge_bases(graph, git_repository_path(scratch.repo()));
  return 0;
}

}  // namespace quarn::fuzz::commit_graph
