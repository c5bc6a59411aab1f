// Long answers handed to the page in parts: what the page is told, what each part holds, and
// when an answer is forgotten.
#include "shell/answer_parts.h"

#include <gtest/gtest.h>

#include <string>

#include "json/read.h"

namespace quarn::shell {
namespace {

std::string request(std::uint64_t answer, std::uint64_t index) {
  return "{\"answerPart\":{\"answer\":" + std::to_string(answer) +
         ",\"index\":" + std::to_string(index) + "}}";
}

TEST(AnswerParts, AnAnswerOfOnePartGoesWholeAndOneByteMoreMakesTwo) {
  AnswerParts parts(10);
  EXPECT_EQ(parts.hand_over(R"({"ok":true})"), R"({"parts":2,"answer":1})");  // 11 bytes
  EXPECT_EQ(parts.held(), 1u);
  AnswerParts fits(11);
  EXPECT_EQ(fits.hand_over(R"({"ok":true})"), R"({"ok":true})");
  EXPECT_EQ(fits.held(), 0u);
}

TEST(AnswerParts, LongAnswersAreAnnouncedAndTakenPartByPartInAnyOrder) {
  AnswerParts parts(8);
  const std::string envelope = R"({"ok":true,"value":{"path":"a\u00e4b"}})";  // 40 bytes
  EXPECT_EQ(parts.hand_over("{\"ok\":false,\"error\":\"a long failure\"}"),
            R"({"parts":5,"answer":1})");
  const std::string notice = parts.hand_over(envelope);
  ASSERT_EQ(notice, R"({"parts":5,"answer":2})");
  auto read = json::parse(notice);
  ASSERT_TRUE(read);

  std::string joined(envelope.size(), '?');
  for (std::uint64_t index : {4, 0, 2, 3, 1}) {
    std::optional<std::string> part = parts.take(request(2, index));
    ASSERT_TRUE(part);
    EXPECT_LE(part->size(), 8u);
    joined.replace(index * 8, part->size(), *part);
    // Each part is taken once; a repeated or unknown one comes back empty.
    EXPECT_EQ(parts.take(request(2, index)), std::string());
  }
  EXPECT_EQ(joined, envelope);
  // Taken whole, the answer is forgotten; the other one is still held.
  EXPECT_EQ(parts.held(), 1u);
  EXPECT_EQ(parts.take(request(2, 0)), std::string());
  EXPECT_EQ(parts.take(request(1, 5)), std::string());  // beyond its last part
  EXPECT_EQ(parts.take(request(1, 0)), std::string(R"({"ok":fa)"));
}

TEST(AnswerParts, OnlyRequestsForPartsAreTaken) {
  AnswerParts parts(4);
  parts.hand_over(R"({"ok":true,"value":null})");
  for (const char* message : {R"({"command":"load_scan","args":{"id":"1"}})", "", "[1]"}) {
    EXPECT_EQ(parts.take(message), std::nullopt) << message;
  }
  // Malformed requests for parts are answered, with nothing.
  for (const char* message :
       {R"({"answerPart":1})", R"({"answerPart":{"answer":1}})",
        R"({"answerPart":{"answer":1,"index":-1}})", R"({"answerPart":{"answer":"1","index":0}})",
        R"({"answerPart":{"answer":1,"index":0})"}) {
    EXPECT_EQ(parts.take(message), std::string()) << message;
  }
  EXPECT_EQ(parts.take(request(1, 0)), std::string(R"({"ok)"));
}

TEST(AnswerParts, ThePageThatNeverAsksLeavesNoMoreThanTheLastFewAnswersHeld) {
  AnswerParts parts(2);
  for (int i = 0; i < 10; ++i) parts.hand_over(R"({"ok":true})");
  EXPECT_EQ(parts.held(), AnswerParts::kMaxHeld);
  EXPECT_EQ(parts.take(request(6, 0)), std::string());  // the oldest are gone
  EXPECT_EQ(parts.take(request(10, 0)), std::string(R"({")"));
}

}  // namespace
}  // namespace quarn::shell
