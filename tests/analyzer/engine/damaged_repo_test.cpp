// Repositories damaged as crashes, full disks and bad copies leave them: a loose object cut short
// or with a wrong header, a pack index whose fan-out table is out of order, a commit-graph file
// that names a commit the repository lacks. The analysis and the structure split end at once
// (never hang, never crash), say the repository is damaged and name the object and the file;
// nothing damaged is measured as an empty file.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "analyzer/collect/objects.h"
#include "analyzer/driver.h"
#include "every_file_analysis.h"
#include "forked_history.h"
#include "git/git_fixture.h"

namespace quarn::analyzer {
namespace {

namespace fs = std::filesystem;
using quarn::test::GitFixture;

constexpr int64_t kNow = 1'700'000'000;
constexpr const char* kFirst = "int f(int x) {\n  return x;\n}\n";
constexpr const char* kSecond = "int f(int x) {\n  if (x > 1 && x < 9) return 1;\n  return x;\n}\n";
constexpr const char* kHowToCheck = "; `git fsck --full` tells what else is damaged";

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Git leaves object files read-only.
void write_file(const fs::path& file, const std::string& bytes) {
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string deflated(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(bytes.data()),
                      static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION),
            Z_OK);
  out.resize(size);
  return out;
}

std::string blob_hex(const std::string& content) {
  git_oid id;
  EXPECT_EQ(git_odb_hash(&id, content.data(), content.size(), GIT_OBJECT_BLOB), 0);
  return git_oid_tostr_s(&id);
}

fs::path loose_file(const GitFixture& repo, const std::string& hex) {
  return repo.path() / ".git" / "objects" / hex.substr(0, 2) / hex.substr(2);
}

// src/a.c added, then changed: HEAD's version is a loose object, read by the measurement at
// HEAD and by the structure split.
void small_history(GitFixture& repo) {
  repo.write("src/a.c", kFirst);
  repo.commit("add a", kNow - 2000);
  repo.write("src/a.c", kSecond);
  repo.commit("fix the bounds", kNow - 1000);
}

std::string damaged(const std::string& what) {
  return "this repository is damaged: " + what + kHowToCheck;
}

TEST(DamagedRepository, ALooseObjectThatCannotBeReadEndsTheAnalysisAndTheSplitNamingIt) {
  const std::string content = kSecond;
  const std::string header = "blob " + std::to_string(content.size());
  struct Case {
    const char* name;
    std::function<std::string(const std::string& stored)> bytes;  // the file's new bytes
    const char* why;
  } cases[] = {
      // A crash or a full disk: the library's inflate waited for ever on such a file.
      {"cut to half its bytes", [](const std::string& s) { return s.substr(0, s.size() / 2); },
       "it is cut short"},
      {"a header that gives more bytes",
       [&](const std::string&) {
         return deflated("blob " + std::to_string(content.size() + 10) + '\0' + content);
       },
       "its header gives another size than it holds"},
      {"a header that gives fewer bytes",
       [&](const std::string&) {
         return deflated("blob " + std::to_string(content.size() - 10) + '\0' + content);
       },
       "its header gives another size than it holds"},
      {"a header with a size of twenty digits",
       [&](const std::string&) {
         return deflated(std::string("blob 99999999999999999999") + '\0' + content);
       },
       "its header is malformed"},
      {"another type in its header",
       [&](const std::string&) {
         return deflated("tree " + std::to_string(content.size()) + '\0' + content);
       },
       "it holds a tree where a blob belongs"},
      {"bytes that are no compressed stream",
       [](const std::string& s) { return std::string(s.size(), 'x'); },
       "its compressed data is corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitFixture repo;
    small_history(repo);
    const std::string hex = blob_hex(content);
    const fs::path file = loose_file(repo, hex);
    write_file(file, c.bytes(read_file(file)));
    const std::string says =
        damaged("object " + hex + " cannot be read from '" + file.string() + "' (" + c.why + ")");

    auto report = test::analyze_every_file(repo.path().string(), kNow);
    ASSERT_FALSE(report.ok()) << "the damaged file was measured";
    EXPECT_EQ(report.error(), "Could not read HEAD: " + says);
    auto split = analyze_structure_job(repo.path().string(), "src/a.c");
    ASSERT_FALSE(split.ok());
    EXPECT_EQ(split.error(), "Could not read the history of 'src/a.c': " + says);
  }
}

TEST(DamagedRepository, ACommitCutShortEndsTheWalkNamingIt) {
  GitFixture repo;
  small_history(repo);
  const std::string head = repo.head_id();
  const fs::path file = loose_file(repo, head);
  const std::string stored = read_file(file);
  write_file(file, stored.substr(0, stored.size() / 2));
  auto report = test::analyze_every_file(repo.path().string(), kNow);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(),
            "Could not read history: " + damaged("object " + head + " cannot be read from '" +
                                                 file.string() + "' (it is cut short)"));
}

// A single value of the fan-out table set too high: a lookup trusting it searched far outside
// the mapped file. git says "non-monotonic index" and reads no object of the pack.
TEST(DamagedRepository, APackIndexWhoseFanOutIsOutOfOrderIsNamedNotSearched) {
  GitFixture repo;
  small_history(repo);
  const std::string dir = repo.path().string();
  ASSERT_EQ(std::system(("git -C '" + dir + "' repack -a -d -q").c_str()), 0);
  fs::path index;
  for (const auto& entry : fs::directory_iterator(repo.path() / ".git/objects/pack")) {
    if (entry.path().extension() == ".idx") index = entry.path();
  }
  ASSERT_FALSE(index.empty());
  // The slot of HEAD's commit, which every reading of the history looks up first.
  git_oid head;
  ASSERT_EQ(git_oid_fromstr(&head, repo.head_id().c_str()), 0);
  std::string bytes = read_file(index);
  const size_t slot = 8 + 4 * size_t{head.id[0]};
  bytes.replace(slot, 4, "\x7f\xff\xff\xff");
  write_file(index, bytes);

  const std::string says =
      "' cannot be used (its fan-out table is out of order)" + std::string(kHowToCheck);
  auto report = test::analyze_every_file(dir, kNow);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().rfind("Could not read history: this repository is damaged: object ", 0),
            0u)
      << report.error();
  EXPECT_TRUE(report.error().ends_with(" is missing, and '" + index.string() + says))
      << report.error();
  auto split = analyze_structure_job(dir, "src/a.c");
  ASSERT_FALSE(split.ok());
  EXPECT_TRUE(split.error().ends_with(" is missing, and '" + index.string() + says))
      << split.error();
}

// A commit-graph file whose checksum holds but which names, in place of a commit, an id the
// repository lacks: the id is the damage, not a partial clone's missing object.
TEST(DamagedRepository, ACommitGraphFileThatNamesAMissingCommitIsNamed) {
  GitFixture repo;
  small_history(repo);
  ASSERT_TRUE(test::write_commit_graph(repo));
  const fs::path graph_file = repo.path() / ".git/objects/info/commit-graph";
  std::string bytes = read_file(graph_file);
  // The root commit's id in the lookup chunk, changed in its last byte: the table stays in
  // order, and the library's lookup (by its first ten bytes) still finds the entry.
  git_oid root;
  git_commit* head = nullptr;
  git_oid head_id;
  ASSERT_EQ(git_oid_fromstr(&head_id, repo.head_id().c_str()), 0);
  ASSERT_EQ(git_commit_lookup(&head, repo.repo(), &head_id), 0);
  root = *git_commit_parent_id(head, 0);
  git_commit_free(head);
  const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(root.id), GIT_OID_RAWSZ));
  ASSERT_NE(at, std::string::npos);
  bytes[at + GIT_OID_RAWSZ - 1] = static_cast<char>(bytes[at + GIT_OID_RAWSZ - 1] ^ 1);
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int sum_size = 0;
  ASSERT_EQ(
      EVP_Digest(bytes.data(), bytes.size() - GIT_OID_RAWSZ, sum, &sum_size, EVP_sha1(), nullptr),
      1);
  bytes.replace(bytes.size() - GIT_OID_RAWSZ, GIT_OID_RAWSZ, reinterpret_cast<char*>(sum),
                sum_size);
  write_file(graph_file, bytes);
  root.id[GIT_OID_RAWSZ - 1] ^= 1;

  auto report = test::analyze_every_file(repo.path().string(), kNow);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(),
            "Could not read history: " + damaged("object " + std::string(git_oid_tostr_s(&root)) +
                                                 " is missing, though the commit-graph file '" +
                                                 graph_file.string() + "' names it"));
}

}  // namespace
}  // namespace quarn::analyzer
