// Every fuzz target run over its seeds (tests/fuzz/seeds/TARGET/): the inputs made from real
// files and every input a fuzzing run found a fault with. A reader that goes wrong on one ends
// the program through a sanitizer or the target's own check; the file's name is printed first.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace quarn::fuzz {

std::vector<Target>& targets() {
  static std::vector<Target> list;
  return list;
}

namespace {

namespace fs = std::filesystem;

const fs::path kSeeds = QUARN_FUZZ_SEEDS_DIR;

std::vector<std::string> target_names() {
  std::vector<std::string> names;
  for (const Target& t : targets()) names.emplace_back(t.name);
  std::sort(names.begin(), names.end());
  return names;
}

class Seeds : public ::testing::TestWithParam<std::string> {};

TEST_P(Seeds, RunWithoutAFinding) {
  const auto target = std::find_if(targets().begin(), targets().end(),
                                   [&](const Target& t) { return t.name == GetParam(); });
  ASSERT_NE(target, targets().end());
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(kSeeds / GetParam())) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no seeds in " << (kSeeds / GetParam());
  for (const fs::path& file : files) {
    std::fprintf(stderr, "%s: %s\n", GetParam().c_str(), file.filename().c_str());
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(in.good() || in.eof()) << file;
    EXPECT_EQ(target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Seeds, ::testing::ValuesIn(target_names()),
                         [](const auto& info) { return info.param; });

// A seed folder without its target would never run.
TEST(FuzzSeeds, EveryFolderHasItsTarget) {
  const std::vector<std::string> names = target_names();
  std::set<std::string> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(kSeeds)) {
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  }
  EXPECT_EQ(folders, std::set<std::string>(names.begin(), names.end()));
}

}  // namespace
}  // namespace quarn::fuzz
