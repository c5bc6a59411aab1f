// The framework-neutral parts of the server: what a raw head shows before it is parsed, the Date
// header's text, and the budget of request bodies.
#include <gtest/gtest.h>

#include "auth/server/http/body_budget.h"
#include "auth/server/http/head_text.h"
#include "auth/server/http/response.h"

namespace quarn::http {
namespace {

TEST(HeadText, FoldedLinesAreFoundInTheHeadOnly) {
  const struct {
    const char* what;
    std::string received;
    bool folded;
  } cases[] = {
      {"plain head", "GET / HTTP/1.1\r\nHost: x\r\nA: b\r\n\r\n", false},
      {"space-led line", "GET / HTTP/1.1\r\nHost: x\r\nA: b\r\n c\r\n\r\n", true},
      {"tab-led line", "GET / HTTP/1.1\r\nA: b\r\n\tc\r\nHost: x\r\n\r\n", true},
      {"bare line feed, then a space", "GET / HTTP/1.1\nA: b\n c\n\n", true},
      {"not all arrived yet", "GET / HTTP/1.1\r\nA: b\r\n c", true},
      {"the break arrived, its next byte not yet", "GET / HTTP/1.1\r\nA: b\r\n", false},
      {"a body that begins with a space", "POST / HTTP/1.1\r\nA: b\r\n\r\n x=1\r\n y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_folded_line(c.received), c.folded) << c.what;
}

TEST(HeadText, TheRequestLineEndsWithinTheLimitOrNot) {
  EXPECT_TRUE(request_line_ended("GET / HTTP/1.1\r\nHost: " + std::string(100, 'x'), 64));
  EXPECT_FALSE(request_line_ended("GET /" + std::string(100, 'a') + " HTTP/1.1\r\n", 64));
}

TEST(HttpDate, ImfFixdateInEnglishAndGmt) {
  EXPECT_EQ(http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(http_date(1709251199), "Thu, 29 Feb 2024 23:59:59 GMT");
}

TEST(BodyBudget, TakesUpToItsLimitAndEachClientsShareAndHoldsGiveBackWhatTheyHeld) {
  BodyBudget budget(100, 60);
  {
    BodyHold a(budget, "a");
    EXPECT_TRUE(a.take(50));
    BodyHold a2(budget, "a");
    EXPECT_FALSE(a2.take(11)) << "would pass a's share";
    EXPECT_FALSE(a2.fits(11));
    EXPECT_TRUE(a2.take(10));
    BodyHold b(budget, "b");
    EXPECT_TRUE(b.fits(40)) << "another client's share is untouched";
    EXPECT_FALSE(b.take(41)) << "would pass the limit";
    EXPECT_EQ(budget.held(), 60u);
    EXPECT_TRUE(b.take(40));
    EXPECT_FALSE(BodyHold(budget, "c").take(1)) << "the whole budget is held";
    b.give_back(30);
    EXPECT_EQ(budget.held(), 70u);
    EXPECT_EQ(budget.held_by("a"), 60u);
    EXPECT_EQ(budget.held_by("b"), 10u);
  }
  EXPECT_EQ(budget.held(), 0u) << "every hold ended";
  EXPECT_EQ(budget.held_by("a"), 0u);
  EXPECT_FALSE(BodyHold(budget, "a").take(61));
}

}  // namespace
}  // namespace quarn::http
