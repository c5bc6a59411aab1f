// Blobs at HEAD are judged binary from their first bytes, as the library judges them, and only
// text is read whole: a binary blob of any size costs what its start costs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "analyzer/collect/objects.h"
#include "analyzer/collect/pack_entry.h"
#include "analyzer/git_ptr.h"
#include "analyzer/snapshot.h"
#include "git/git_fixture.h"

extern char** environ;

namespace quarn::analyzer {
namespace {

using quarn::test::GitFixture;

// Repacks every object whole (no deltas), as a large file usually is stored.
bool pack_whole(const GitFixture& repo) {
  const std::string command =
      "git -C '" + repo.path().string() + "' repack -a -d -q --window=0 >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string repeated(std::string_view piece, std::size_t size) {
  std::string s;
  s.reserve(size + piece.size());
  while (s.size() < size) s.append(piece);
  s.resize(size);
  return s;
}

// The library's binary test reads the first 8000 bytes; large blobs are read in pieces past
// a megabyte. Each content meets both sides of both bounds.
struct Content {
  const char* name;
  std::string bytes;
};

std::vector<Content> contents() {
  const std::string text = repeated("if (a && b) { return c; }\n", 7990);
  // Just past the size up to which an object is read whole anyway.
  const std::string big_text = repeated("while (x) { step(); }\n", (std::size_t{1} << 20) + 4096);
  std::string nul_at_last_tested = big_text;
  nul_at_last_tested[7999] = '\0';
  std::string nul_past_tested = big_text;
  nul_past_tested[8000] = '\0';
  std::string odd_after_tested = big_text.substr(0, 8000) + repeated("\x01\x02", 1 << 21);
  return {
      {"text", text},
      {"a NUL first", std::string("\0abc\n", 5)},
      {"a NUL as the last tested byte", text.substr(0, 7999) + std::string(1, '\0') + "tail\n"},
      {"a NUL just past the tested bytes", text.substr(0, 8000) + std::string(1, '\0') + "\n"},
      {"too few printable bytes", "0123456789" + repeated("\x01", 20)},
      {"a UTF-16 mark", std::string("\xFF\xFE"
                                    "a\0b\0",
                                    6)},
      {"a UTF-8 mark, then text", "\xEF\xBB\xBF" + text},
      {"large text", big_text},
      {"large, a NUL as the last tested byte", nul_at_last_tested},
      {"large, a NUL just past the tested bytes", nul_past_tested},
      {"large, control bytes past the tested ones", odd_after_tested},
  };
}

TEST(LargeBlobs, BinaryIsDecidedFromTheFirstBytesAsTheLibraryDecides) {
  GitLibrary library;
  const std::vector<Content> cases = contents();
  for (const bool packed : {false, true}) {
    GitFixture repo;
    History history;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::string path = "f" + std::to_string(i) + ".c";
      repo.write(path, cases[i].bytes);
      intern_path(history.paths, history.path_index, path);
    }
    repo.commit("all", 1000);
    if (packed) {
      ASSERT_TRUE(pack_whole(repo));
    }
    auto measured = measure_snapshot(repo.repo(), history, {}, 2);
    ASSERT_TRUE(measured.ok()) << measured.error();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(std::string(cases[i].name) + (packed ? ", packed" : ", loose"));
      git_oid id;
      ASSERT_EQ(git_blob_create_from_buffer(&id, repo.repo(), cases[i].bytes.data(),
                                            cases[i].bytes.size()),
                0);
      git_blob* raw = nullptr;
      ASSERT_EQ(git_blob_lookup(&raw, repo.repo(), &id), 0);
      const GitPtr<git_blob, git_blob_free> blob(raw);
      const FileMeasure expected = git_blob_is_binary(blob.get())
                                       ? FileMeasure{}
                                       : measure_content(history.paths[i], cases[i].bytes);
      ASSERT_TRUE(measured->count(i));
      EXPECT_EQ(measured->at(i), expected);
    }
  }
}

// Whether the pack holds the blob `id` as a delta of another object.
bool stored_as_delta(git_repository* repo, const git_oid& id) {
  auto store = ObjectStore::open(repo, 0);
  ObjectStore::Location at;
  if (!store->find(id.id, at)) return false;
  std::vector<unsigned char> buffer;
  size_t got = 0;
  const unsigned char* head = read_pack_bytes(*at.pack, at.offset, 64, buffer, got);
  PackEntryHeader entry;
  return head && decode_pack_entry_header(head, got, at.offset, entry) && entry.is_delta();
}

// A large blob at HEAD stored as a delta of its earlier versions (git keeps the largest whole):
// its start is rebuilt without the rest, and the whole without its bases whole beside it; both
// read the bytes the blob holds.
TEST(LargeBlobs, ABlobStoredAsADeltaIsRebuiltOnlyAsFarAsAsked) {
  GitLibrary library;
  const std::string first = std::string("\x89PT\0", 4) + repeated("weights\x01\x02\x03 ", 3 << 20);
  std::vector<std::string> versions{first};
  for (int v = 1; v < 3; ++v) {
    // A change near the start, one past the first megabyte, and a shorter end.
    std::string next = versions.back().substr(0, versions.back().size() - 4096);
    next.replace(100 * v, 11, "changed " + std::to_string(v) + "  ");
    next.replace((1 << 20) + 7 * v, 5, "again");
    versions.push_back(next);
  }
  const std::string text = repeated("if (a && b) { return c; }\n", 2 << 20);
  GitFixture repo;
  for (std::size_t v = 0; v < versions.size(); ++v) {
    repo.write("model.pt", versions[v]);
    repo.write("src/table.c", text.substr(0, text.size() - v * 4096) + std::to_string(v) + "\n");
    repo.commit("version " + std::to_string(v), 1000 + static_cast<int64_t>(v));
  }
  const std::string command =
      "git -C '" + repo.path().string() + "' repack -a -d -f -q --window=10 --depth=50";
  ASSERT_EQ(std::system(command.c_str()), 0);

  const std::string last_text = text.substr(0, text.size() - 2 * 4096) + "2\n";
  const std::pair<std::string, const std::string*> blobs[] = {{"model.pt", &versions.back()},
                                                              {"src/table.c", &last_text}};
  auto store = ObjectStore::open(repo.repo(), size_t{8} << 20);
  for (const auto& [path, content] : blobs) {
    SCOPED_TRACE(path);
    git_oid id;
    ASSERT_EQ(git_odb_hash(&id, content->data(), content->size(), GIT_OBJECT_BLOB), 0);
    ASSERT_TRUE(stored_as_delta(repo.repo(), id));
    ObjectReader reader(store, repo.repo());
    uint64_t size = 0;
    ObjectTrouble trouble;
    const ObjectData start = reader.read_start(id, GIT_OBJECT_BLOB, 8000, size, trouble);
    ASSERT_TRUE(start);
    EXPECT_EQ(size, content->size());
    ASSERT_EQ(start->size(), 8000u);
    EXPECT_EQ(std::string_view(*start), std::string_view(*content).substr(0, 8000));
    const ObjectData whole = reader.read_start(id, GIT_OBJECT_BLOB, SIZE_MAX, size, trouble);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(std::string_view(*whole) == *content);
  }
}

// The peak memory of a whole analysis run as a program of its own, as it tells it: what wait4
// gives is at least this process's own resident set, which the spawned program starts from.
long peak_kib(const std::string& repo) {
  const std::string program = QUARN_FIXED_TIME_REPORT;
  int told[2];
  if (pipe(told) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, told[1], 2);
  posix_spawn_file_actions_addclose(&actions, told[0]);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(repo.c_str()),
                          const_cast<char*>("--peak"), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(told[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; spawned == 0 && (n = read(told[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(told[0]);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const size_t at = text.rfind("VmHWM:");
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + 6);
}

// A binary blob of 64 MiB at HEAD (in a format no path rule knows) beside a small one: what is
// read of it is its start, so the analysis's peak grows by far less than the blob. Reading it
// whole would add it at least twice; stored as a delta of an earlier version, rebuilding it whole
// would add its base as well.
TEST(LargeBlobs, AHugeBinaryBlobAtHeadAddsLittleToThePeak) {
  GitLibrary library;
  constexpr long kBlobKib = 64 * 1024;
  constexpr long kAllowedKib = 32 * 1024;
  const std::string huge =
      std::string("\x89PT\0", 4) + repeated(std::string("\0weights\x01\x02", 10), kBlobKib << 10);
  enum class Layout { loose, packed, delta };
  for (const Layout layout : {Layout::loose, Layout::packed, Layout::delta}) {
    SCOPED_TRACE(layout == Layout::loose ? "loose" : layout == Layout::packed ? "packed" : "delta");
    GitFixture small;
    GitFixture large;
    for (GitFixture* repo : {&small, &large}) {
      const std::string blob = repo == &small ? huge.substr(0, 4096) : huge;
      repo->write("src/a.c", "int a;\n");
      if (layout == Layout::delta) {
        // git keeps the larger, earlier version whole and HEAD's as a delta of it.
        repo->write("model.pt", blob + repeated("earlier", 4096));
        repo->commit("earlier", 900);
      }
      repo->write("model.pt", blob);
      repo->commit("one", 1000);
      if (layout == Layout::packed) {
        ASSERT_TRUE(pack_whole(*repo));
      }
      if (layout == Layout::delta) {
        const std::string command = "git -C '" + repo->path().string() +
                                    "' repack -a -d -f -q --window=10 --depth=50 >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        git_oid id;
        ASSERT_EQ(git_odb_hash(&id, blob.data(), blob.size(), GIT_OBJECT_BLOB), 0);
        ASSERT_TRUE(stored_as_delta(repo->repo(), id));
      }
    }
    const long base = peak_kib(small.path().string());
    const long with_blob = peak_kib(large.path().string());
    ASSERT_GT(base, 0);
    ASSERT_GT(with_blob, 0);
    EXPECT_LT(with_blob - base, kAllowedKib) << "peak " << with_blob << " KiB against " << base;
  }
}

}  // namespace
}  // namespace quarn::analyzer
