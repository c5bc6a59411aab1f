#include "shell/answer_parts.h"

#include <algorithm>
#include <utility>

#include "json/read.h"
#include "shell/page_bridge.h"

namespace quarn::shell {

namespace {

constexpr std::string_view kPartRequest = "{\"answerPart\":";

// The whole number under `key` of `object`, or none.
std::optional<std::uint64_t> whole_number(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  if (value == nullptr || value->kind() != json::Value::Kind::kUnsigned) return std::nullopt;
  return value->as_unsigned();
}

}  // namespace

std::string AnswerParts::hand_over(Answer answer) {
  if (!answer.ok || answer.text.size() <= part_bytes_) return answer_envelope(answer);
  std::vector<std::size_t> cuts{0};
  const std::string& value = answer.text;
  while (cuts.back() < value.size()) {
    const std::size_t size = cuts.size() == 1 ? first_part_bytes_ : part_bytes_;
    std::size_t cut = std::min(cuts.back() + size, value.size());
    // UTF-8 continuation bytes (10xxxxxx) never begin a character.
    while (cut < value.size() && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) ++cut;
    cuts.push_back(cut);
  }
  const std::size_t parts = cuts.size() - 1;
  if (held_.size() == kMaxHeld) held_.pop_front();
  const std::uint64_t id = next_id_++;
  held_.push_back(
      Held{id, std::move(answer.text), std::move(cuts), std::vector<bool>(parts, false), parts});
  return "{\"parts\":" + std::to_string(parts) + ",\"answer\":" + std::to_string(id) + "}";
}

std::optional<std::string> AnswerParts::take(std::string_view message) {
  if (!message.starts_with(kPartRequest)) return std::nullopt;
  auto parsed = json::parse(message);
  const json::Value* request = parsed ? parsed->find("answerPart") : nullptr;
  if (request == nullptr || !request->is_object()) return std::string();
  const auto id = whole_number(*request, "answer");
  const auto index = whole_number(*request, "index");
  auto held =
      std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return id && h.id == *id; });
  if (held == held_.end() || !index || *index >= held->taken.size() || held->taken[*index]) {
    return std::string();
  }
  const std::size_t i = static_cast<std::size_t>(*index);
  const bool last = i + 1 == held->taken.size();
  std::string part(i == 0 ? kOkEnvelopeStart : std::string_view());
  append_ascii_json(
      part, std::string_view(held->value).substr(held->cuts[i], held->cuts[i + 1] - held->cuts[i]));
  if (last) part += '}';
  held->taken[*index] = true;
  if (--held->left == 0) held_.erase(held);
  return part;
}

}  // namespace quarn::shell
