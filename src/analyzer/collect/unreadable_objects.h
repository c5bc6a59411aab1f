#pragma once
// Objects a read needed that the repository does not hold in a form that can be read: missing
// from every object folder (a partial clone's, or a damaged repository's), or held in a file
// that is damaged. Whichever thread meets one first notes it; that one is what the user is told.
#include <git2.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace quarn::analyzer {

// Why one object could not be read.
struct ObjectTrouble {
  enum class Kind { none, missing, damaged };
  Kind kind = Kind::none;
  std::string file;    // damaged: the file that holds the object
  std::string reason;  // damaged: why it cannot be read, as a sentence's end ("it is cut short")
};

class UnreadableObjects {
 public:
  // Only the first object noted is kept; a trouble of kind none is not noted.
  void note(const git_oid& id, const ObjectTrouble& trouble);
  bool any() const { return any_.load(std::memory_order_acquire); }

  struct Noted {
    git_oid id{};
    ObjectTrouble trouble;
    std::string hex() const;
  };
  std::optional<Noted> first() const;

 private:
  std::atomic<bool> any_{false};
  mutable std::mutex mutex_;
  Noted first_;
};

}  // namespace quarn::analyzer
