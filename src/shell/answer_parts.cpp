/*
 * Splits a long answer's text into pieces, announces them in a notice and hands out each piece
 * once. hand_over picks the cuts, by element where the list layout fits the text and by size
 * otherwise, and keeps a Held entry; take finds that entry by id and writes the piece asked for.
 * Each piece written is marked taken and lowers left, and take drops the entry when left reaches
 * zero. The offsets in cuts, starts and details count bytes of the held value, not of the escaped
 * text that is sent.
 */
#include "shell/answer_parts.h"

#include <algorithm>
#include <utility>

#include "json/read.h"
#include "shell/page_bridge.h"

namespace quarn::shell {

namespace {

// Matched byte for byte, so a request with a space after the brace is not recognised as one.
constexpr std::string_view kPartRequest = "{\"answerPart\":";

// The whole number under `key` of `object`, or none.
std::optional<std::uint64_t> whole_number(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  // A member of another kind counts as missing, which take answers with the empty text.
  if (value == nullptr || value->kind() != json::Value::Kind::kUnsigned) return std::nullopt;
  return value->as_unsigned();
}

// Where element `i` of `list` ends: after its closing "}", before the comma that follows it.
std::size_t element_end(const std::string& value, const ListLayout& list, std::size_t i) {
  std::size_t end = i + 1 < list.starts.size() ? list.starts[i + 1] : list.end;
  // In "[{},{}]" the starts are 1 and 4: element 0 first ends at 4, then steps back over the comma
  // to 3.
  if (end > list.starts[i] && value[end - 1] == ',') --end;
  return end;
}

// Whether each element's details begin at a comma inside it, and each element is an object.
bool details_fit(const std::string& value, const ListLayout& list) {
  const std::vector<std::size_t>& details = list.details;
  if (details.empty() || details.size() != list.starts.size()) return false;
  for (std::size_t i = 0; i < details.size(); ++i) {
    const std::size_t start = list.starts[i];
    const std::size_t end = element_end(value, list, i);
    // The range tests come first because they keep the reads of value in bounds. The starts and
    // list.end are not checked here, so cuts_in_list must have accepted the layout before.
    if (details[i] <= start || details[i] >= end || value[start] != '{' ||
        value[details[i]] != ',' || value[end - 1] != '}') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::size_t> AnswerParts::cuts_in_text(const std::string& value) const {
  std::vector<std::size_t> cuts{0};
  while (cuts.back() < value.size()) {
    const std::size_t size = cuts.size() == 1 ? first_part_bytes_ : part_bytes_;
    // With a first size of 4 and a later size of 10, 25 ASCII bytes are cut at 0, 4, 14, 24 and
    // 25.
    std::size_t cut = std::min(cuts.back() + size, value.size());
    // UTF-8 continuation bytes (10xxxxxx) never begin a character.
    while (cut < value.size() && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) ++cut;
    cuts.push_back(cut);
  }
  return cuts;
}

std::optional<std::vector<std::size_t>> AnswerParts::cuts_in_list(
    const std::string& value, const ListLayout& list, std::vector<std::size_t>& elements) const {
  const std::vector<std::size_t>& starts = list.starts;
  // Starts must rise strictly between byte 0 and list.end, and text must follow list.end, so
  // neither end part is empty. On refusal elements is still untouched and hand_over cuts by size
  // instead.
  if (list.end == 0 || list.end >= value.size() || !std::is_sorted(starts.begin(), starts.end()) ||
      std::adjacent_find(starts.begin(), starts.end()) != starts.end() ||
      (!starts.empty() && (starts.front() == 0 || starts.back() >= list.end))) {
    return std::nullopt;
  }
  std::vector<std::size_t> cuts{0};
  auto next = starts.begin();  // the first element not yet in a part
  while (cuts.back() < list.end) {
    const std::size_t size = cuts.size() == 1 ? first_part_bytes_ : part_bytes_;
    // Sizes are minimums here. With sizes 4 and 10, starts 1, 6, 9, 20, list.end 30 and 32 bytes
    // of text, the cuts are 0, 6, 20, 30, 32 and the element counts 1, 2, 1, 0.
    auto after = std::lower_bound(next, starts.end(), cuts.back() + size);
    const std::size_t cut = after == starts.end() ? list.end : *after;
    elements.push_back(static_cast<std::size_t>(after - next));
    next = after;
    cuts.push_back(cut);
  }
  cuts.push_back(value.size());
  elements.push_back(0);
  return cuts;
}

std::string AnswerParts::hand_over(Answer answer) {
  if (!answer.ok || answer.text.size() <= part_bytes_) return answer_envelope(answer);
  const std::string& value = answer.text;
  std::vector<std::size_t> elements;
  std::optional<std::vector<std::size_t>> in_list;
  if (answer.list) in_list = cuts_in_list(value, *answer.list, elements);
  // Moving the vector out leaves in_list engaged, so the later test of it still tells which way
  // the cuts were made.
  std::vector<std::size_t> cuts = in_list ? std::move(*in_list) : cuts_in_text(value);
  const std::size_t parts = cuts.size() - 1;
  const std::uint64_t id = next_id_++;
  std::string notice = "{\"parts\":" + std::to_string(parts) + ",\"answer\":" + std::to_string(id);
  // From here on the text must be read through held.value, because value refers to the string
  // moved from.
  Held held{id, std::move(answer.text), std::move(cuts), std::vector<bool>(parts, false), parts};
  auto keep = [this](Held&& held) {
    if (held_.size() == kMaxHeld) held_.pop_front();
    held_.push_back(std::move(held));
  };
  if (!in_list) {
    keep(std::move(held));
    return notice + "}";
  }
  notice += ",\"elements\":[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) notice += ',';
    notice += std::to_string(elements[i]);
  }
  notice += ']';
  // With two parts nothing lies between the ends, so there would be no heads to send.
  if (parts > 2 && details_fit(held.value, *answer.list)) {
    // Running totals: counts 1, 2, 1, 0 give 0, 1, 3, 4, 4, and part i covers the elements from
    // entry i up to, but not including, entry i + 1. A non-empty vector is also what makes
    // append_part write heads.
    held.first_elements.push_back(0);
    for (std::size_t count : elements)
      held.first_elements.push_back(held.first_elements.back() + count);
    held.list = std::move(*answer.list);
    held.details_taken.assign(parts, false);
    // The ends have no details apart.
    held.details_taken.front() = true;
    held.details_taken.back() = true;
    // Each middle part is now owed twice. Five parts give 5 + 3 = 8, and writing both ends below
    // leaves 6.
    held.left += parts - 2;
    notice += ",\"heads\":true";
  }
  // The ends come with the notice: the page draws its first look from them without asking.
  std::string first;
  std::string last;
  // Written to separate strings because their lengths go into the notice ahead of them; these
  // count the escaped text with the envelope's start and closing brace.
  append_part(held, 0, first);
  append_part(held, parts - 1, last);
  notice +=
      ",\"ends\":[" + std::to_string(first.size()) + ',' + std::to_string(last.size()) + "]}\n";
  notice.reserve(notice.size() + first.size() + last.size());
  notice += first;
  notice += last;
  // Two parts are both sent already, so nothing is left to hold.
  if (held.left > 0) keep(std::move(held));
  return notice;
}

bool AnswerParts::asks_for_part(std::string_view message) {
  return message.starts_with(kPartRequest);
}

std::optional<std::string> AnswerParts::take(std::string_view message) {
  if (!asks_for_part(message)) return std::nullopt;
  auto parsed = json::parse(message);
  const json::Value* request = parsed ? parsed->find("answerPart") : nullptr;
  if (request == nullptr || !request->is_object()) return std::string();
  const auto id = whole_number(*request, "answer");
  const auto index = whole_number(*request, "index");
  const json::Value* details = request->find("details");
  const bool of_details = details != nullptr && details->is_bool() && details->as_bool();
  auto held =
      std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return id && h.id == *id; });
  if (held == held_.end() || !index) return std::string();
  // Without heads details_taken is empty, so every request for details fails the range test below.
  const std::vector<bool>& taken = of_details ? held->details_taken : held->taken;
  if (*index >= taken.size() || taken[*index]) return std::string();
  std::string part;
  if (of_details) {
    append_details(*held, static_cast<std::size_t>(*index), part);
  } else {
    append_part(*held, static_cast<std::size_t>(*index), part);
  }
  // Erasing must wait until the part is written: it destroys the held text and the vector that
  // taken refers to.
  if (held->left == 0) held_.erase(held);
  return part;
}

void AnswerParts::append_part(Held& held, std::size_t index, std::string& out) {
  const bool last = index + 1 == held.taken.size();
  if (index == 0) out += kOkEnvelopeStart;
  if (!held.first_elements.empty() && index > 0 && !last) {
    append_heads(held, index, out);
  } else {
    // A cut at an element's start leaves the separating comma at the end of the piece before, so
    // the pieces join without added commas.
    append_ascii_json(out, std::string_view(held.value)
                               .substr(held.cuts[index], held.cuts[index + 1] - held.cuts[index]));
  }
  if (last) out += '}';
  held.taken[index] = true;
  --held.left;
}

void AnswerParts::append_heads(const Held& held, std::size_t index, std::string& out) {
  const std::string_view value(held.value);
  const std::vector<std::size_t>& starts = held.list.starts;
  const std::vector<std::size_t>& details = held.list.details;
  const std::size_t first = held.first_elements[index];
  const std::size_t after = held.first_elements[index + 1];
  for (std::size_t i = first; i < after; ++i) {
    if (i > first) out += ',';
    // For {"a":1,"b":2} with details at offset 6, this writes {"a":1 and the brace below closes
    // it.
    append_ascii_json(out, value.substr(starts[i], details[i] - starts[i]));
    out += '}';
  }
}

void AnswerParts::append_details(Held& held, std::size_t index, std::string& out) {
  const std::string_view value(held.value);
  const std::vector<std::size_t>& details = held.list.details;
  const std::size_t first = held.first_elements[index];
  const std::size_t after = held.first_elements[index + 1];
  for (std::size_t i = first; i < after; ++i) {
    if (i > first) out += ',';
    out += '{';
    const std::size_t end = element_end(held.value, held.list, i);
    // The same element gives "b":2} from offset 7 on: the comma is skipped and the element's own
    // closing brace is kept.
    append_ascii_json(out, value.substr(details[i] + 1, end - details[i] - 1));
  }
  held.details_taken[index] = true;
  --held.left;
}

}  // namespace quarn::shell
