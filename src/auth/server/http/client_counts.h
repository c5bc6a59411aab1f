#pragma once
// A count per client (connections, bytes), keeping only the clients whose count is above zero.
// Not locked itself: its owner's lock guards it.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace quarn::http {

class ClientCounts {
 public:
  std::size_t of(std::string_view client) const;
  void add(std::string_view client, std::size_t n);
  // Takes `n` off the client's count (at most what it has); a client at zero is forgotten.
  void remove(std::string_view client, std::size_t n);
  // The clients whose count is above zero.
  std::size_t clients() const { return by_client_.size(); }

 private:
  // An ordered map, since the keys come from clients.
  std::map<std::string, std::size_t, std::less<>> by_client_;
};

}  // namespace quarn::http
