#pragma once
// Readers of a request's query string, form body and path segments into typed values. Each
// gives the value, or the refusal the client receives instead (the handler then answers it
// unchanged).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/records/form_records.h"
#include "auth/server/http/request.h"
#include "auth/server/http/response.h"
#include "auth/server/router.h"
#include "common/result.h"
#include "json/deserializer.h"

namespace quarn::server {

template <class T>
using Extracted = Result<T, http::Response>;

// Refusal texts; "{}" stands for the reader's own description.
http::Response query_refusal(
    std::string_view reason);  // 400 "Failed to deserialize query string: {}"
http::Response form_refusal(std::string_view reason);  // 422 "Failed to deserialize form body: {}"
http::Response path_refusal(std::string_view reason);  // 400 "Invalid URL: {}"
// 422 "Failed to deserialize the JSON body into the target type: {}"
http::Response json_record_refusal(std::string_view reason);
http::Response body_buffer_refusal(int status, std::string_view reason);  // 413 or 400

// The refusal of a declared body judged from its headers alone, before any byte of it is
// read: a wrong Content-Type (415), then a Content-Length above the route's limit (413).
std::optional<http::Response> refuse_body_headers(const Route& route, const http::Headers& headers,
                                                  std::optional<uint64_t> content_length);

template <class Record>
Extracted<Record> query_record(const http::Request& request) {
  auto pairs = records::parse_form_fields(request.query);
  if (!pairs) return err(query_refusal(pairs.error()));
  auto record = records::read_form_record<Record>(*pairs);
  if (!record) return err(query_refusal(record.error()));
  return std::move(record).value();
}

template <class Record>
Extracted<Record> form_record(const http::Request& request) {
  auto pairs = records::parse_form_fields(request.body);
  if (!pairs) return err(form_refusal(pairs.error()));
  auto record = records::read_form_record<Record>(*pairs);
  if (!record) return err(form_refusal(record.error()));
  return std::move(record).value();
}

// Reads a JSON body with `read` (content type and length were checked before the body was
// read): ill-formed JSON, trailing characters or nesting deeper than 128 levels give 400
// "Failed to parse the request body as JSON: {}", well-formed JSON that does not fit gives 422
// "Failed to deserialize the JSON body into the target type: {}".
Result<void, http::Response> read_json_body(std::string_view body, json::ElementReader read);

// `read_one(json::Deserializer&, Record&)` is the record's reader.
template <class Record, class F>
Extracted<Record> json_record(const http::Request& request, F&& read_one) {
  Record record{};
  auto status =
      read_json_body(request.body, [&](json::Deserializer& d) { return read_one(d, record); });
  if (!status) return err(std::move(status).error());
  return record;
}

// A named segment percent-decoded; it must be valid UTF-8.
Extracted<std::string> path_text(const http::Request& request, std::string_view name);
// A named segment read as an unsigned decimal number (a list position).
Extracted<uint64_t> path_index(const http::Request& request, std::string_view name);

}  // namespace quarn::server
