#include "shell/page_bridge.h"

#include <utility>

#include "json/read.h"
#include "json/text_deserializer.h"
#include "json/writer.h"

namespace quarn::shell {

std::string answer_envelope(const Answer& answer) {
  std::string out;
  if (answer.ok) {
    out = "{\"ok\":true,\"value\":";
    out += answer.text.empty() ? "null" : answer.text;
  } else {
    out = "{\"ok\":false,\"error\":";
    json::append_string(out, answer.text);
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
  Reply reply([answer = std::move(answer)](Answer a) { answer(answer_envelope(a)); });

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
