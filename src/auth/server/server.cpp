#include "auth/server/server.h"

// The one translation unit that includes the networking library (it compiles slowly).
// clang-format off
#include <utility>  // first: Asio's coroutine header uses std::exchange without including it
// clang-format on

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <ctime>
#include <exception>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "auth/records/form_records.h"
#include "auth/server/extract.h"
#include "auth/server/http/framing.h"
#include "auth/server/http/head_text.h"
#include "auth/server/http/ip_address.h"

namespace quarn::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;

struct Runtime::Impl {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<asio::thread_pool> workers;
  std::unique_ptr<asio::thread_pool> bulk;
  std::unique_ptr<asio::thread_pool> files;
  std::vector<std::thread> io_threads;
  bool stopped = false;
};

struct Listener::Impl {
  explicit Impl(asio::io_context& io) : acceptor(io) {}
  tcp::acceptor acceptor;
};

Runtime::Runtime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Runtime::~Runtime() { shutdown(); }

Result<std::unique_ptr<Runtime>, std::string> Runtime::create(Options options) {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  unsigned io_threads = options.io_threads ? options.io_threads : cores;
  unsigned workers = options.worker_threads ? options.worker_threads : std::max(8u, 2 * io_threads);
  auto impl = std::make_unique<Impl>();
  try {
    impl->work.emplace(impl->io.get_executor());
    impl->workers = std::make_unique<asio::thread_pool>(workers);
    impl->bulk = std::make_unique<asio::thread_pool>(std::max(1u, options.bulk_threads));
    impl->files = std::make_unique<asio::thread_pool>(std::max(1u, options.files_threads));
    for (unsigned i = 0; i < io_threads; ++i) {
      impl->io_threads.emplace_back([io = &impl->io] { io->run(); });
    }
  } catch (const std::exception& e) {
    std::unique_ptr<Runtime> partial(new Runtime(std::move(impl)));
    partial->shutdown();
    return err(std::string(e.what()));
  }
  return std::unique_ptr<Runtime>(new Runtime(std::move(impl)));
}

void Runtime::shutdown() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  impl_->work.reset();
  impl_->io.stop();
  for (std::thread& t : impl_->io_threads) t.join();
  // Handlers still running finish; their answers go nowhere since the I/O threads are gone.
  for (auto* pool : {impl_->workers.get(), impl_->bulk.get(), impl_->files.get()}) {
    if (!pool) continue;
    pool->stop();
    pool->join();
  }
}

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;
Listener::~Listener() = default;
std::unique_ptr<Listener::Impl> Listener::release() { return std::move(impl_); }

uint16_t Listener::port() const {
  beast::error_code ec;
  auto endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

Result<Listener, std::string> bind_listener(Runtime& runtime, std::string_view address,
                                            uint16_t port) {
  beast::error_code ec;
  asio::ip::address ip = asio::ip::make_address(std::string(address), ec);
  if (ec) return err("not an IP address: " + std::string(address));
  auto impl = std::make_unique<Listener::Impl>(runtime.impl().io);
  tcp::endpoint endpoint(ip, port);
  tcp::acceptor& a = impl->acceptor;
  if (a.open(endpoint.protocol(), ec); ec) return err(ec.message());
  if (a.set_option(asio::socket_base::reuse_address(true), ec); ec) return err(ec.message());
  if (a.bind(endpoint, ec); ec) return err(ec.message());
  if (a.listen(asio::socket_base::max_listen_connections, ec); ec) return err(ec.message());
  return Listener(std::move(impl));
}

namespace {

// Runs blocking work on the worker pool and resumes the coroutine on its own executor.
template <class F>
auto on_workers(asio::thread_pool& pool, F work) {
  using R = decltype(work());
  return asio::async_initiate<decltype(use_awaitable), void(R)>(
      [&pool, work = std::move(work)](auto handler) mutable {
        asio::post(pool, [work = std::move(work), handler = std::move(handler)]() mutable {
          R result = work();
          auto ex = asio::get_associated_executor(handler);
          asio::post(ex, [handler = std::move(handler), result = std::move(result)]() mutable {
            handler(std::move(result));
          });
        });
      },
      use_awaitable);
}

Method method_of(bhttp::verb v) {
  switch (v) {
    case bhttp::verb::get:
      return Method::get;
    case bhttp::verb::head:
      return Method::head;
    case bhttp::verb::post:
      return Method::post;
    default:
      return Method::other;
  }
}

std::optional<IpAddress> ip_of(const tcp::endpoint& endpoint) {
  asio::ip::address a = endpoint.address();
  if (a.is_v4()) return IpAddress::v4(a.to_v4().to_bytes());
  // A dual-stack listener sees IPv4 clients as ::ffff:a.b.c.d; they are IPv4 clients.
  return IpAddress::v6(a.to_v6().to_bytes()).unmapped();
}

// Splits the request target into path and query. An absolute-form target keeps only its path.
void split_target(std::string_view target, Request& request) {
  if (!target.starts_with('/')) {
    std::size_t scheme = target.find("://");
    std::size_t slash =
        scheme == std::string_view::npos ? target.size() : target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view{} : target.substr(slash);
  }
  std::size_t q = target.find('?');
  request.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) request.query = std::string(target.substr(q + 1));
}

bool is_framing_header(std::string_view name) {
  return equals_ignoring_ascii_case(name, "content-length") ||
         equals_ignoring_ascii_case(name, "transfer-encoding") ||
         equals_ignoring_ascii_case(name, "connection");
}

// The most a body read asks the system for at once.
constexpr std::size_t kBodyReadBlock = 1024 * 1024;
// The same for a form, whose fields are counted between reads: a form of too many fields is
// refused having held little of it.
constexpr std::size_t kFormReadBlock = 64 * 1024;
// What one read of a request head asks for.
constexpr std::size_t kHeadReadBlock = 4096;
// What a chunked body is read through; its chunks' data go to the body as they are parsed.
constexpr std::size_t kChunkedReadBlock = 64 * 1024;
// What a closing connection reads at once of what its client still sends, once it sends much.
constexpr std::size_t kDrainReadBlock = 64 * 1024;

// Answers that carry no body, and so no Content-Length either (RFC 9110 section 8.6).
bool has_no_content(int status) { return status < 200 || status == 204 || status == 304; }

Response too_many_bodies() {
  return plain_text(503,
                    "Failed to buffer the request body: the server holds too many request "
                    "bodies right now; please try again shortly");
}

class Connection {
 public:
  Connection(tcp::socket socket, std::optional<IpAddress> peer,
             std::shared_ptr<const Router> router, ServeOptions options, Runtime::Impl& runtime)
      : stream_(std::move(socket)),
        peer_(std::move(peer)),
        router_(std::move(router)),
        options_(std::move(options)),
        runtime_(runtime) {}

  awaitable<void> run() {
    for (;;) {
      bool more = co_await serve_one();
      if (!more) break;
    }
    co_await close();
  }

 private:
  // What reading a request head gave.
  struct HeadOutcome {
    bool complete = false;            // the head is in the parser
    std::optional<Response> refusal;  // answer this, then close
  };

  // Reads one request head into `head`; the bytes after it stay in buffer_. The head's text is
  // looked at before the parser takes it: the parser joins folded lines without a word.
  awaitable<HeadOutcome> read_head(bhttp::request_parser<bhttp::empty_body>& head) {
    HeadOutcome outcome;
    stream_.expires_after(options_.header_timeout);
    bool line_taken = false;  // the parser has taken the request line
    for (;;) {
      if (buffer_.size() > 0) {
        std::string_view received(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        if (has_folded_line(received)) {
          outcome.refusal = plain_text(400, "bad request: folded header line");
          co_return outcome;
        }
        beast::error_code ec;
        const std::size_t used = head.put(buffer_.data(), ec);
        buffer_.consume(used);
        line_taken = line_taken || used > 0;
        if (!ec && head.is_header_done()) {
          outcome.complete = true;
          co_return outcome;
        }
        if (ec == bhttp::error::header_limit) {
          const bool line_ended = line_taken || request_line_ended(received, options_.header_limit);
          outcome.refusal = line_ended ? plain_text(431, "request header fields too large")
                                       : plain_text(414, "URI too long");
          co_return outcome;
        }
        if (ec && ec != bhttp::error::need_more) {
          outcome.refusal = plain_text(400, "bad request");
          co_return outcome;
        }
      }
      // A client that goes away or stays silent, also half-way through a head, gets no answer.
      beast::error_code ec;
      const std::size_t n = co_await stream_.async_read_some(
          buffer_.prepare(kHeadReadBlock), asio::redirect_error(use_awaitable, ec));
      buffer_.commit(n);
      if (ec) co_return outcome;
    }
  }

  // Serves one request; false when the connection is to be closed.
  awaitable<bool> serve_one() {
    // An idle connection keeps no more than a head's worth of buffer.
    if (buffer_.size() == 0 && buffer_.capacity() > kHeadReadBlock) buffer_.shrink_to_fit();
    bhttp::request_parser<bhttp::empty_body> head;
    head.header_limit(static_cast<std::uint32_t>(options_.header_limit));
    // The route's limit applies once the route is known; the head alone must not refuse.
    // (An empty optional would compare below every length here, so the largest value it is.)
    head.body_limit(std::numeric_limits<std::uint64_t>::max());
    HeadOutcome got = co_await read_head(head);
    if (got.refusal) {
      co_await send(std::move(*got.refusal), 11, false, false);
      co_return false;
    }
    if (!got.complete) co_return false;

    const auto& h = head.get();
    Request request;
    request.method = method_of(h.method());
    split_target(std::string_view(h.target().data(), h.target().size()), request);
    for (const auto& field : h) {
      request.headers.add(std::string(field.name_string()), std::string(field.value()));
    }
    if (options_.peer_addresses) request.peer = peer_;
    bool keep_alive = h.keep_alive();
    unsigned version = h.version();
    bool body_pending = !head.is_done();

    // Framing that another reader could take differently: what follows cannot be trusted to
    // be the next request.
    switch (check_framing(version, request.headers)) {
      case Framing::sound:
        break;
      case Framing::faulty:
        co_await send(plain_text(400, "bad request"), version, false, false);
        co_return false;
      case Framing::unsupported_coding:
        co_await send(plain_text(501, "transfer coding not supported"), version, false, false);
        co_return false;
    }

    Resolution resolution = router_->resolve(request.method, request.path);
    std::optional<Response> answer;
    if (resolution.outcome == Resolution::Outcome::not_found) {
      answer = status_only(404);
    } else if (resolution.outcome == Resolution::Outcome::method_not_allowed) {
      answer = status_only(405);
      answer->headers.add("Allow", resolution.allow);
    }

    const Route* route = resolution.route;
    if (!answer && route->before_body) answer = route->before_body(request);
    BodyHold hold(*budget_);
    if (!answer && route->body != BodyKind::none) {
      std::optional<uint64_t> length;
      if (auto n = head.content_length()) length = *n;
      answer = refuse_body_headers(*route, request.headers, length);
      if (!answer && body_pending) {
        if (auto expect = h[bhttp::field::expect]; beast::iequals(expect, "100-continue")) {
          bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, version};
          stream_.expires_after(options_.write_timeout);
          beast::error_code ec;
          co_await bhttp::async_write(stream_, go_on, asio::redirect_error(use_awaitable, ec));
          if (ec) co_return false;
        }
        stream_.expires_after(options_.body_timeout);
        const bool form = route->body == BodyKind::form;
        // (Two statements, not a conditional expression: GCC 12 mis-handles the lifetime of
        // temporaries in a conditional whose branches both suspend.)
        BodyOutcome read;
        if (length) {
          read = co_await read_sized_body(*length, form, hold, request.body);
        } else {
          read = co_await read_chunked_body(head, route->body_limit, form, hold, request.body);
        }
        if (read.client_gone) co_return false;  // nobody left to answer
        answer = std::move(read.refusal);
        body_pending = read.refusal.has_value();
      }
    }

    if (!answer) {
      request.path_params = std::move(resolution.params);
      auto run = [route, &request]() -> Response {
        try {
          return checked_for_sending(route->handler(request));
        } catch (const std::exception&) {
          return status_only(500);
        }
      };
      switch (route->work) {
        case Work::quick:
          answer = run();
          break;
        case Work::blocking:
          answer = co_await on_workers(*runtime_.workers, std::move(run));
          break;
        case Work::bulk:
          answer = co_await on_workers(*runtime_.bulk, std::move(run));
          break;
        case Work::files:
          answer = co_await on_workers(*runtime_.files, std::move(run));
          break;
      }
    }
    // The body is done with once the answer stands, also while the answer is being sent.
    std::string().swap(request.body);
    hold.release();

    // An unread body would be taken for the next request: such a connection ends here.
    keep_alive = keep_alive && !body_pending;
    bool ok =
        co_await send(std::move(*answer), version, keep_alive, request.method == Method::head);
    co_return ok&& keep_alive;
  }

  struct BodyOutcome {
    std::optional<Response> refusal;  // the body could not be read, or not all of it: answer this
    bool client_gone = false;         // time-out or closed connection: answer nothing
  };

  // The refusal of a form body whose fields, as far as they have arrived, are too many: it is
  // refused before the rest is read.
  static std::optional<Response> refuse_form_so_far(const auth::FormFieldCounter& counter) {
    if (counter.fields() <= auth::kMaxFormFields) return std::nullopt;
    return form_refusal(auth::kTooManyFormFields);
  }

  // A body of known length (already checked against the route's limit), read straight into its
  // final buffer. The buffer grows only by what has arrived: a client that announces a large
  // body and sends nothing costs nothing, and one that sends little costs that little. Every
  // byte is taken from the server's body budget first.
  awaitable<BodyOutcome> read_sized_body(uint64_t length, bool form, BodyHold& hold,
                                         std::string& body) {
    BodyOutcome outcome;
    auth::FormFieldCounter fields;
    body.clear();
    // Bytes of the body that arrived together with the head.
    const std::size_t early = static_cast<std::size_t>(std::min<uint64_t>(buffer_.size(), length));
    if (early > 0) {
      if (!hold.take(early)) {
        outcome.refusal = too_many_bodies();
        co_return outcome;
      }
      body.append(static_cast<const char*>(buffer_.data().data()), early);
      buffer_.consume(early);
      if (form) fields.add(body);
    }
    // The body is read past the head's buffer: a connection that waits for it keeps none.
    if (buffer_.size() == 0) buffer_.shrink_to_fit();
    std::size_t have = early;
    beast::error_code ec;
    while (have < length) {
      if (form) {
        if ((outcome.refusal = refuse_form_so_far(fields))) co_return outcome;
      }
      const std::size_t ready = stream_.socket().available(ec);
      if (ec) break;
      if (ready == 0) {
        // Waits for the next bytes holding nothing for them: one byte, taken once it is here.
        char next = 0;
        const std::size_t n = co_await stream_.async_read_some(
            asio::buffer(&next, 1), asio::redirect_error(use_awaitable, ec));
        if (n == 0) break;
        if (!hold.take(1)) {
          outcome.refusal = too_many_bodies();
          co_return outcome;
        }
        body.push_back(next);
        if (form) fields.add(std::string_view(&next, 1));
        ++have;
        continue;
      }
      // What has arrived already, read in one go.
      const std::size_t block = static_cast<std::size_t>(std::min<uint64_t>(
          {length - have, ready, uint64_t{form ? kFormReadBlock : kBodyReadBlock}}));
      if (!hold.take(block)) {
        outcome.refusal = too_many_bodies();
        co_return outcome;
      }
      body.resize(have + block);
      const std::size_t n = co_await stream_.async_read_some(
          asio::buffer(body.data() + have, block), asio::redirect_error(use_awaitable, ec));
      hold.give_back(block - n);
      if (form) fields.add(std::string_view(body).substr(have, n));
      have += n;
      body.resize(have);
      if (ec) break;
    }
    if (form && !outcome.refusal) outcome.refusal = refuse_form_so_far(fields);
    outcome.client_gone = !outcome.refusal && have < length;
    co_return outcome;
  }

  // A chunked body, through the parser, under the route's limit; the chunks' data go straight
  // to the body, taken from the budget as they come.
  awaitable<BodyOutcome> read_chunked_body(bhttp::request_parser<bhttp::empty_body>& head,
                                           uint64_t limit, bool form, BodyHold& hold,
                                           std::string& body) {
    BodyOutcome outcome;
    auth::FormFieldCounter fields;
    head.body_limit(limit);
    auto on_data = [&](std::uint64_t, beast::string_view data, beast::error_code& ec) {
      if (!hold.take(data.size())) {
        outcome.refusal = too_many_bodies();
        ec = asio::error::no_buffer_space;
        return std::size_t{0};
      }
      body.append(data.data(), data.size());
      if (form) {
        fields.add(std::string_view(data.data(), data.size()));
        if ((outcome.refusal = refuse_form_so_far(fields))) {
          ec = asio::error::message_size;
          return data.size();
        }
      }
      return data.size();
    };
    head.on_chunk_body(on_data);
    head.eager(true);
    beast::error_code ec;
    while (!head.is_done()) {
      if (buffer_.size() > 0) {
        const std::size_t used = head.put(buffer_.data(), ec);
        buffer_.consume(used);
        if (outcome.refusal) co_return outcome;
        if (ec == bhttp::error::body_limit) {
          outcome.refusal = body_buffer_refusal(413, "length limit exceeded");
          co_return outcome;
        }
        if (ec && ec != bhttp::error::need_more) {
          outcome.refusal = body_buffer_refusal(400, ec.message());
          co_return outcome;
        }
        if (head.is_done()) break;
        if (!ec && used > 0) continue;  // more of what has arrived may parse
      }
      const std::size_t n = co_await stream_.async_read_some(
          buffer_.prepare(kChunkedReadBlock), asio::redirect_error(use_awaitable, ec));
      buffer_.commit(n);
      if (ec) {
        outcome.client_gone = true;
        co_return outcome;
      }
    }
    co_return outcome;
  }

  awaitable<bool> send(Response answer, unsigned version, bool keep_alive, bool head_only) {
    bhttp::response<bhttp::string_body> out;
    out.version(version);
    out.result(static_cast<unsigned>(answer.status));
    for (const Header& header : answer.headers.items()) {
      if (!is_framing_header(header.name)) out.insert(header.name, header.value);
    }
    if (!out.count(bhttp::field::date)) out.set(bhttp::field::date, http_date(std::time(nullptr)));
    out.keep_alive(keep_alive);
    if (has_no_content(answer.status)) {
      // No body, and so no Content-Length either.
    } else {
      out.body() = std::move(answer.body);
      out.prepare_payload();
    }
    beast::error_code ec;
    stream_.expires_after(options_.write_timeout);
    if (head_only) {
      bhttp::response_serializer<bhttp::string_body> serializer{out};
      co_await bhttp::async_write_header(stream_, serializer,
                                         asio::redirect_error(use_awaitable, ec));
    } else {
      co_await bhttp::async_write(stream_, out, asio::redirect_error(use_awaitable, ec));
    }
    co_return !ec;
  }

  // Half-closes, then reads what the client still sends for a short while, so that unread
  // request bytes do not make the system reset the connection before the answer arrives.
  awaitable<void> close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(std::chrono::seconds(2));
    // Small at first (a crowd of connections may be closing at once), larger for a client that
    // is still sending a body.
    std::vector<char> scratch(2048);
    while (!ec) {
      const std::size_t n = co_await stream_.async_read_some(
          asio::buffer(scratch), asio::redirect_error(use_awaitable, ec));
      if (n == scratch.size() && scratch.size() < kDrainReadBlock) scratch.resize(kDrainReadBlock);
    }
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<IpAddress> peer_;
  std::shared_ptr<const Router> router_;
  const ServeOptions options_;
  BodyBudget* const budget_ = options_.body_budget.get();
  Runtime::Impl& runtime_;
};

awaitable<void> run_connection(std::unique_ptr<Connection> connection) {
  co_await connection->run();
}

awaitable<void> accept_loop(std::unique_ptr<Listener::Impl> listener,
                            std::shared_ptr<const Router> router, ServeOptions options,
                            Runtime::Impl& runtime) {
  tcp::acceptor& acceptor = listener->acceptor;
  asio::steady_timer pause(acceptor.get_executor());
  while (true) {
    beast::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::make_strand(acceptor.get_executor()),
                                                        asio::redirect_error(use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec) {
      // Out of descriptors or memory: wait instead of spinning, then take the next one.
      pause.expires_after(std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    std::optional<IpAddress> peer;
    if (auto endpoint = socket.remote_endpoint(ec); !ec) peer = ip_of(endpoint);
    auto executor = socket.get_executor();
    asio::co_spawn(executor,
                   run_connection(std::make_unique<Connection>(std::move(socket), std::move(peer),
                                                               router, options, runtime)),
                   asio::detached);
  }
}

}  // namespace

void serve(Runtime& runtime, Listener listener, std::shared_ptr<const Router> router,
           ServeOptions options) {
  if (!options.body_budget) options.body_budget = std::make_shared<BodyBudget>();
  Runtime::Impl& rt = runtime.impl();
  asio::co_spawn(rt.io, accept_loop(listener.release(), std::move(router), options, rt),
                 asio::detached);
}

}  // namespace quarn::http
