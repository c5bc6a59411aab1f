// The service's HTTP server reading whatever a client sends: request heads, sized and chunked
// bodies, forms, queries, JSON bodies (the scan upload's reader) and path segments, through the
// server's own connection code on a loopback port. Each input is sent on a connection of its own,
// whose sending side is then shut; the server must answer with HTTP and close the connection,
// and no handler may fail on what a client sent.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "auth/records/form_records.h"
#include "auth/records/scan_upload.h"
#include "auth/server/client_address.h"
#include "auth/server/cross_site.h"
#include "auth/server/extract.h"
#include "auth/server/server.h"
#include "common/unique_fd.h"
#include "fuzz_input.h"
#include "fuzz_target.h"

namespace quarn::fuzz::http_server {

constexpr std::size_t kUploadLimit = 64 * 1024;
constexpr int kAnswerWaitMs = 15000;

// The answer `made` gives for a request whose record `read` read, or the refusal of the reader.
template <class Record, class Make>
http::Response answer_to(server::Extracted<Record> read, Make made) {
  if (!read) return std::move(read).error();
  return made(*read);
}

// Routes with the paths, bodies and readers of the service's own.
std::shared_ptr<server::Router> routes() {
  using namespace http;
  using namespace server;
  auto r = std::make_shared<Router>();
  r->get("/", [](Request&) { return html_page("<p>landing</p>"); });
  r->post(
      "/login",
      [](Request& req) {
        return answer_to(form_record<records::LoginForm>(req),
                         [](const records::LoginForm&) { return html_page("signed in"); });
      },
      BodyKind::form);
  r->get("/app/session/poll", [](Request& req) {
    return answer_to(query_record<records::LoginQuery>(req),
                     [](const records::LoginQuery&) { return status_only(204); });
  });
  r->post(
      "/app/scans",
      [](Request& req) {
        return answer_to(json_record<records::UploadScan>(req, records::read_upload_scan),
                         [](const records::UploadScan& upload) {
                           std::string storage;
                           return plain_text(200, std::string(upload.report.stored_text(storage)));
                         });
      },
      BodyKind::json, kUploadLimit);
  r->get("/scan/:key/f/:idx", [](Request& req) {
    return answer_to(path_text(req, "key"), [&](const std::string&) {
      return answer_to(path_index(req, "idx"), [](uint64_t) { return html_page("file"); });
    });
  });
  r->get("/busy", [](Request&) {
    Response busy = plain_text(503, "busy");
    busy.headers.add("Retry-After", "5");
    return busy;
  });
  r->get(
      "/app/status", [](Request&) { return json_text(R"({"googleEnabled":false})"); }, Work::quick);
  r->check_posts(
      [](const Request& req) { return refuse_cross_site_form("http://127.0.0.1", req.headers); },
      "/app/");
  r->key_clients(ClientKeying{loopback_and_private_networks(), false});
  return r;
}

// The server, started on first use and stopped at the end of the process.
struct Server {
  Server() {
    auto made = server::Runtime::create({1, 2, 1, 1, 1});
    if (!made) std::abort();
    runtime = std::move(made).value();
    auto listener = server::bind_listener(*runtime, "127.0.0.1", 0);
    if (!listener) std::abort();
    port = listener->port();
    server::ServeOptions options;
    options.header_timeout = std::chrono::milliseconds(kAnswerWaitMs / 3);
    options.longest_repeat_hold = std::chrono::milliseconds(0);
    server::serve(*runtime, std::move(listener).value(), routes(), options);
  }
  std::unique_ptr<server::Runtime> runtime;
  uint16_t port = 0;
};

// Sends `request`, shuts the sending side and reads until the server closes; false when it does
// not close within the wait. (libFuzzer's timer interrupts calls now and then: each is repeated.)
bool exchange(uint16_t port, std::string_view request, std::string& answer) {
  const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int connected = -1;
  do {
    connected = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (!fd.valid() || connected != 0) std::abort();
  // The server may answer and close before it has read everything: what it left unread is lost.
  while (!request.empty()) {
    const ssize_t n = ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    request.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(fd.get(), SHUT_WR);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
  char buffer[16 * 1024];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    pollfd wait{fd.get(), POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&wait, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) {
      std::fprintf(stderr, "no end within %d ms; the answer so far: %s\n", kAnswerWaitMs,
                   answer.c_str());
      return false;
    }
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
}

QUARN_FUZZ_TARGET(http_server) {
  static Server server;
  std::string answer;
  QUARN_FUZZ_EXPECT(exchange(server.port, FuzzInput(data, size).take_rest(), answer));
  // The first answer is HTTP, and does not say that a handler failed. (Later answers to
  // requests sent on the same connection are not told apart here: a body may hold anything.)
  if (!answer.empty()) {
    QUARN_FUZZ_EXPECT(answer.starts_with("HTTP/1.1 ") || answer.starts_with("HTTP/1.0 "));
    QUARN_FUZZ_EXPECT(answer.compare(9, 3, "500") != 0);
  }
  return 0;
}

}  // namespace quarn::fuzz::http_server
