#include "shell/answer_parts.h"

#include <algorithm>
#include <utility>

#include "json/read.h"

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

std::string AnswerParts::hand_over(std::string envelope) {
  if (envelope.size() <= part_bytes_) return envelope;
  const std::size_t parts = (envelope.size() + part_bytes_ - 1) / part_bytes_;
  if (held_.size() == kMaxHeld) held_.pop_front();
  const std::uint64_t id = next_id_++;
  held_.push_back(Held{id, std::move(envelope), std::vector<bool>(parts, false), parts});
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
  const std::size_t at = static_cast<std::size_t>(*index) * part_bytes_;
  std::string part = held->envelope.substr(at, part_bytes_);
  held->taken[*index] = true;
  if (--held->left == 0) held_.erase(held);
  return part;
}

}  // namespace quarn::shell
