/*
 * Finds, reads and parses auth.json into a FileConfig. load_file_config chains the steps: the
 * environment gives a path, the path gives the text, and the text goes through one reader function
 * per JSON object. Each reader pairs a table of field specs with a callback that receives a
 * field's index in that table, so a table and its callback must change together. Error texts
 * travel up as far as read_file_config, and load_file_config drops them.
 */
#include "auth/config/file_config.h"

#include <array>
#include <cstdlib>

#include "common/files.h"
#include "common/utf8.h"
#include "json/deserializer.h"
#include "json/read.h"

namespace quarn::auth_config {

namespace {

// A hand-written configuration; far larger is not one.
constexpr std::size_t kMaxConfigBytes = 1 << 20;

using json::Deserializer;
using json::FieldSpec;
using json::Presence;
using json::StructSpec;

constexpr Presence kRequired = Presence::kRequired;
constexpr Presence kOptional = Presence::kObjectOnly;     // absent or null; its array slot stays
constexpr Presence kEmptyDefault = Presence::kDefaulted;  // absent: ""; null refused

// Plain values, nested objects and the proxy list share one call shape, a reader taking the
// Deserializer and the target, so they can all be passed as read_one.
template <class T, class F>
bool optional_of(Deserializer& d, std::optional<T>& out, F read_one) {
  return d.read_optional(out, read_one);
}

bool read_google(Deserializer& d, FileGoogle& g) {
  static constexpr std::array<FieldSpec, 2> kFields{
      {{"clientId", kRequired}, {"clientSecret", kRequired}}};
  // Index 0 is clientId and anything else lands in client_secret, so a third field would need its
  // own branch.
  return d.read_struct(StructSpec{"FileGoogle", kFields}, [&](Deserializer& f, std::size_t i) {
    return f.read_string(i == 0 ? g.client_id : g.client_secret);
  });
}

bool read_smtp(Deserializer& d, FileSmtp& s) {
  static constexpr std::array<FieldSpec, 6> kFields{{{"host", kRequired},
                                                     {"port", kOptional},
                                                     {"username", kOptional},
                                                     {"password", kOptional},
                                                     {"from", kRequired},
                                                     {"starttls", kOptional}}};
  // The indexes follow kFields. An absent username or password ends as an empty string, while port
  // and starttls stay unset, so a given false can be told from no setting.
  return d.read_struct(StructSpec{"FileSmtp", kFields}, [&](Deserializer& f, std::size_t i) {
    switch (i) {
      case 0:
        return f.read_string(s.host);
      case 1:
        return optional_of(f, s.port, json::read_u16);
      case 2:
        return f.read_string(s.username);
      case 3:
        return f.read_string(s.password);
      case 4:
        return f.read_string(s.from);
      // Stands for index 5, starttls; a field added to the table without its own case would be
      // read as this one.
      default:
        return optional_of(f, s.starttls, json::read_bool);
    }
  });
}

bool read_legal(Deserializer& d, LegalConfig& l) {
  static constexpr std::array<FieldSpec, 9> kFields{{{"operator", kRequired},
                                                     {"street", kRequired},
                                                     {"city", kRequired},
                                                     {"country", kRequired},
                                                     {"email", kRequired},
                                                     {"phone", kEmptyDefault},
                                                     {"vatId", kEmptyDefault},
                                                     {"register", kEmptyDefault},
                                                     {"representedBy", kEmptyDefault}}};
  // Must list the members in the order of kFields: index 7, "register", goes to trade_register.
  // All are strings, so two swapped entries would still compile and store the texts in the wrong
  // members.
  std::string* members[] = {&l.operator_name, &l.street,         &l.city,
                            &l.country,       &l.email,          &l.phone,
                            &l.vat_id,        &l.trade_register, &l.represented_by};
  return d.read_struct(StructSpec{"LegalConfig", kFields},
                       [&](Deserializer& f, std::size_t i) { return f.read_string(*members[i]); });
}

// Every field may be absent here, so {} gives a configuration with nothing set. A block that is
// present must still be complete: "smtp" without "from" fails the whole parse.
bool read_config(Deserializer& d, FileConfig& c) {
  static constexpr std::array<FieldSpec, 10> kFields{{{"databaseUrl", kOptional},
                                                      {"google", kOptional},
                                                      {"smtp", kOptional},
                                                      {"legal", kOptional},
                                                      {"bindAddress", kOptional},
                                                      {"port", kOptional},
                                                      {"publicUrl", kOptional},
                                                      {"serverUrl", kOptional},
                                                      {"trustCfConnectingIp", kOptional},
                                                      {"trustedProxies", kOptional}}};
  return d.read_struct(StructSpec{"FileConfig", kFields}, [&](Deserializer& f, std::size_t i) {
    switch (i) {
      case 0:
        return optional_of(f, c.database_url, json::read_string);
      case 1:
        return optional_of(f, c.google, read_google);
      case 2:
        return optional_of(f, c.smtp, read_smtp);
      case 3:
        return optional_of(f, c.legal, read_legal);
      case 4:
        return optional_of(f, c.bind_address, json::read_string);
      case 5:
        return optional_of(f, c.port, json::read_u16);
      case 6:
        return optional_of(f, c.public_url, json::read_string);
      case 7:
        return optional_of(f, c.server_url, json::read_string);
      case 8:
        return optional_of(f, c.trust_cf_connecting_ip, json::read_bool);
      // Index 9, trustedProxies. The lambda supplies the element reader that read_list needs,
      // which lets the list go through optional_of like the other fields.
      default:
        return optional_of(f, c.trusted_proxies, [](Deserializer& list, auto& texts) {
          return list.read_list(texts, json::read_string);
        });
    }
  });
}

// A variable set to nothing comes back as an empty string, not as none; file_config_path depends
// on that difference. The text is copied at once because a later change to the environment may
// invalidate getenv's pointer.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace

ConfigEnvironment ConfigEnvironment::from_process() {
  return ConfigEnvironment{env_text("QUARN_CONFIG"), env_text("APPDATA"),
                           env_text("XDG_CONFIG_HOME"), env_text("HOME")};
}

// With only HOME=/home/u set, the result is /home/u/com.quarn.trovik/auth.json. An empty
// QUARN_CONFIG is passed over, but an empty base ends the search and gives the relative path
// com.quarn.trovik/auth.json.
std::optional<std::filesystem::path> file_config_path(const ConfigEnvironment& env) {
  if (env.quarn_config && !env.quarn_config->empty())
    return std::filesystem::path(*env.quarn_config);
  // The order of this list is the precedence. It holds pointers so that the strings are not
  // copied.
  for (const std::optional<std::string>* base : {&env.appdata, &env.xdg_config_home, &env.home}) {
    if (*base) return std::filesystem::path(**base) / "com.quarn.trovik" / "auth.json";
  }
  return std::nullopt;
}

Result<FileConfig, std::string> parse_file_config(std::string_view text) {
  // JSON text has no place for a byte-order mark, so its three bytes go before parsing; positions
  // in errors therefore count from the byte after it.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto config = json::from_text<FileConfig>(text, read_config);
  if (!config) return err(config.error().text());
  return std::move(config).value();
}

Result<FileConfig, std::string> read_file_config(const std::filesystem::path& path) {
  // Only the size limit is set, which applies before any parsing; the link and owner options that
  // the session key's read sets keep their defaults here.
  auto text = read_regular_file(path, {.max_bytes = kMaxConfigBytes});
  if (!text) return err(std::move(text).error());
  return parse_file_config(*text);
}

// No path, an unreadable file and a faulty one all look alike to the caller; read_file_config is
// the call that keeps the reason.
std::optional<FileConfig> load_file_config() {
  std::optional<std::filesystem::path> path = file_config_path(ConfigEnvironment::from_process());
  if (!path) return std::nullopt;
  auto config = read_file_config(*path);
  if (!config) return std::nullopt;
  return std::move(config).value();
}

}  // namespace quarn::auth_config
