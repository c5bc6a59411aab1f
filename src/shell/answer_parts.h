#pragma once
// Long answers reach the page in parts. The web engine carries one answer to the page as a single
// string and copies it several times on the way, each copy into fresh memory of the answer's
// size; a report of megabytes spends far longer there than the page spends parsing it. Parts of
// a megabyte travel side by side and reuse the memory of the parts before them.
//
// The page is told how many parts there are ({"parts":N,"answer":ID}, which no envelope can be:
// envelopes begin with {"ok":), asks for every part ({"answerPart":{"answer":ID,"index":I}}) and
// joins them in order into the envelope. The answer's value is held as the command gave it and
// cut where characters begin; each piece is written out (ASCII, see answer_envelope) only when
// its part is asked for, so no envelope of the whole answer's size is ever built.
//
// An answer that says where the elements of its long list lie (Answer::list) is cut only where an
// element begins, and once more where the list ends, so its last part holds only what follows the
// list. The notice then says how many elements begin in each part, and the first and the last
// part follow it, after a line break, with their lengths in the notice
// ({"parts":N,"answer":ID,"elements":[...],"ends":[F,L]}\n, then both): the page draws from them
// without a round trip, reads each other part's elements as it comes, and knows from the start
// how many there are.
//
// When the layout also says where each element's details begin (a report's file: everything
// from its "factors" on, which only the detail pane shows), each part between the ends holds only
// its elements' heads, as objects closed where the details begin, and the notice says so
// ("heads":true). Their details, each as an object of the remaining members, are a piece of their
// own, asked for apart ({"answerPart":{"answer":ID,"index":I,"details":true}}): the page draws
// the whole table from a quarter of a report's text and asks for the rest once that is on the
// screen, so neither the window's hand-over of the details nor the page's taking them in stands
// between the click and the whole table. Such parts no longer join into the answer's text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"

namespace quarn::shell {

class AnswerParts {
 public:
  static constexpr std::size_t kPartBytes = std::size_t{1} << 20;
  // The first part of a long answer is smaller: the page may draw from it (the first rows of a
  // stored report) while the rest is on its way, and a small part arrives sooner.
  static constexpr std::size_t kFirstPartBytes = std::size_t{256} << 10;
  // Answers the page has not taken whole yet; beyond these the oldest is forgotten (a page that
  // went away never asks for the rest).
  static constexpr std::size_t kMaxHeld = 4;

  explicit AnswerParts(std::size_t part_bytes = kPartBytes,
                       std::size_t first_part_bytes = kFirstPartBytes)
      : part_bytes_(part_bytes), first_part_bytes_(std::min(first_part_bytes, part_bytes)) {}

  // What to send the page for `answer`: its envelope when its value fits in one part (and for
  // every failure), otherwise the notice of its parts, and the answer is held for them.
  std::string hand_over(Answer answer);

  // Whether `message` asks for a part (take answers it).
  static bool asks_for_part(std::string_view message);

  // When `message` asks for a part: that part's text (or its details), or the empty text for an
  // answer, part or details that are not held. None when `message` is not a request for a part.
  // An answer is forgotten once every part of it, and every part's details, have been taken.
  std::optional<std::string> take(std::string_view message);

  std::size_t held() const { return held_.size(); }

 private:
  struct Held {
    std::uint64_t id = 0;
    std::string value;
    std::vector<std::size_t> cuts;  // where each part's piece of the value begins, then its end
    std::vector<bool> taken;
    std::size_t left = 0;
    // For parts holding heads first: the list's layout, and the first element of each part (one
    // more entry: the number of elements).
    ListLayout list;
    std::vector<std::size_t> first_elements;
    std::vector<bool> details_taken;  // whose details were taken, of parts holding heads only
  };

  // Cuts where characters begin, the first after first_part_bytes_ and then every part_bytes_.
  std::vector<std::size_t> cuts_in_text(const std::string& value) const;
  // Cuts where elements begin and where the list ends, the parts as long as above at least; with
  // how many elements begin in each part. None when the layout does not fit the text.
  std::optional<std::vector<std::size_t>> cuts_in_list(const std::string& value,
                                                       const ListLayout& list,
                                                       std::vector<std::size_t>& elements) const;
  // Appends part `index` of `held` as the page receives it, and marks it taken.
  static void append_part(Held& held, std::size_t index, std::string& out);
  // Appends the heads of the elements of part `index`, or their details.
  static void append_heads(const Held& held, std::size_t index, std::string& out);
  static void append_details(Held& held, std::size_t index, std::string& out);

  std::size_t part_bytes_;
  std::size_t first_part_bytes_;
  std::uint64_t next_id_ = 1;
  std::deque<Held> held_;
};

}  // namespace quarn::shell
