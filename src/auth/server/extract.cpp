/*
 * Turns the untyped parts of a request into typed values or finished plain-text refusals. A body
 * passes two stages: refuse_body_headers judges its headers against the route, and read_json_body
 * later parses its bytes. Path segments go through path_text, on which path_index builds, so a
 * number gets the same decoding and UTF-8 check as a text.
 */
#include "auth/server/extract.h"

#include <charconv>

#include "common/utf8.h"
#include "json/read.h"
#include "json/text_deserializer.h"

namespace quarn::server {

namespace {

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         http::equals_ignoring_ascii_case(s.substr(0, prefix.size()), prefix);
}

// Parameters after the first ";" are cut off before comparing, so "application/json;
// charset=utf-8" passes. So does a subtype ending in "+json", such as "application/problem+json",
// but not a bare "application/+json": something must stand before the suffix.
bool is_json_media_type(std::string_view content_type) {
  std::string_view essence = http::trim_blanks(content_type.substr(0, content_type.find(';')));
  std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view type = essence.substr(0, slash);
  std::string_view subtype = essence.substr(slash + 1);
  if (!http::equals_ignoring_ascii_case(type, "application")) return false;
  if (http::equals_ignoring_ascii_case(subtype, "json")) return true;
  return subtype.size() > 5 &&
         http::equals_ignoring_ascii_case(subtype.substr(subtype.size() - 5), "+json");
}

// The first parameter of that name wins. The view is good only as long as the request.
std::optional<std::string_view> raw_param(const http::Request& request, std::string_view name) {
  for (const auto& [n, v] : request.path_params) {
    if (n == name) return std::string_view(v);
  }
  return std::nullopt;
}

}  // namespace

http::Response query_refusal(std::string_view reason) {
  return http::plain_text(400, "Failed to deserialize query string: " + std::string(reason));
}

http::Response form_refusal(std::string_view reason) {
  return http::plain_text(422, "Failed to deserialize form body: " + std::string(reason));
}

http::Response path_refusal(std::string_view reason) {
  return http::plain_text(400, "Invalid URL: " + std::string(reason));
}

http::Response json_record_refusal(std::string_view reason) {
  return http::plain_text(
      422, "Failed to deserialize the JSON body into the target type: " + std::string(reason));
}

http::Response body_buffer_refusal(int status, std::string_view reason) {
  return http::plain_text(status, "Failed to buffer the request body: " + std::string(reason));
}

std::optional<http::Response> refuse_body_headers(const Route& route, const http::Headers& headers,
                                                  std::optional<uint64_t> content_length) {
  if (route.body == BodyKind::none) return std::nullopt;
  // A missing Content-Type counts as empty and so gets 415 on a form or JSON route.
  std::string_view type = headers.first("content-type").value_or("");
  if (route.body == BodyKind::form &&
      !starts_with_ignoring_case(type, "application/x-www-form-urlencoded")) {
    return http::plain_text(
        415, "Form requests must have `Content-Type: application/x-www-form-urlencoded`");
  }
  if (route.body == BodyKind::json && !is_json_media_type(type)) {
    return http::plain_text(415, "Expected request with `Content-Type: application/json`");
  }
  // A length equal to the limit passes. So does a body without a declared length, as there is no
  // figure to judge yet.
  if (content_length && *content_length > route.body_limit) {
    return body_buffer_refusal(413, "length limit exceeded");
  }
  return std::nullopt;
}

Result<void, http::Response> read_json_body(std::string_view body, json::ElementReader read) {
  auto status = json::read_whole_text(body, read);
  if (status) return {};
  // The record reader stops at the first fault, of syntax or of shape. Only a body that is
  // well-formed as a whole is a shape fault; the check runs on the failure path only.
  json::TextDeserializer syntax(body);
  // skip_value passes over one value of any shape and finish objects to whatever follows it: "[1"
  // gives 400, while "[1]" sent for a record that wants an object gives 422.
  if (!syntax.skip_value() || !syntax.finish()) {
    return err(http::plain_text(
        400, "Failed to parse the request body as JSON: " + syntax.error().text()));
  }
  return err(json_record_refusal(status.error().text()));
}

Extracted<std::string> path_text(const http::Request& request, std::string_view name) {
  std::optional<std::string_view> raw = raw_param(request, name);
  if (!raw) return err(path_refusal("no path segment named `" + std::string(name) + "`"));
  std::string text = records::percent_decode(*raw, false);
  // Checked after decoding, since "%FF" is plain ASCII until it becomes a byte that UTF-8 does not
  // allow.
  if (!is_valid_utf8(text)) {
    return err(path_refusal("path segment `" + std::string(name) +
                            "` is not valid UTF-8 after percent-decoding"));
  }
  return text;
}

Extracted<uint64_t> path_index(const http::Request& request, std::string_view name) {
  Extracted<std::string> text = path_text(request, name);
  if (!text) return err(std::move(text).error());
  const std::string& s = text.value();
  // Decimal digits after one optional "+"; leading zeros are fine.
  std::string_view digits = s;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character it cannot use, so the end is checked too: "+007" gives
  // 7, "12a" is refused. A lone "+" leaves no digits, and 18446744073709551616, one above the
  // largest uint64_t, is out of range; both are refused.
  if (digits.empty() || digits.front() == '-' || ec != std::errc() ||
      end != digits.data() + digits.size()) {
    return err(path_refusal("cannot parse `" + s + "` as an unsigned number for `" +
                            std::string(name) + "`"));
  }
  return value;
}

}  // namespace quarn::server
