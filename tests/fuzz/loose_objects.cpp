// Loose objects as the engine's object reader reads them. The first byte of the input says how
// the rest is stored: compressed whole (0), compressed and then cut to the length the next two
// bytes give (1), or as it stands, for a damaged stream (2 and above).
#include <string>

#include "fuzz_input.h"
#include "fuzz_target.h"
#include "object_checks.h"
#include "scratch_repository.h"

namespace quarn::fuzz::loose_objects {

QUARN_FUZZ_TARGET(loose_objects) {
  FuzzInput input(data, size);
  const uint8_t form = input.u8();
  const std::size_t cut = (std::size_t{input.u8()} << 8) | input.u8();
  const std::string_view object = input.take_rest();
  ScratchRepository& scratch = ScratchRepository::get();
  scratch.clear();
  const git_oid id = numbered_id(1);
  const std::string path = loose_path(id);
  if (form == 0) {
    scratch.write_compressed(path, object);
  } else if (form == 1) {
    scratch.write_compressed(path, object);
    scratch.truncate(path, cut);
  } else {
    scratch.write(path, object);
  }
  auto store = scratch.open_store();
  analyzer::ObjectReader reader(store, scratch.repo());
  read_every_way(reader, id);
  return 0;
}

}  // namespace quarn::fuzz::loose_objects
