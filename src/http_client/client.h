#pragma once
// The one HTTP client of the system (libcurl underneath). A Client serves the requests of one
// task and is dropped with it. It follows redirects itself so that it can keep its own rules:
// at most `max_redirects` hops, only http and https, 301/302/303 turn a POST into a GET, and
// credentials (Authorization, Cookie) are not carried to another origin.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "http_client/error.h"
#include "http_client/form.h"

namespace quarn::http_client {

using Headers = std::vector<std::pair<std::string, std::string>>;

enum class Method { Get, Head, Post };

// The largest answer body the client reads. The largest answer it is made for is the list of a
// user's scan ids: at 16 bytes a present-day id that fills 32 MiB only with two million scans,
// and with 500,000 even when every id is the longest the service stores (64 characters).
inline constexpr std::size_t kMaxBodyBytes = std::size_t{32} << 20;
// What is kept of an answer's body that is not a body receiver's (see Request::body_receiver).
inline constexpr std::size_t kKeptBodyBeside = std::size_t{64} << 10;

// The two ends of a connection a request is about to go out on, addresses written as numbers
// ("127.0.0.1", "::1").
struct ConnectionEnds {
  std::string local_address;
  std::uint16_t local_port = 0;
  std::string remote_address;
  std::uint16_t remote_port = 0;
};

// Asked once the connection a request goes out on is made (or taken again from an earlier
// request), after any TLS handshake and before a byte of the request is sent: a sentence
// refuses the connection, and the request ends with a Refused error that reads as that sentence.
using ConnectionCheck = std::function<std::optional<std::string>(const ConnectionEnds&)>;

struct ClientOptions {
  // Total time of one request from the start of connecting until the body has been read,
  // redirects included. None: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  bool follow_redirects = true;
  int max_redirects = 10;
  // A longer body (announced or received) ends the request with a Request error.
  std::size_t max_body_bytes = kMaxBodyBytes;
  // When set, a hop that receives nothing for this long (connecting, waiting for the answer or
  // between two parts of its body) ends the request with a Timeout error. Checked about once a
  // second.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // When set, asked for every hop's connection (a proxy's, when one is used).
  ConnectionCheck connection_check;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  FormFields query;                                  // appended to the URL's query, form-encoded
  Headers headers;                                   // sent as given, in this order
  std::optional<std::string> bearer_token;           // "Authorization: Bearer {}"
  std::optional<std::string> body;                   // POST only
  std::string content_type;                          // of the body
  std::optional<std::chrono::milliseconds> timeout;  // replaces the client's limit
  // When set, the body of a 2xx answer is handed to it part by part as it arrives, instead of
  // being kept in Response::body (which then stays empty), so that a large body is never held
  // whole; the body cap still applies. Returning false ends the request with a Request error
  // whose limit is `receiver`. Of other answers only the first `kKeptBodyBeside` bytes of the
  // body are kept (their status is what counts), so no answer is held whole either.
  std::function<bool(std::string_view part)> body_receiver;

  static Request get(std::string url);
  static Request post(std::string url);
  Request& json_body(std::string json);
  Request& form_body(const FormFields& fields);
};

struct Response {
  int status = 0;
  std::string reason;  // the server's phrase, or the registered one when the server sent none
  std::string url;     // the answer's address, after redirects
  Headers headers;     // of the last answer, names as the server wrote them
  std::string body;
  // Set when the answer's status arrived but its body could not be read in full.
  std::optional<Error> body_error;

  bool is_success() const { return status >= 200 && status <= 299; }
  // First header of that name (names compared case-insensitively).
  std::optional<std::string_view> header(std::string_view name) const;
};

// A Status error for 400-599, none otherwise.
std::optional<Error> status_error(const Response& response);

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  Result<Response, Error> send(const Request& request);

 private:
  struct Handle;
  ClientOptions options_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace quarn::http_client
