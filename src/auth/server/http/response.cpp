/*
 * Builds the common answer forms and adjusts finished ones. The adjusting functions take a
 * Response by value and hand it back, so calls can be nested around a builder. The builders add
 * headers without examining them; checked_for_sending does that for the whole answer, so it has to
 * run after the last header is added.
 */
#include "auth/server/http/response.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/clock.h"

namespace quarn::http {

Response html_page(std::string page, std::vector<Header> added) {
  Response r;
  r.headers.add("Content-Type", kHtmlType);
  for (Header& h : added) r.headers.add(std::move(h.name), std::move(h.value));
  r.body = std::move(page);
  return r;
}

Response redirect(std::string location, std::vector<Header> added) {
  Response r;
  r.status = 303;
  r.headers.add("Location", std::move(location));
  for (Header& h : added) r.headers.add(std::move(h.name), std::move(h.value));
  return r;
}

Response json_text(std::string json) {
  Response r;
  r.headers.add("Content-Type", kJsonType);
  r.body = std::move(json);
  return r;
}

Response status_only(int status) {
  Response r;
  r.status = status;
  return r;
}

Response plain_text(int status, std::string text) {
  Response r;
  r.status = status;
  r.headers.add("Content-Type", kPlainType);
  r.body = std::move(text);
  return r;
}

namespace {

bool is_token(std::string_view name) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSpecials.find(c) != std::string_view::npos;
  });
}

bool is_valid_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters;
    // the cast lets UTF-8 text through. CR and LF are refused.
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

}  // namespace

std::string http_date(int64_t unix_seconds) { return utc_date_text(unix_seconds) + " GMT"; }

std::string account_party(uint64_t account) { return "account " + std::to_string(account); }

namespace {

// Calls the wrapped stream once on construction and keeps both the part and its step; the first
// next() hands these over, and later calls go straight to the wrapped stream. measure() is not
// forwarded: the inherited one answers with length().
class FirstPartMade : public BodyStream {
 public:
  explicit FirstPartMade(std::shared_ptr<BodyStream> body) : body_(std::move(body)) {
    step_ = body_->next(part_);
  }
  Step next(std::string& out) override {
    if (!step_) return body_->next(out);
    if (out.empty()) {
      out.swap(part_);
    } else {
      out += part_;
    }
    // Swapping with a temporary gives the part's memory back now, where clear() may keep it for
    // the rest of the stream.
    std::string().swap(part_);
    // Emptying step_ turns ready() false and sends the next call to body_. A first part that ended
    // in done or failed is reported here as well.
    return *std::exchange(step_, std::nullopt);
  }
  std::optional<uint64_t> length() const override { return body_->length(); }
  std::string failure() const override { return body_->failure(); }
  bool ready() const override { return step_.has_value(); }

 private:
  std::shared_ptr<BodyStream> body_;
  std::string part_;
  std::optional<Step> step_;  // of the part made ahead, until it is handed over
};

}  // namespace

std::shared_ptr<BodyStream> with_first_part(std::shared_ptr<BodyStream> body) {
  return std::make_shared<FirstPartMade>(std::move(body));
}

Response come_back_later(Response response) {
  response.status = 503;
  response.headers.add("Retry-After", "5");
  return response;
}

Response not_stored(Response response) {
  // A Cache-Control the handler chose is left as it is.
  if (!response.headers.contains("cache-control"))
    response.headers.add("Cache-Control", "no-store");
  return response;
}

Response checked_for_sending(Response response) {
  for (const Header& h : response.headers.items()) {
    if (!is_token(h.name) || !is_valid_value(h.value)) {
      // The refused answer is dropped whole, with its status, body, stream and remaining headers.
      return plain_text(500, "failed to parse header value");
    }
  }
  if (response.headers.contains("set-cookie")) return not_stored(std::move(response));
  return response;
}

}  // namespace quarn::http
