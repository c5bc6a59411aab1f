/*
 * Checks the form encoding of single texts and of whole field lists against literal results.
 */
#include "http_client/form.h"

#include <gtest/gtest.h>

namespace quarn::http_client {
namespace {

TEST(FormEncode, BlankIsPlusAndOnlyTheSafeSetStaysAsItIs) {
  // Escapes work byte by byte: "ü" is two bytes in UTF-8 and gives two escapes. The explicit
  // length 2 keeps the NUL byte in the input.
  const std::pair<std::string, std::string> cases[] = {
      {"a b", "a+b"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"~!'()", "%7E%21%27%28%29"},
      {"&=+%", "%26%3D%2B%25"},
      {"ü", "%C3%BC"},
      {std::string("\0\x7f", 2), "%00%7F"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(form_encode(in), out) << in;
}

TEST(FormEncode, FieldsKeepTheirOrder) {
  EXPECT_EQ(form_encode_fields({{"code", "a/b c"}, {"grant_type", "authorization_code"}}),
            "code=a%2Fb+c&grant_type=authorization_code");
  EXPECT_EQ(form_encode_fields({}), "");
}

}  // namespace
}  // namespace quarn::http_client
