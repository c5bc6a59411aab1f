// A commit-graph file is read in one pass, each check with its reason: a file damaged in one
// way is refused by the check of that way, and by no other before it. The files are git's own,
// damaged here; where a check comes after the checksum, the checksum is made anew so that the
// damage reaches it.
#include "analyzer/collect/commit_graph_file.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "forked_history.h"
#include "git/git_fixture.h"

namespace quarn::analyzer {
namespace {

using quarn::test::GitFixture;

// The file ends in a SHA-1 of all the bytes before it, and a SHA-1 is 20 bytes long.
constexpr size_t kTrailer = 20;

// Each byte goes through unsigned char because plain char may be signed: a byte of 0x80 or more
// would widen to a negative number, and its high bits would spoil the other three.
uint32_t be32_at(const std::string& s, size_t at) {
  return (uint32_t{static_cast<unsigned char>(s[at])} << 24) |
         (uint32_t{static_cast<unsigned char>(s[at + 1])} << 16) |
         (uint32_t{static_cast<unsigned char>(s[at + 2])} << 8) |
         static_cast<unsigned char>(s[at + 3]);
}

void put_be32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// Where the chunk table lists the chunk `id` (its entry's first byte).
size_t table_entry(const std::string& file, const char (&id)[5]) {
  // Byte 6 of the header counts the chunks. The table starts at byte 8 with 12 bytes an entry,
  // four of id and eight of offset, so entry 2 starts at 8 + 12 * 2 = 32.
  const unsigned count = static_cast<unsigned char>(file[6]);
  for (unsigned i = 0; i < count; ++i) {
    if (file.compare(8 + 12 * i, 4, id) == 0) return 8 + 12 * i;
  }
  // The failure is recorded but the caller goes on with 0, the file's first byte, so the damage
  // then lands in the header.
  ADD_FAILURE() << "no chunk " << id;
  return 0;
}

size_t chunk_offset(const std::string& file, const char (&id)[5]) {
  // The offset's eight bytes start 4 into the entry; 8 into it is their low half.
  return be32_at(file, table_entry(file, id) + 8);  // files this small need no high half
}

void make_checksum_anew(std::string& file) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The sum covers everything but the trailer, so this must run after the damage is done. A failed
  // assertion leaves only this helper, not the test.
  ASSERT_EQ(EVP_Digest(file.data(), file.size() - kTrailer, sum, &size, EVP_sha1(), nullptr), 1);
  file.replace(file.size() - kTrailer, kTrailer, reinterpret_cast<const char*>(sum), size);
}

TEST(CommitGraphFile, EachCheckRefusesWhatItChecks) {
  GitFixture repo;
  test::make_forked_history(repo, 1'700'000'000, 60);
  // An octopus merge: its third parent is an extra edge.
  repo.create_branch("one");
  repo.create_branch("two");
  repo.checkout("one");
  repo.write("one.c", "1\n");
  repo.commit("one", 1'700'100'000);
  repo.checkout("two");
  repo.write("two.c", "2\n");
  repo.commit("two", 1'700'100'010);
  repo.checkout("main");
  // The merge has three parents, main's tip and the two branches. Without it the file would have
  // no EDGE chunk for the last case to damage.
  repo.merge({"one", "two"}, quarn::test::commit_spec("octopus", 1'700'100'020));
  ASSERT_TRUE(test::write_commit_graph(repo, 2));
  const std::filesystem::path path = repo.path() / ".git/objects/info/commit-graph";
  std::ifstream in(path, std::ios::binary);
  const std::string good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  // The cases whose damage is checked after the checksum set checksum_anew; otherwise they would
  // all end as checksum_mismatch. Renaming a chunk in the table makes it absent without moving any
  // bytes. Raising the EDGE offset by 1 makes that chunk one byte shorter.
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    bool checksum_anew;
    GraphRefusal refused;
  } cases[] = {
      {"cut to ten bytes", [](std::string& f) { f.resize(10); }, false, GraphRefusal::too_short},
      {"another signature", [](std::string& f) { f[0] = 'X'; }, false, GraphRefusal::bad_signature},
      {"version 2", [](std::string& f) { f[4] = 2; }, false, GraphRefusal::unknown_version},
      {"another hash", [](std::string& f) { f[5] = 2; }, false, GraphRefusal::unknown_hash},
      {"no chunks", [](std::string& f) { f[6] = 0; }, false, GraphRefusal::no_chunks},
      {"255 chunks in 1,000 bytes",
       [](std::string& f) {
         // 255 entries of 12 bytes after the 8-byte header need at least 3,068 bytes, far past the
         // 1,000 kept.
         f[6] = static_cast<char>(255);
         f.resize(1000);
       },
       false, GraphRefusal::table_past_end},
      {"a byte of the data changed", [](std::string& f) { f[chunk_offset(f, "CDAT")] ^= 1; }, false,
       GraphRefusal::checksum_mismatch},
      {"the ids' chunk before the fan-out",
       [](std::string& f) { put_be32(f, table_entry(f, "OIDL") + 8, 8); }, true,
       GraphRefusal::chunk_out_of_place},
      {"a chunk of an unknown kind",
       [](std::string& f) { f.replace(table_entry(f, "CDAT"), 4, "XDAT"); }, true,
       GraphRefusal::unknown_chunk},
      {"no fan-out", [](std::string& f) { f.replace(table_entry(f, "OIDF"), 4, "BIDX"); }, true,
       GraphRefusal::fanout_size},
      {"a fan-out that falls",
       [](std::string& f) { put_be32(f, chunk_offset(f, "OIDF"), 0x7fffffff); }, true,
       GraphRefusal::fanout_falls},
      {"no ids", [](std::string& f) { f.replace(table_entry(f, "OIDL"), 4, "BIDX"); }, true,
       GraphRefusal::lookup_size},
      {"the first two ids swapped",
       [](std::string& f) {
         // The first id is saved before the second is written over it. The ids were in ascending
         // order, so the swapped pair descends, while the chunk's size stays right.
         const size_t at = chunk_offset(f, "OIDL");
         const std::string first = f.substr(at, 20);
         f.replace(at, 20, f.substr(at + 20, 20));
         f.replace(at + 20, 20, first);
       },
       true, GraphRefusal::ids_out_of_order},
      {"no commit data", [](std::string& f) { f.replace(table_entry(f, "CDAT"), 4, "BDAT"); }, true,
       GraphRefusal::data_size},
      {"extra edges one byte short",
       [](std::string& f) { put_be32(f, table_entry(f, "EDGE") + 8, chunk_offset(f, "EDGE") + 1); },
       true, GraphRefusal::extra_edges_size},
  };
  {
    // The undamaged file must parse, or the refusals below would prove nothing about the damage.
    auto parsed =
        CommitGraphFile::parse(reinterpret_cast<const unsigned char*>(good.data()), good.size());
    ASSERT_TRUE(parsed.ok()) << graph_refusal_text(parsed.error());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case damages its own copy, so no damage carries over to the next.
    std::string file = good;
    c.damage(file);
    if (c.checksum_anew) make_checksum_anew(file);
    auto parsed =
        CommitGraphFile::parse(reinterpret_cast<const unsigned char*>(file.data()), file.size());
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.refused) << graph_refusal_text(parsed.error());
    // open() refuses the file on disk for the same reason.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // open() reads them. Truncating drops what a longer earlier file would leave behind.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
    GraphRefusal refused{};
    EXPECT_EQ(CommitGraphFile::open((repo.path() / ".git/objects").string(), &refused), nullptr);
    EXPECT_EQ(refused, c.refused);
  }
}

}  // namespace
}  // namespace quarn::analyzer
