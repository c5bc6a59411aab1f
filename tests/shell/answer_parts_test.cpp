// Long answers handed to the page in parts: what the page is told, what each part holds, and
// when an answer is forgotten.
#include "shell/answer_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/read.h"
#include "shell/page_bridge.h"

namespace quarn::shell {
namespace {

std::string request(std::uint64_t answer, std::uint64_t index) {
  return "{\"answerPart\":{\"answer\":" + std::to_string(answer) +
         ",\"index\":" + std::to_string(index) + "}}";
}

TEST(AnswerParts, AnAnswerOfOnePartGoesWholeAndOneByteMoreMakesTwo) {
  AnswerParts parts(10);
  EXPECT_EQ(parts.hand_over({true, "[1,2,3,45]"}), R"({"ok":true,"value":[1,2,3,45]})");
  EXPECT_EQ(parts.held(), 0u);
  EXPECT_EQ(parts.hand_over({true, "[1,2,3,456]"}), R"({"parts":2,"answer":1})");
  EXPECT_EQ(parts.held(), 1u);
  // A failure goes whole, however long its text.
  EXPECT_EQ(parts.hand_over({false, "a long failure"}), R"({"ok":false,"error":"a long failure"})");
  EXPECT_EQ(parts.held(), 1u);
}

TEST(AnswerParts, LongAnswersAreCutWhereCharactersBeginAndTakenPartByPartInAnyOrder) {
  AnswerParts parts(7);
  EXPECT_EQ(parts.hand_over({true, R"(["a long answer held"])"}), R"({"parts":4,"answer":1})");
  // "ä" takes bytes 10-11, "€" 13-15 and U+1F600 16-19: the cut at 14 moves on to 16.
  const Answer answer{true,
                      "{\"path\":\"a\xC3\xA4"
                      "b\xE2\x82\xAC\xF0\x9F\x98\x80\",\"n\":[1,2,3]}"};
  const std::string envelope = answer_envelope(answer);
  ASSERT_EQ(parts.hand_over(answer), R"({"parts":5,"answer":2})");

  std::vector<std::string> taken(5);
  for (std::uint64_t index : {4, 0, 2, 3, 1}) {
    std::optional<std::string> part = parts.take(request(2, index));
    ASSERT_TRUE(part);
    taken[index] = *part;
    // Each part is taken once; a repeated or unknown one comes back empty.
    EXPECT_EQ(parts.take(request(2, index)), std::string());
  }
  EXPECT_EQ(taken[1], R"(:"a\u00e4b\u20ac)");
  EXPECT_EQ(taken[2], R"(\ud83d\ude00",")");
  EXPECT_EQ(taken[0] + taken[1] + taken[2] + taken[3] + taken[4], envelope);
  // Taken whole, the answer is forgotten; the other one is still held.
  EXPECT_EQ(parts.held(), 1u);
  EXPECT_EQ(parts.take(request(2, 0)), std::string());
  EXPECT_EQ(parts.take(request(1, 4)), std::string());  // beyond its last part
  EXPECT_EQ(parts.take(request(1, 0)), std::string(R"({"ok":true,"value":["a lon)"));
  EXPECT_EQ(parts.take(request(1, 3)), std::string("]}"));
}

// The first part is smaller, so the page can start from it sooner.
TEST(AnswerParts, TheFirstPartMayBeSmaller) {
  AnswerParts parts(8, 3);
  EXPECT_EQ(parts.hand_over({true, "[1,2,34]"}), R"({"ok":true,"value":[1,2,34]})");
  ASSERT_EQ(parts.hand_over({true, "[1,2,3,4,5,6,7,8,9]"}), R"({"parts":3,"answer":1})");
  EXPECT_EQ(parts.take(request(1, 0)), std::string(R"({"ok":true,"value":[1,)"));
  EXPECT_EQ(parts.take(request(1, 1)), std::string("2,3,4,5,"));
  EXPECT_EQ(parts.take(request(1, 2)), std::string("6,7,8,9]}"));
}

// An answer that says where its list's elements lie is cut only where one begins, and where the
// list ends; the notice says how many elements begin in each part.
TEST(AnswerParts, AListIsCutBetweenItsElementsAndAtItsEnd) {
  // Elements begin at 10, 19 (its "\u00e4" two bytes), 33 and 44; the list ends at 55.
  const std::string value =
      R"({"files":[{"a":12},{"a":"\u00e4xyz"},{"a":0.25},{"a":"x,y"}],"n":7})";
  const std::string text = std::string(value).replace(value.find("\\u00e4"), 6, "\xC3\xA4");
  const ListLayout list{{10, 19, 33, 44}, 55};
  ASSERT_EQ(text.substr(10, 1) + text.substr(19, 1) + text.substr(33, 1) + text.substr(44, 1) +
                text.substr(55, 1),
            "{{{{]");
  struct Case {
    std::size_t part, first;
    std::string notice;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      // Each cut moves on to the next element: 12 to 19, 31 to 33, and 45 to the list's end.
      {12,
       12,
       R"({"parts":4,"answer":1,"elements":[1,1,2,0]})",
       {R"({"ok":true,"value":{"files":[{"a":12},)", R"({"a":"\u00e4xyz"},)",
        R"({"a":0.25},{"a":"x,y"})", R"(],"n":7}})"}},
      // A first part shorter than what comes before the list holds no element.
      {8,
       4,
       R"({"parts":6,"answer":1,"elements":[0,1,1,1,1,0]})",
       {R"({"ok":true,"value":{"files":[)", R"({"a":12},)", R"({"a":"\u00e4xyz"},)",
        R"({"a":0.25},)", R"({"a":"x,y"})", R"(],"n":7}})"}},
      {30,
       30,
       R"({"parts":3,"answer":1,"elements":[2,2,0]})",
       {R"({"ok":true,"value":{"files":[{"a":12},{"a":"\u00e4xyz"},)", R"({"a":0.25},{"a":"x,y"})",
        R"(],"n":7}})"}},
  };
  for (const Case& c : cases) {
    AnswerParts parts(c.part, c.first);
    // The first and the last part come with the notice, after a line break, their lengths in it.
    const std::string& first = c.parts.front();
    const std::string& last = c.parts.back();
    EXPECT_EQ(parts.hand_over({true, text, list}),
              c.notice.substr(0, c.notice.size() - 1) + ",\"ends\":[" +
                  std::to_string(first.size()) + "," + std::to_string(last.size()) + "]}\n" +
                  first + last)
        << c.part;
    std::vector<std::string> taken{first};
    for (std::size_t i = 1; i + 1 < c.parts.size(); ++i)
      taken.push_back(*parts.take(request(1, i)));
    taken.push_back(last);
    EXPECT_EQ(taken, c.parts) << c.part;
    // The ends were taken with the notice; the others once each, and then the answer is gone.
    EXPECT_EQ(parts.take(request(1, 0)), std::string()) << c.part;
    EXPECT_EQ(parts.held(), 0u) << c.part;
  }
  // A list that fills only the two ends is handed over whole with its notice, and not held.
  AnswerParts two(50, 48);
  const std::string envelope = answer_envelope({true, text});
  const std::string after_list = R"(],"n":7}})";
  EXPECT_EQ(two.hand_over({true, text, list}),
            R"({"parts":2,"answer":1,"elements":[4,0],"ends":[)" +
                std::to_string(envelope.size() - after_list.size()) + "," +
                std::to_string(after_list.size()) + "]}\n" + envelope);
  EXPECT_EQ(two.held(), 0u);
  // A layout that does not fit the text is not trusted: the parts are cut as for any answer.
  for (const ListLayout& wrong :
       {ListLayout{{10, 33, 19}, 55}, ListLayout{{0, 19}, 55}, ListLayout{{10, 19}, 8},
        ListLayout{{10, 10, 19}, 55}, ListLayout{{10}, text.size()}}) {
    AnswerParts parts(8);
    EXPECT_EQ(parts.hand_over({true, text, wrong}), R"({"parts":8,"answer":1})");
  }
}

// With where each element's details begin, the parts between the ends hold their elements'
// heads, and their details are asked for apart; the ends stay as they are.
TEST(AnswerParts, PartsBetweenTheEndsHoldHeadsFirstWhenTheDetailsAreKnown) {
  // Elements begin at 10, 26 (its "\u00e4" two bytes), 46 and 64; their details at 16, 35, 55
  // and 72; the list ends at 81.
  const std::string value =
      R"({"files":[{"a":1,"d":[2]},{"a":"\u00e4","d":"x,"},{"a":0.25,"d":{}},{"a":"}","d":"{"}],"n":7})";
  const std::string text = std::string(value).replace(value.find("\\u00e4"), 6, "\xC3\xA4");
  const ListLayout list{{10, 26, 46, 64}, 81, {16, 35, 55, 72}};
  std::string marks;
  for (std::size_t at : list.starts) marks += text.substr(at, 1);
  for (std::size_t at : list.details) marks += text.substr(at, 1);
  ASSERT_EQ(marks + text.substr(81, 1), "{{{{,,,,]");

  AnswerParts parts(20, 20);
  const std::string first = R"({"ok":true,"value":{"files":[{"a":1,"d":[2]},)";
  const std::string last = R"(],"n":7}})";
  EXPECT_EQ(parts.hand_over({true, text, list}),
            R"({"parts":4,"answer":1,"elements":[1,1,2,0],"heads":true,"ends":[)" +
                std::to_string(first.size()) + "," + std::to_string(last.size()) + "]}\n" + first +
                last);
  const auto details_of = [](int index) {
    return R"({"answerPart":{"answer":1,"index":)" + std::to_string(index) + R"(,"details":true}})";
  };
  EXPECT_EQ(parts.take(request(1, 2)), std::string(R"({"a":0.25},{"a":"}"})"));
  EXPECT_EQ(parts.take(request(1, 1)), std::string(R"({"a":"\u00e4"})"));
  // The ends have no details apart, and each piece is handed over once.
  for (int index : {0, 3}) EXPECT_EQ(parts.take(details_of(index)), std::string()) << index;
  EXPECT_EQ(parts.take(request(1, 1)), std::string());
  EXPECT_EQ(parts.take(details_of(1)), std::string(R"({"d":"x,"})"));
  EXPECT_EQ(parts.held(), 1u);
  EXPECT_EQ(parts.take(details_of(1)), std::string());
  EXPECT_EQ(parts.take(R"({"answerPart":{"answer":1,"index":2,"details":1}})"), std::string());
  EXPECT_EQ(parts.take(details_of(2)), std::string(R"({"d":{}},{"d":"{"})"));
  EXPECT_EQ(parts.held(), 0u);

  // Details that do not fall inside their elements, at a comma, leave the parts as they were.
  const std::string plain = R"({"parts":4,"answer":1,"elements":[1,1,2,0],"ends":[)";
  for (const std::vector<std::size_t>& details : std::vector<std::vector<std::size_t>>{
           {16, 35, 55}, {16, 35, 55, 80}, {16, 35, 46, 72}, {16, 36, 55, 72}, {16, 35, 72, 55}}) {
    AnswerParts other(20, 20);
    EXPECT_TRUE(other.hand_over({true, text, ListLayout{list.starts, list.end, details}})
                    .starts_with(plain))
        << details.size();
    EXPECT_EQ(other.take(request(1, 1)), std::string(R"({"a":"\u00e4","d":"x,"},)"));
    EXPECT_EQ(other.take(details_of(2)), std::string());
  }
  // Nor does a list that fills only the two ends.
  AnswerParts two(80, 80);
  EXPECT_TRUE(two.hand_over({true, text, list})
                  .starts_with(R"({"parts":2,"answer":1,"elements":[4,0],"ends":[)"));
}

TEST(AnswerParts, OnlyRequestsForPartsAreTaken) {
  AnswerParts parts(4);
  parts.hand_over({true, "[null,null]"});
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
  EXPECT_EQ(parts.take(request(1, 0)), std::string(R"({"ok":true,"value":[nul)"));
}

TEST(AnswerParts, ThePageThatNeverAsksLeavesNoMoreThanTheLastFewAnswersHeld) {
  AnswerParts parts(2);
  for (int i = 0; i < 10; ++i) parts.hand_over({true, "[" + std::to_string(i) + "]"});
  EXPECT_EQ(parts.held(), AnswerParts::kMaxHeld);
  EXPECT_EQ(parts.take(request(6, 0)), std::string());  // the oldest are gone
  EXPECT_EQ(parts.take(request(10, 1)), std::string("]}"));
}

}  // namespace
}  // namespace quarn::shell
