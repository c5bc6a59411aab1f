/*
 * Sends a request as a chain of hops over one reusable libcurl handle and turns the outcome into a
 * Response or an Error. Client::send builds a Hop, gives libcurl a fresh Exchange for it and
 * blocks while the callbacks fill that Exchange or mark why they ended the transfer. It then reads
 * those marks before libcurl's own code, and either returns the answer or rewrites the Hop for the
 * redirect's target and goes round again. The handle stays with the Client between requests, so
 * one Client must not run two sends at once.
 */
#include "http_client/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "common/utf8.h"
#include "http_client/reason_phrase.h"
#include "http_client/url.h"

namespace quarn::http_client {
namespace {

// Clients on several threads may reach their first send together; call_once runs libcurl's global
// set-up a single time and makes the others wait until it is done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97), and other bytes are
// compared as they are.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// At the back this also drops the line's CR LF, so the blank line that ends a header block comes
// out empty, as on_header expects. The result points into the caller's buffer.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// What libcurl reports about one answer, collected while it arrives.
struct Exchange {
  int status = 0;
  std::string reason;
  Headers headers;
  std::string body;
  bool headers_done = false;  // the blank line after a final (non-1xx) status's headers
  std::size_t max_body_bytes = 0;
  // Never exceeds max_body_bytes; the subtraction in on_body depends on that.
  std::size_t body_bytes = 0;  // received so far, kept or handed on
  // Like the other marks below, set by a callback that is ending the transfer, because libcurl's
  // code alone would not tell send which rule was broken.
  bool body_too_large = false;
  const std::function<bool(std::string_view)>* receiver = nullptr;  // for 2xx bodies
  bool receiver_refused = false;
  // The stall limit: the time of the last byte received (or of the hop's start), and whether the
  // limit ended the transfer.
  std::chrono::milliseconds stall_timeout{0};
  // Starting the clock at construction makes the time spent connecting count towards the stall
  // limit.
  std::chrono::steady_clock::time_point last_arrival = std::chrono::steady_clock::now();
  bool stalled = false;
  const ConnectionCheck* check = nullptr;
  std::optional<std::string> refusal;  // the check's sentence, once it refused the connection
};

// libcurl passes one complete header line per call, the status line and the blank line included. A
// status line starts the Exchange afresh and carries over only the settings named there; a setting
// added to Exchange must be added there too, or it is gone before the body arrives.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->last_arrival = std::chrono::steady_clock::now();
  std::size_t n = size * count;
  std::string_view line = trim_ows(std::string_view(data, n));
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an interim 1xx answer is replaced by whatever follows it.
    *ex = Exchange{.max_body_bytes = ex->max_body_bytes,
                   .receiver = ex->receiver,
                   .stall_timeout = ex->stall_timeout,
                   .check = ex->check};
    // "HTTP/1.1 404 Not Found" leaves "404 Not Found": three digits give 404 and the trimmed
    // remainder is the reason. "HTTP/2 200" leaves an empty reason, which final_response fills in.
    std::size_t sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp + 1);
    int status = 0;
    std::size_t i = 0;
    for (; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i)
      status = status * 10 + (rest[i] - '0');
    // Fewer than three digits count as no status. With 0, headers_done stays false, so a transfer
    // that then fails becomes an Error and not a Response.
    ex->status = i == 3 ? status : 0;
    ex->reason = utf8_lossy(trim_ows(rest.substr(i)));
  } else if (line.empty()) {
    if (ex->status >= 200) ex->headers_done = true;
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    // Only the first colon splits, so a value that is itself a URL stays whole.
    ex->headers.emplace_back(std::string(trim_ows(line.substr(0, colon))),
                             std::string(trim_ows(line.substr(colon + 1))));
  }
  // Any other count would make libcurl end the transfer.
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->last_arrival = std::chrono::steady_clock::now();
  std::size_t n = size * count;
  // Subtracting instead of adding cannot overflow. With a cap of 100 and 90 bytes received, a part
  // of 10 is taken, while one of 11 ends the transfer with nothing of it kept or handed on.
  if (n > ex->max_body_bytes - ex->body_bytes) {
    ex->body_too_large = true;
    return CURL_WRITEFUNC_ERROR;  // ends the transfer
  }
  ex->body_bytes += n;
  if (ex->receiver != nullptr && *ex->receiver) {
    if (ex->status < 200 || ex->status > 299) {
      // The inner min keeps the room left from going below zero. With 65,000 of 65,536 bytes kept,
      // a part of 16,384 adds 536 and the next one adds nothing.
      ex->body.append(data,
                      std::min(n, kKeptBodyBeside - std::min(kKeptBodyBeside, ex->body.size())));
      // Reports the whole part as taken even when some was dropped, since a smaller count would
      // make libcurl fail the transfer.
      return n;
    }
    if ((*ex->receiver)(std::string_view(data, n))) return n;
    ex->receiver_refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  ex->body.append(data, n);
  return n;
}

// libcurl calls this while a transfer goes on, and about once a second while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  // With a limit of 30,000 ms, a silence of 29,999 ms goes on and one of 30,000 ms ends the
  // transfer. Only on_header and on_body renew last_arrival, so time spent sending a request body
  // counts as silence.
  if (std::chrono::steady_clock::now() - ex->last_arrival < ex->stall_timeout) return 0;
  ex->stalled = true;
  return 1;  // ends the transfer
}

// libcurl calls this once the connection is made or taken again, before the request is sent on it.
int on_connected(void* user, char* remote_address, char* local_address, int remote_port,
                 int local_port) {
  auto* ex = static_cast<Exchange*>(user);
  ConnectionEnds ends{.local_address = local_address,
                      .local_port = static_cast<std::uint16_t>(local_port),
                      .remote_address = remote_address,
                      .remote_port = static_cast<std::uint16_t>(remote_port)};
  // Calling an empty check would throw; set_transfer_options installs this callback only when
  // there is one.
  ex->refusal = (*ex->check)(ends);
  return ex->refusal ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

// The server's certificate failed the check against the trusted issuers (or the pinned key).
bool is_untrusted_certificate(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_ISSUER_ERROR ||
         code == CURLE_SSL_INVALIDCERTSTATUS || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

// A stall does not show up here: on_progress aborts the transfer, and send deals with its mark
// earlier.
Error::Limit limit_of(CURLcode code) {
  return code == CURLE_OPERATION_TIMEDOUT ? Error::Limit::total : Error::Limit::none;
}

// TLS and certificate failures count as Connect because the request has not gone out by then.
// Codes not listed fall to Request.
ErrorKind classify(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return ErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_URL_MALFORMAT:
      return ErrorKind::Builder;
    default:
      return ErrorKind::Request;
  }
}

// Other 3xx answers, a 304 for example, go back to the caller as they are.
bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers not named here travel with every hop, so a further kind of credential has to be added to
// this list.
bool is_credential_header(std::string_view name) {
  return iequals(name, "authorization") || iequals(name, "cookie") ||
         iequals(name, "proxy-authorization");
}

// One request as it is sent on one hop of a redirect chain.
struct Hop {
  Method method;
  Url url;
  std::optional<std::string> body;
  std::string content_type;
  bool credentials = true;  // false once the chain has left the first origin
};

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// curl_slist_append copies the line and returns the head, which is the same pointer once the list
// has an element. Hence release before reset: reset alone would free the chain it is about to
// keep.
void append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown) {
    (void)list.release();
    list.reset(grown);
  }
}

// Built anew for each hop, because a redirect may have changed the method or withdrawn the
// credentials.
Slist header_list(const Request& request, const Hop& hop) {
  Slist list;
  for (const auto& [name, value] : request.headers) {
    if (!hop.credentials && is_credential_header(name)) continue;
    // libcurl takes "Name:" as an order to leave that header out; "Name;" sends it with an empty
    // value.
    append(list, value.empty() ? name + ";" : name + ": " + value);
  }
  if (hop.credentials && request.bearer_token) {
    append(list, "Authorization: Bearer " + *request.bearer_token);
  }
  if (hop.method == Method::Post) {
    // Without a body libcurl would still announce a form; with one, it would wait for
    // "100 Continue" before sending it.
    append(list, hop.body && !hop.content_type.empty() ? "Content-Type: " + hop.content_type
                                                       : std::string("Content-Type:"));
    append(list, "Expect:");
  }
  return list;
}

// libcurl leaves the upper-case HTTP_PROXY alone; the client honours it like the others
// (NO_PROXY still applies to it inside libcurl).
void apply_upper_case_http_proxy(CURL* h, const Url& url) {
  // Runs after the handle's reset, so a proxy set for an http hop does not linger on an https hop
  // after it. A lower-case variable that is set but empty counts as unset.
  if (url.scheme != "http") return;
  const char* lower = std::getenv("http_proxy");
  const char* upper = std::getenv("HTTP_PROXY");
  if ((lower == nullptr || *lower == '\0') && upper != nullptr && *upper != '\0') {
    curl_easy_setopt(h, CURLOPT_PROXY, upper);
  }
}

// Sets the handle up for one hop. `headers` and `errbuf` must outlive the transfer.
void set_transfer_options(CURL* h, const Hop& hop, Exchange& ex, curl_slist* headers, char* errbuf,
                          long timeout_ms) {
  // Clears what the previous hop or request left, such as POST options or pointers to an Exchange
  // that is gone. Open connections survive the reset and can be used again.
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_URL, hop.url.text.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed in send, where the rules on credentials, methods and hop count are
  // applied.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which do not mix with a program of several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  // Refused before any of the body arrives when its announced length is too large.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ex.max_body_bytes));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // libcurl calls no progress function by default; setting NOPROGRESS to 0 switches it on.
  if (ex.stall_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
  }
  // The pointer leads to the client's option, which may hold an empty function, so both are
  // tested.
  if (ex.check != nullptr && *ex.check) {
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &ex);
  }
  apply_upper_case_http_proxy(h, hop.url);
  switch (hop.method) {
    case Method::Get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Head:
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      break;
    case Method::Post:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // libcurl keeps this pointer without copying, so hop.body must stay unchanged until the
      // transfer ends. The explicit size allows zero bytes in the body, and the empty string stops
      // libcurl from asking its read callback for a missing one.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, hop.body ? hop.body->data() : "");
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(hop.body ? hop.body->size() : 0));
      break;
  }
}

// Where a followed redirect leads; none when the answer is not one or names no location.
std::optional<Url> redirect_target(const Hop& hop, const Exchange& ex) {
  if (!is_followed_redirect(ex.status)) return std::nullopt;
  for (const auto& [name, value] : ex.headers) {
    // The first Location counts, and a relative one is resolved against this hop's address, not
    // the request's first.
    if (iequals(name, "location")) return resolve_url(hop.url, value);
  }
  return std::nullopt;
}

// The next hop: credentials stay with the first origin, and a 303 (a 301 or 302 after a POST)
// asks for the target with GET and no body.
void follow_redirect(Hop& hop, int status, Url target) {
  // Never set back to true: a chain that goes from one origin to another and returns continues
  // without credentials.
  if (!same_origin(hop.url, target)) hop.credentials = false;
  // A POST answered with 302 goes on as GET, one answered with 307 or 308 is sent again with its
  // body, and HEAD stays HEAD.
  bool to_get = (status == 303 && hop.method != Method::Head) ||
                ((status == 301 || status == 302) && hop.method == Method::Post);
  if (to_get) {
    hop.method = Method::Get;
    hop.body.reset();
    hop.content_type.clear();
  }
  // Replaced last, since the origin comparison above needs the old address.
  hop.url = std::move(target);
}

// Also reached when the transfer broke after the final headers: the status and whatever body
// arrived are still returned, and body_error marks the body as incomplete.
Response final_response(Exchange ex, const Hop& hop, CURLcode code, std::string detail) {
  Response response;
  response.status = ex.status;
  response.reason = ex.reason.empty() ? std::string(canonical_reason(ex.status)) : ex.reason;
  response.url = hop.url.text;
  response.headers = std::move(ex.headers);
  response.body = std::move(ex.body);
  if (code != CURLE_OK) {
    response.body_error = decode_error(std::move(detail));
    response.body_error->limit = limit_of(code);
  }
  return response;
}

}  // namespace

struct Client::Handle {
  CURL* easy = nullptr;
  ~Handle() {
    if (easy) curl_easy_cleanup(easy);
  }
};

Request Request::get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

Request Request::post(std::string url) {
  Request r;
  r.method = Method::Post;
  r.url = std::move(url);
  return r;
}

// Sets body and type together, replacing earlier ones. The method is left alone, and send ignores
// the body unless it is Post.
Request& Request::json_body(std::string json) {
  body = std::move(json);
  content_type = "application/json";
  return *this;
}

Request& Request::form_body(const FormFields& fields) {
  body = form_encode_fields(fields);
  content_type = "application/x-www-form-urlencoded";
  return *this;
}

// The view points into this Response and is valid only while its headers stay unchanged.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<Error> status_error(const Response& response) {
  if (response.status < 400 || response.status > 599) return std::nullopt;
  return Error{.kind = ErrorKind::Status,
               .url = response.url,
               .status = response.status,
               .reason = response.reason};
}

Client::Client(ClientOptions options) : options_(options) {}
// Defaulted here, where Handle is complete, because unique_ptr needs that to delete it. A
// moved-from Client holds no handle, and its next send would create one.
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Result<Response, Error> Client::send(const Request& request) {
  std::optional<Url> url = parse_url(request.url);
  if (url && !request.query.empty()) url = append_query(*url, form_encode_fields(request.query));
  if (!url) return err(Error{.kind = ErrorKind::Builder, .detail = "not an absolute URL"});
  if (!is_http_url(*url)) {
    return err(Error{.kind = ErrorKind::Builder,
                     .url = url->text,
                     .detail = "only http and https URLs with a host are requested"});
  }

  init_curl_once();
  if (!handle_) {
    auto handle = std::make_unique<Handle>();
    handle->easy = curl_easy_init();
    if (!handle->easy) {
      return err(Error{.kind = ErrorKind::Request,
                       .url = url->text,
                       .detail = "could not create a transfer handle"});
    }
    handle_ = std::move(handle);
  }
  CURL* h = handle_->easy;

  // The request's limit wins even when it is the longer one. The deadline is fixed once and shared
  // by all hops: of 10,000 ms, a first hop that took 4,000 leaves at most 6,000 for the second.
  auto limit = request.timeout ? request.timeout : options_.timeout;
  auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));

  Hop hop{request.method, std::move(*url),
          request.method == Method::Post ? request.body : std::nullopt, request.content_type};
  for (int redirects = 0;;) {
    long timeout_ms = 0;
    if (limit) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // A remainder under 1 ms is cut to 0, which libcurl would take as no limit at all, so it has
      // to end here.
      if (left.count() <= 0) {
        return err(Error{.kind = ErrorKind::Timeout,
                         .url = hop.url.text,
                         .detail = "time limit expired",
                         .limit = Error::Limit::total});
      }
      timeout_ms = static_cast<long>(left.count());
    }

    // A new Exchange per hop restarts the stall clock and the body count, so a redirect's body
    // does not use up the cap of the answer after it.
    Exchange ex{.max_body_bytes = options_.max_body_bytes,
                .receiver = &request.body_receiver,
                .stall_timeout = options_.stall_timeout.value_or(std::chrono::milliseconds(0)),
                .check = &options_.connection_check};
    char errbuf[CURL_ERROR_SIZE] = {};
    Slist headers = header_list(request, hop);
    set_transfer_options(h, hop, ex, headers.get(), errbuf, timeout_ms);
    CURLcode code = curl_easy_perform(h);
    // libcurl does not fill the buffer for every failure; the general text for the code stands in
    // then.
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    // The marks come before libcurl's code, which for an ended callback would be a general one and
    // hide the cause. These errors are returned even if the answer's headers were already
    // complete.
    if (ex.refusal) {
      return err(Error{.kind = ErrorKind::Refused,
                       .url = hop.url.text,
                       .detail = std::move(detail),
                       .refusal = std::move(*ex.refusal)});
    }
    if (ex.body_too_large || code == CURLE_FILESIZE_EXCEEDED) {
      return err(Error{.kind = ErrorKind::Request,
                       .url = hop.url.text,
                       .detail = "the answer's body is larger than " +
                                 std::to_string(options_.max_body_bytes) + " bytes",
                       .limit = Error::Limit::body_size});
    }
    if (ex.stalled) {
      return err(
          Error{.kind = ErrorKind::Timeout,
                .url = hop.url.text,
                .detail = "nothing arrived for " + std::to_string(ex.stall_timeout.count()) + " ms",
                .limit = Error::Limit::stall});
    }
    if (ex.receiver_refused) {
      return err(Error{.kind = ErrorKind::Request,
                       .url = hop.url.text,
                       .detail = "the receiver of the answer's body refused a part of it",
                       .limit = Error::Limit::receiver});
    }
    // Without complete headers there is no answer to return. With them, a broken body still leads
    // to a Response, or to the next hop, which needs only the headers.
    if (code != CURLE_OK && !ex.headers_done) {
      return err(Error{.kind = classify(code),
                       .url = hop.url.text,
                       .detail = std::move(detail),
                       .limit = limit_of(code),
                       .untrusted_certificate = is_untrusted_certificate(code)});
    }

    std::optional<Url> target;
    if (options_.follow_redirects) target = redirect_target(hop, ex);
    if (!target) return final_response(std::move(ex), hop, code, std::move(detail));
    // With max_redirects at 10 the tenth redirect is followed and the eleventh is an error; with 0
    // the first one is.
    if (++redirects > options_.max_redirects) {
      return err(
          Error{.kind = ErrorKind::Redirect, .url = target->text, .detail = "too many redirects"});
    }
    if (!is_http_url(*target)) {
      return err(Error{.kind = ErrorKind::Redirect,
                       .url = target->text,
                       .detail = "redirect to an address that is not http or https"});
    }
    follow_redirect(hop, ex.status, std::move(*target));
  }
}

}  // namespace quarn::http_client
