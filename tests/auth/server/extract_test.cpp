/*
 * Request parts become typed values here, or a refusal that already carries status, text and
 * headers. Form, query, path and JSON readers take a request built in memory, so no server runs.
 * The status tells which stage refused: 415 or 413 from the headers before a body is read, 400 for
 * a query, a path value or broken JSON, 422 for a form or well-formed JSON of the wrong shape. The
 * last test covers the other direction, answers whose headers are checked before they are sent.
 */
#include "auth/server/extract.h"

#include <gtest/gtest.h>

#include <array>

#include "test_item.h"

namespace quarn::http {
namespace {

using records::GoogleCallback;
using records::LanguageForm;
using records::LoginQuery;
using records::RegisterForm;

// No Content-Type is set: the readers parse the body whatever its type, and refuse_body_headers
// judges the type separately.
Request with_body(std::string body) {
  Request r;
  r.body = std::move(body);
  return r;
}

Request with_query(std::string query) {
  Request r;
  r.query = std::move(query);
  return r;
}

// A repeated field is reported ahead of a missing one: "email=a&state=&state=" also lacks a
// password, yet the refusal names `state`. Of the four fields display_name alone may be absent,
// but it may not be repeated either.
TEST(FormReader, RegisterForm) {
  struct Case {
    std::string body;
    std::optional<std::string> error;  // the refusal text after "Failed to deserialize form body: "
  } cases[] = {
      {"email=a%40b.c&password=p+w%2B1&state=", std::nullopt},
      {"state=&password=x&email=a&display_name=", std::nullopt},
      {"email=a&email=a&password=x&state=", "duplicate field `email`"},  // equal values too
      {"password=x&display_name=n", "missing field `email`"},  // first missing in field order
      {"email=a&password=x", "missing field `state`"},
      {"email=a&password=x&state=&display_name=1&display_name=2", "duplicate field `display_name`"},
      {"email=a&state=&state=", "duplicate field `state`"},    // the repeat beats the missing one
      {"Email=a&password=x&state=", "missing field `email`"},  // names are case-sensitive
      {"", "missing field `email`"},
  };
  for (const Case& c : cases) {
    server::Extracted<RegisterForm> form = server::form_record<RegisterForm>(with_body(c.body));
    if (!c.error) {
      EXPECT_TRUE(form.ok()) << c.body << ": " << (form.ok() ? "" : form.error().body);
      continue;
    }
    ASSERT_FALSE(form.ok()) << c.body;
    EXPECT_EQ(form.error().status, 422);
    EXPECT_EQ(form.error().body, "Failed to deserialize form body: " + *c.error);
    EXPECT_EQ(form.error().headers.first("Content-Type"), "text/plain; charset=utf-8");
  }
}

// Unknown names are skipped, with or without a value, and may repeat: "junk" and the two x pairs
// do no harm. The duplicate rule covers the record's own fields.
TEST(FormReader, ValuesArriveDecoded) {
  auto form = server::form_record<RegisterForm>(with_body(
      "junk&email=%20a%2Bb%40c+d%20&password=%E2%82%AC%zz%4&state=abc&x=1&x=2&display_name"));
  ASSERT_TRUE(form.ok());
  EXPECT_EQ(form->email, " a+b@c d ");  // untrimmed, '+' is a space, %2B a plus
  EXPECT_EQ(form->password, "€%zz%4");  // broken escapes stay as they are
  EXPECT_EQ(form->state, "abc");
  EXPECT_EQ(form->display_name, "");  // a name without '=' has the empty value
  // The byte FF cannot occur in UTF-8. Its replacement takes three bytes, so a decoded value can
  // be longer than the raw byte it came from.
  auto lossy = server::form_record<records::ForgotForm>(with_body("email=%FFx"));
  ASSERT_TRUE(lossy.ok());
  EXPECT_EQ(lossy->email, "\xEF\xBF\xBDx");  // invalid UTF-8 becomes U+FFFD
}

// An optional field left out is nullopt, but given twice it is refused like a required one, even
// with equal values.
TEST(FormReader, OptionalFields) {
  auto lang = server::form_record<LanguageForm>(with_body("lang=de"));
  ASSERT_TRUE(lang.ok());
  EXPECT_EQ(lang->to, std::nullopt);
  auto twice = server::form_record<LanguageForm>(with_body("lang=de&to=%2F&to=%2F"));
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().body, "Failed to deserialize form body: duplicate field `to`");

  // An empty value counts as present, so a required field is satisfied by "display_name=".
  auto name = server::form_record<records::NameForm>(with_body("display_name="));
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name->display_name, "");

  auto reset = server::form_record<records::ResetForm>(with_body("a=1"));
  ASSERT_FALSE(reset.ok());
  EXPECT_EQ(reset.error().body, "Failed to deserialize form body: missing field `token`");
}

// The fields of form text counted as it arrives, in any parts, are the pairs the reader builds.
TEST(FormFieldCounter, CountsWhatTheReaderSplitsInAnyParts) {
  // The texts put separators at the start, at the end and side by side, and leave names or values
  // empty, where a count of '&' alone could differ from the number of pairs.
  for (std::string text : {"", "&", "a", "a=1&b=2", "&&a=1&&b&", "a=1&", "=&=", "x&y&z&&&"}) {
    const std::size_t pairs = records::parse_urlencoded(text).size();
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      // With 0 <= cut <= cut2 <= size the three parts cover every split, empty parts included: the
      // three bytes of "=&=" give 4 + 3 + 2 + 1 = 10. The counter must therefore carry its state
      // from one add to the next.
      for (std::size_t cut2 = cut; cut2 <= text.size(); ++cut2) {
        records::FormFieldCounter counter;
        counter.add(std::string_view(text).substr(0, cut));
        counter.add(std::string_view(text).substr(cut, cut2 - cut));
        counter.add(std::string_view(text).substr(cut2));
        EXPECT_EQ(counter.fields(), pairs) << text << " cut at " << cut << ", " << cut2;
      }
    }
  }
}

TEST(QueryReader, Records) {
  auto none = server::query_record<LoginQuery>(with_query(""));
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->state, std::nullopt);
  EXPECT_EQ(none->other, std::nullopt);

  // "state=" gives an empty string, whereas an absent state gives nullopt, so a handler can tell
  // the two apart.
  auto empty_state = server::query_record<LoginQuery>(with_query("state="));
  ASSERT_TRUE(empty_state.ok());
  EXPECT_EQ(empty_state->state, "");

  auto cancelled = server::query_record<GoogleCallback>(with_query("error=access_denied"));
  ASSERT_TRUE(cancelled.ok());
  EXPECT_EQ(cancelled->error, "access_denied");
  EXPECT_EQ(cancelled->code, std::nullopt);
  EXPECT_EQ(cancelled->state, std::nullopt);

  // The duplicate rule is the same as for forms, but a query is refused with 400 instead of 422.
  auto twice = server::query_record<LoginQuery>(with_query("state=a&state=b"));
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().status, 400);
  EXPECT_EQ(twice.error().body, "Failed to deserialize query string: duplicate field `state`");
}

// Values are percent-decoded before they are read as numbers, so "%2B1" becomes "+1" and is
// accepted, while "%201" becomes " 1" and is refused. Unlike in a form, a plus sign is not turned
// into a space.
TEST(PathReader, TextAndIndex) {
  Request r;
  r.path_params = {{"key", "a%20b%2Fc"}, {"idx", "12"},     {"neg", "-1"},
                   {"bad", "%FF"},       {"plus", "%2B1"},  {"big", "18446744073709551616"},
                   {"zeros", "002"},     {"bare", "+2"},    {"max", "18446744073709551615"},
                   {"sign", "+"},        {"twice", "++1"},  {"plusneg", "+-1"},
                   {"frac", "1.5"},      {"space", "%201"}, {"word", "x"}};
  EXPECT_EQ(server::path_text(r, "key").value(), "a b/c");
  EXPECT_EQ(server::path_index(r, "idx").value(), 12u);
  // One leading plus sign and leading zeros are allowed, whether or not the plus was encoded.
  EXPECT_EQ(server::path_index(r, "plus").value(), 1u);
  EXPECT_EQ(server::path_index(r, "bare").value(), 2u);
  EXPECT_EQ(server::path_index(r, "zeros").value(), 2u);
  // The largest 64-bit value is still read; "big" is one more and is refused instead of wrapping
  // round to 0.
  EXPECT_EQ(server::path_index(r, "max").value(), UINT64_MAX);
  for (const char* name :
       {"neg", "bad", "big", "sign", "twice", "plusneg", "frac", "space", "word"}) {
    server::Extracted<uint64_t> idx = server::path_index(r, name);
    ASSERT_FALSE(idx.ok()) << name;
    EXPECT_EQ(idx.error().status, 400);
    EXPECT_TRUE(idx.error().body.starts_with("Invalid URL: ")) << idx.error().body;
  }
  // "%FF" does not decode to UTF-8. A path value is refused for that, where a form value gets a
  // replacement character.
  ASSERT_FALSE(server::path_text(r, "bad").ok());
}

// refuse_body_headers returns nothing when the body may be read. The limit is inclusive: with a
// limit of 100, a length of 100 passes and 101 gets 413. An unknown length passes this check, as
// there is no number to compare yet. A form without a Content-Type is refused even at length 0.
TEST(BodyHeaders, ContentTypeThenLength) {
  // The handler is null because these routes are never run; the check uses only the body kind and
  // the limit.
  server::Route form{Method::post, server::BodyKind::form, server::kDefaultBodyLimit, nullptr};
  server::Route json{Method::post, server::BodyKind::json, 100, nullptr};
  server::Route none{Method::post, server::BodyKind::none, server::kDefaultBodyLimit, nullptr};
  const std::string form_text =
      "Form requests must have `Content-Type: application/x-www-form-urlencoded`";
  const std::string json_text = "Expected request with `Content-Type: application/json`";
  const std::string too_long = "Failed to buffer the request body: length limit exceeded";
  struct Case {
    const server::Route* route;
    std::optional<std::string> type;
    std::optional<uint64_t> length;
    int status;  // 0: accepted
    std::string body;
  } cases[] = {
      {&form, "application/x-www-form-urlencoded", 10, 0, ""},
      {&form, "application/x-www-form-urlencoded; charset=UTF-8", std::nullopt, 0, ""},
      {&form, "application/json", 10, 415, form_text},
      {&form, std::nullopt, 0, 415, form_text},
      {&form, "application/x-www-form-urlencoded", server::kDefaultBodyLimit, 0, ""},
      {&form, "application/x-www-form-urlencoded", server::kDefaultBodyLimit + 1, 413, too_long},
      {&json, "application/json", 100, 0, ""},
      {&json, "application/json; charset=utf-8", 1, 0, ""},
      {&json, "application/vnd.quarn+json", 1, 0, ""},
      {&json, "Application/JSON", 1, 0, ""},
      {&json, "application/x-www-form-urlencoded", 1, 415, json_text},
      {&json, "text/json", 1, 415, json_text},
      {&json, "application/+json", 1, 415, json_text},
      {&json, "application/jsonx", 1, 415, json_text},
      {&json, std::nullopt, 1, 415, json_text},
      {&json, "text/plain", 1000, 415, json_text},  // the type is judged before the length
      {&json, "application/json", 101, 413, too_long},
      {&none, "text/plain", 1u << 30, 0, ""},  // a route that reads no body never refuses one
  };
  for (const Case& c : cases) {
    Headers h;
    // The header is added only when the row has one, so a missing Content-Type is tested as truly
    // absent and not as an empty value.
    if (c.type) h.add("Content-Type", *c.type);
    std::optional<Response> refusal = server::refuse_body_headers(*c.route, h, c.length);
    std::string label = c.type.value_or("(none)");
    if (c.status == 0) {
      EXPECT_FALSE(refusal) << label;
      continue;
    }
    ASSERT_TRUE(refusal) << label;
    EXPECT_EQ(refusal->status, c.status) << label;
    EXPECT_EQ(refusal->body, c.body) << label;
  }
}

using test::Item;
using test::read_item;

// Broken syntax anywhere in the text gives 400, even if an earlier part already has the wrong
// shape; 422 means that the whole text was well-formed JSON. A repeated key, a negative count and
// an array in place of the object are faults of shape.
TEST(JsonReader, SyntaxThenShape) {
  // The keys come in another order than the record's, and the unknown "extra" is skipped along
  // with the values nested in it.
  Request ok = with_body(R"({"count": 3, "extra": [1, {"a": null}], "name": "x"})");
  auto item = server::json_record<Item>(ok, read_item);
  ASSERT_TRUE(item.ok());
  EXPECT_EQ(item->name, "x");
  EXPECT_EQ(item->count, 3u);

  const std::string syntax = "Failed to parse the request body as JSON: ";
  const std::string shape = "Failed to deserialize the JSON body into the target type: ";
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {"", 400},
      {R"({"name": "x", "count": 1} x)", 400},  // trailing characters
      {R"({"name": "x", "count": 1,})", 400},
      {R"({"name": "x", "name": "y", "count": 1)", 400},  // broken, though a key repeats first
      {R"({"name": "x"})", 422},
      {R"({"name": "x", "count": -1})", 422},
      {R"({"name": "x", "count": 1, "name": "y"})", 422},
      {R"([1, 2])", 422},
      {std::string(128, '[') + std::string(128, ']'), 400},  // 128 levels
      {R"({"name": "x", "count": 1, "deep": )" + std::string(200000, '['), 400},
  };
  for (const Case& c : cases) {
    auto r = server::json_record<Item>(with_body(c.body), read_item);
    // One body has over 200000 characters, so the label is cut to keep a failure message readable.
    std::string label = c.body.substr(0, 60);
    ASSERT_FALSE(r.ok()) << label;
    EXPECT_EQ(r.error().status, c.status) << label << " -> " << r.error().body;
    EXPECT_TRUE(r.error().body.starts_with(c.status == 400 ? syntax : shape)) << r.error().body;
    EXPECT_EQ(r.error().headers.first("Content-Type"), "text/plain; charset=utf-8");
  }
  // 127 levels are read (the object is the first), 128 are refused as ill-formed.
  auto nested = [](int arrays) {
    return R"({"name": "x", "count": 1, "deep": )" + std::string(arrays, '[') +
           std::string(arrays, ']') + "}";
  };
  // The object and 126 arrays make 127 levels, the most that is read; one more array makes 128.
  EXPECT_TRUE(server::json_record<Item>(with_body(nested(126)), read_item).ok());
  EXPECT_EQ(server::json_record<Item>(with_body(nested(127)), read_item).error().status, 400);

  auto missing = server::json_record<Item>(with_body(R"({"name": "x"})"), read_item);
  // The position is where the object ended without the field: its closing brace is the 13th
  // character, counted from 1.
  EXPECT_EQ(missing.error().body, shape + "missing field `count` at line 1 column 13");
}

// checked_for_sending passes a good answer through and replaces one with a bad header by a plain
// 500. A tab is allowed inside a value; line breaks, NUL, DEL and other control bytes are not,
// since a line break would let a value start a header of its own.
TEST(Answers, HeaderValuesAreChecked) {
  Response good = checked_for_sending(html_page("<p>x</p>", {{"Set-Cookie", "a=b;\tc"}}));
  EXPECT_EQ(good.status, 200);
  EXPECT_EQ(good.headers.first("Content-Type"), "text/html; charset=utf-8");

  // The length is given for the value with a NUL, because a plain C string would end before it.
  const std::string bad_values[] = {"a\r\nInjected: 1", "a\x7f", std::string("a\0b", 3), "\x01"};
  for (const std::string& value : bad_values) {
    Response bad = checked_for_sending(redirect("/dashboard", {{"Set-Cookie", value}}));
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(bad.body, "failed to parse header value");
    EXPECT_EQ(bad.headers.first("Content-Type"), "text/plain; charset=utf-8");
    // The whole answer is replaced, not just the bad header, so no redirect is left on the 500.
    EXPECT_FALSE(bad.headers.contains("Location"));
  }
  // The redirect target is itself a header value and is checked like the others; the next line
  // shows that names are checked too, as a space may not stand in one.
  EXPECT_EQ(checked_for_sending(redirect("/x\ny")).status, 500);
  EXPECT_EQ(checked_for_sending(html_page("", {{"Bad Name", "v"}})).status, 500);

  Response r = redirect("/dashboard", {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}});
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.body, "");
  // Location and two Set-Cookie headers: equal names are kept as separate entries, since merging
  // them would lose a cookie.
  EXPECT_EQ(r.headers.items().size(), 3u);
  EXPECT_EQ(json_text("{}").headers.first("Content-Type"), "application/json");
  EXPECT_TRUE(status_only(204).headers.empty());
}

}  // namespace
}  // namespace quarn::http
