// A pack entry's sizes come from the file: a corrupt one may declare any size. The engine must
// neither believe it nor end the program trying to allocate it; the library cannot read the
// object either, and the analysis ends saying the repository is damaged, naming the object and
// its pack, as it does for an object that is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "analyzer/driver.h"
#include "analyzer/git_ptr.h"
#include "git/git_fixture.h"

// The library's answer to such a size is an allocation that fails. A program built with the
// address sanitizer ends at the first allocation it cannot serve unless told to fail it as the
// C library does.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace quarn::analyzer {
namespace {

namespace fs = std::filesystem;
using quarn::test::GitFixture;

constexpr uint64_t kHuge = uint64_t{1} << 59;
constexpr int kBlob = 3;
constexpr int kOffsetDelta = 6;

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// An entry's type and size: four bits of size, then seven bits a byte.
std::string entry_header(int type, uint64_t size) {
  std::string h;
  unsigned c = static_cast<unsigned>(type << 4) | (size & 15);
  size >>= 4;
  while (size) {
    h.push_back(static_cast<char>(c | 0x80));
    c = size & 0x7f;
    size >>= 7;
  }
  h.push_back(static_cast<char>(c));
  return h;
}

// How far back an offset delta's base lies, as the pack format writes it.
std::string base_distance(uint64_t back) {
  std::string s(1, static_cast<char>(back & 127));
  while (back >>= 7) s.insert(s.begin(), static_cast<char>(128 | (--back & 127)));
  return s;
}

// A delta's sizes: seven bits a byte, lowest first.
std::string delta_number(uint64_t v) {
  std::string s;
  do {
    unsigned c = v & 0x7f;
    v >>= 7;
    s.push_back(static_cast<char>(v ? c | 0x80 : c));
  } while (v);
  return s;
}

// `data` as a zlib stream of one stored block.
std::string zlib_stored(const std::string& data) {
  uint32_t a = 1;
  uint32_t b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const auto n = static_cast<uint16_t>(data.size());
  std::string z = "\x78\x01\x01";
  z += {static_cast<char>(n & 0xff), static_cast<char>(n >> 8), static_cast<char>(~n & 0xff),
        static_cast<char>((~n >> 8) & 0xff)};
  return z + data + be32((b << 16) | a);
}

struct Entry {
  git_oid id;
  std::string bytes;
};

// Writes the entries as a pack with its index into the repository's pack folder.
void write_pack(const fs::path& git_dir, const std::vector<Entry>& entries) {
  std::string pack = "PACK" + be32(2) + be32(static_cast<uint32_t>(entries.size()));
  std::vector<std::pair<git_oid, uint32_t>> at;
  for (const Entry& e : entries) {
    at.emplace_back(e.id, static_cast<uint32_t>(pack.size()));
    pack += e.bytes;
  }
  const std::string checksum(20, '\x5a');  // the library compares it with the index's copy only
  pack += checksum;
  std::sort(at.begin(), at.end(),
            [](const auto& x, const auto& y) { return git_oid_cmp(&x.first, &y.first) < 0; });
  std::string index = "\xff\x74\x4f\x63" + be32(2);
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto n = std::count_if(at.begin(), at.end(),
                                 [byte](const auto& x) { return x.first.id[0] <= byte; });
    index += be32(static_cast<uint32_t>(n));
  }
  for (const auto& [id, offset] : at) index.append(reinterpret_cast<const char*>(id.id), 20);
  for (size_t i = 0; i < at.size(); ++i) index += be32(0);  // checksums of entries: unread
  for (const auto& [id, offset] : at) index += be32(offset);
  index += checksum + std::string(20, '\x33');
  const fs::path folder = git_dir / "objects" / "pack";
  fs::create_directories(folder);
  const std::string name = "pack-" + std::string(40, 'a');
  std::ofstream(folder / (name + ".pack"), std::ios::binary) << pack;
  std::ofstream(folder / (name + ".idx"), std::ios::binary) << index;
}

git_oid blob_id(const std::string& content) {
  git_oid id;
  git_odb_hash(&id, content.data(), content.size(), GIT_OBJECT_BLOB);
  return id;
}

TEST(CorruptPack, ASizeNoEntryCanHoldEndsTheAnalysisNamingThePack) {
  const std::string code = "int f(int a) {\n  if (a && a > 1) return 1;\n  return 0;\n}\n";
  const std::string base = "base content of another blob\n";
  const git_oid base_id = blob_id(base);
  const std::string base_entry = entry_header(kBlob, base.size()) + zlib_stored(base);
  const std::string copy_all = "\x90" + std::string(1, static_cast<char>(base.size()));
  struct Case {
    const char* name;
    // The entries; the one for the file comes last and is built on the one before it, if any.
    std::function<std::vector<std::string>()> entries;
    const char* why;
  } cases[] = {
      {"a whole object of 2^59 bytes",
       [&] { return std::vector<std::string>{entry_header(kBlob, kHuge) + zlib_stored(code)}; },
       "its compressed data is corrupt"},
      {"a delta of 2^59 bytes",
       [&] {
         const std::string delta = delta_number(base.size()) + delta_number(base.size()) + copy_all;
         return std::vector<std::string>{base_entry, entry_header(kOffsetDelta, kHuge) +
                                                         base_distance(base_entry.size()) +
                                                         zlib_stored(delta)};
       },
       "its compressed data is corrupt"},
      {"a delta that makes 2^59 bytes",
       [&] {
         const std::string delta = delta_number(base.size()) + delta_number(kHuge) + copy_all;
         return std::vector<std::string>{base_entry, entry_header(kOffsetDelta, delta.size()) +
                                                         base_distance(base_entry.size()) +
                                                         zlib_stored(delta)};
       },
       "its delta does not fit its base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitFixture repo;
    repo.write("src/big.c", code);
    repo.write("src/ok.c", code);
    repo.commit("one", 1000);
    repo.write("src/big.c", code + "\n");
    repo.write("src/ok.c", code + "\n");
    repo.commit("two", 2000);
    // The file's blob at HEAD now lies only in the hand-made pack.
    const git_oid target = blob_id(code + "\n");
    const std::vector<std::string> bytes = c.entries();
    std::vector<Entry> entries;
    if (bytes.size() == 2) entries.push_back({base_id, bytes[0]});
    entries.push_back({target, bytes.back()});
    const fs::path git_dir = repo.path() / ".git";
    write_pack(git_dir, entries);
    const std::string hex = git_oid_tostr_s(&target);
    ASSERT_TRUE(fs::remove(git_dir / "objects" / hex.substr(0, 2) / hex.substr(2)));
    // src/ok.c had the same content: give it other bytes, so that it stays readable.
    repo.write("src/ok.c", code + "\n\n");
    repo.commit("three", 3000);

    // The library cannot read the blob either.
    {
      git_repository* raw = nullptr;
      ASSERT_EQ(git_repository_open(&raw, repo.path().c_str()), 0);
      RepositoryPtr fresh(raw);
      git_blob* blob = nullptr;
      EXPECT_LT(git_blob_lookup(&blob, fresh.get(), &target), 0);
      git_blob_free(blob);
    }

    report::AnalysisOptions options;
    options.min_changes = 1;
    NoProgress quiet;
    AnalysisSettings settings;
    settings.threads = 2;
    auto report = run_analysis(repo.path().string(), options, quiet, settings);
    ASSERT_FALSE(report.ok());
    const std::string pack =
        (git_dir / "objects" / "pack" / ("pack-" + std::string(40, 'a') + ".pack")).string();
    EXPECT_EQ(report.error(), "Could not read HEAD: this repository is damaged: object " + hex +
                                  " cannot be read from '" + pack + "' (" + c.why +
                                  "); `git fsck --full` tells what else is damaged");
  }
}

}  // namespace
}  // namespace quarn::analyzer
