#include "shell/page_bridge.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "common/utf8.h"
#include "json/read.h"
#include "json/text_deserializer.h"
#include "json/writer.h"

namespace quarn::shell {

namespace {

// The length of the run of ASCII bytes at the start of `text`, eight bytes at a time.
std::size_t ascii_run(std::string_view text) {
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

}  // namespace

// Appends JSON text with every character beyond ASCII written as a \u escape (two for one
// beyond U+FFFF), the same value for any JSON reader. The web engine keeps an ASCII text one
// byte per character and takes it without decoding, where any other character makes the whole
// answer (megabytes for a report) twice as large on its way to the page. Outside strings JSON
// holds only ASCII; bytes that are not UTF-8 become U+FFFD.
void append_ascii_json(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Room for the longest outcome (an escape of six characters for each byte beyond ASCII), so
  // that an answer of megabytes is copied once.
  std::size_t beyond = 0;
  for (char c : text) beyond += static_cast<unsigned char>(c) >> 7;
  out.reserve(out.size() + text.size() + 5 * beyond);
  auto escape = [&](char32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 15];
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t run = ascii_run(text.substr(at));
    out.append(text.substr(at, run));
    at += run;
    if (at == text.size()) break;
    std::size_t invalid = 0;
    if (utf8_sequence_at(text, at, invalid) == 0) {
      escape(0xFFFD);
      at += invalid;
      continue;
    }
    const char32_t c = decode_utf8(text, at);
    if (c > 0xFFFF) {
      escape(0xD800 + ((c - 0x10000) >> 10));
      escape(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      escape(c);
    }
  }
}

std::string answer_envelope(const Answer& answer) {
  std::string out;
  if (answer.ok) {
    out = kOkEnvelopeStart;
    append_ascii_json(out, answer.text.empty() ? std::string_view("null") : answer.text);
  } else {
    std::string error;
    json::append_string(error, answer.text);
    out = "{\"ok\":false,\"error\":";
    append_ascii_json(out, error);
  }
  out += '}';
  return out;
}

const std::string* string_argument(const json::Value& args, std::string_view key) {
  const json::Value* value = args.is_object() ? args.find(key) : nullptr;
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

PageBridge::PageBridge(const PermissionTable& permissions, CommandSink commands,
                       ShellOperations operations)
    : permissions_(permissions),
      commands_(std::move(commands)),
      operations_(std::move(operations)) {}

bool PageBridge::listening(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return listened_.find(event) != listened_.end();
}

void PageBridge::receive(const CallOrigin& origin, std::string_view message, EnvelopeSink answer) {
  receive_answer(origin, message,
                 [answer = std::move(answer)](Answer a) { answer(answer_envelope(a)); });
}

void PageBridge::receive_answer(const CallOrigin& origin, std::string_view message,
                                AnswerSink answer) {
  Reply reply(std::move(answer));

  // The message's members; the arguments stay text, read as their own JSON text below.
  json::Object parsed;
  std::string args_text;
  json::TextDeserializer reader(message);
  bool read = reader.read_map([&](json::Deserializer& member, std::string_view key) {
    if (key == "args") return member.read_value_text(args_text);
    json::Value value;
    if (!member.read_value(value)) return false;
    parsed.set(std::string(key), std::move(value));
    return true;
  });
  if (!read || !reader.finish()) {
    reply.error("the shell could not read the page's message");
    return;
  }
  auto args = CommandArguments::parse(args_text);
  if (!args) {
    reply.error(args.error().text);  // the text was read whole above: only "not an object" is left
    return;
  }
  const json::Value fields(std::move(parsed));
  if (const std::string* command = string_argument(fields, "command")) {
    if (!origin.own_page || origin.window != kMainWindow) {
      reply.error("commands are taken only from the program's own page in window \"main\"");
      return;
    }
    commands_(*command, std::move(args).value(), std::move(reply));
    return;
  }
  if (const std::string* op = string_argument(fields, "op")) {
    operate(origin, *op, args->value(), std::move(reply));
    return;
  }
  reply.error("the page's message names neither a command nor an operation");
}

void PageBridge::operate(const CallOrigin& origin, const std::string& key, const json::Value& args,
                         Reply reply) {
  if (Status allowed = check_permission(permissions_, key, origin); !allowed) {
    reply.error(allowed.error());
    return;
  }
  if (key == "event.listen" || key == "event.unlisten") {
    const std::string* event = string_argument(args, "event");
    if (event == nullptr || event->empty()) {
      reply.error("`" + key + "` needs the event's name");
      return;
    }
    std::lock_guard lock(mutex_);
    if (key == "event.listen") {
      listened_.insert(*event);
    } else {
      listened_.erase(*event);
    }
    reply.ok("null");
    return;
  }
  if (key == "opener.open_url") {
    // The opener's scope: what the page may hand to the system's handlers at all.
    const std::string* url = string_argument(args, "url");
    if (url == nullptr || !in_url_scope(permissions_.opener_url_scope, *url)) {
      reply.error("not allowed to open '" + (url ? *url : std::string()) +
                  "': the address is outside the opener's scope");
      return;
    }
  }
  auto it = operations_.find(key);
  if (it == operations_.end()) {
    reply.error("`" + key + "` is not available in this shell");
    return;
  }
  it->second(args, std::move(reply));
}

}  // namespace quarn::shell
