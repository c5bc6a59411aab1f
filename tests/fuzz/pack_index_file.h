#pragma once
// Version 2 pack indexes written from a list of ids and offsets, as `git index-pack` writes them
// (their checksums left as zeros: the engine does not read them).
#include <git2.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quarn::fuzz {

std::string pack_index_file(std::vector<std::pair<git_oid, uint64_t>> entries);

}  // namespace quarn::fuzz
