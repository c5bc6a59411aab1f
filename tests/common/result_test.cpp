/*
 * Checks that a result carries either a value or an error text, using a small parser that can
 * fail, a move-only value and a status with no value.
 */
#include "common/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarn {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return err(std::string("not a digit: ") + c);
  return c - '0';
}

TEST(Result, CarriesValueOrError) {
  auto good = parse_digit('7');
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  auto bad = parse_digit('x');
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "not a digit: x");
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, MoveOnlyValuesAndVoid) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(3);
  // A unique_ptr cannot be copied, so the value has to be moved out of the result.
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 3);
  Status ok;
  EXPECT_TRUE(ok.ok());
  Status failed = err("boom");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "boom");
}

}  // namespace
}  // namespace quarn
