/*
 * Turns the updater settings into a question to the feed and an offer into a replaced program
 * file. Updater::build fills in the endpoint templates and reads the key; check and
 * download_and_install then work from what it stored and change none of it. An offer travels from
 * the feed's JSON through read_offer to the caller, who passes it to download_and_install. That
 * method does not rely on check having run: it compares the versions again, this time with the
 * signed one.
 */
#include "shell_updater/updater.h"

#include <chrono>

#include "http_client/url.h"
#include "json/read.h"
#include "shell_updater/secure_fetch.h"
#include "shell_updater/signed_release.h"
#include "shell_updater/staged_program.h"
#include "shell_updater/version_order.h"

namespace quarn::shell_updater {
namespace {

// A feed that does not answer within this time counts as unreachable. Downloads have limits of
// their own (`DownloadLimits`).
constexpr std::chrono::seconds kCheckTimeout{30};

// The search resumes behind the inserted text, so a value that itself contains `from` is not
// expanded again. `from` must not be empty, as an empty one would match forever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

http_client::Headers request_headers(const Installation& installation, std::string_view accept) {
  return {{"Accept", std::string(accept)},
          {"User-Agent", "quarn-trovik/" + installation.current_version.text() + " updater"}};
}

// Gives "404 Not Found", or just "404" when the answer carried no reason.
std::string status_text(const http_client::Response& response) {
  std::string text = std::to_string(response.status);
  if (!response.reason.empty()) text += " " + response.reason;
  return text;
}

// A string member; absent or null is the fallback, when there is one.
Result<std::string> text_member(const json::Value& offer, std::string_view key,
                                const std::string* fallback) {
  const json::Value* value = offer.find(key);
  // Null counts as absent only where a fallback exists. For a required field, a null gets past the
  // missing-field test and is reported as not being a string.
  if ((value == nullptr || value->is_null()) && fallback != nullptr) return *fallback;
  if (value == nullptr) return err("missing field `" + std::string(key) + "`");
  if (!value->is_string()) return err("field `" + std::string(key) + "` is not a string");
  return value->as_string();
}

// One endpoint's answer: no update, an offer of any version, or an error text.
Result<std::optional<Update>> ask(const std::string& endpoint, const Installation& installation) {
  auto response = fetch(endpoint, request_headers(installation, "application/json"),
                        FetchLimits{.total = kCheckTimeout}, "the update feed's answer");
  if (!response) return err(std::move(response).error());
  // 204 is itself a success status, so it has to be handled before the body is read: an empty body
  // would fail as JSON.
  if (response->status == 204) return std::optional<Update>();
  if (!response->is_success()) {
    return err("the update feed answered with status: " + status_text(*response));
  }
  auto update = read_offer(response->body);
  if (!update) return err("the update feed's answer is not an update: " + update.error());
  return std::optional<Update>(std::move(update).value());
}

}  // namespace

Result<Update> read_offer(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return err(parsed.error().text());
  if (!parsed->is_object()) return err(std::string("the answer is not a JSON object"));
  // The table below holds pointers to this string, so it has to outlive the loop.
  const std::string empty;
  Update update;
  struct Field {
    std::string_view key;
    std::string* out;
    const std::string* fallback;
  };
  // Fields are read in this order and the first bad one ends the reading, so an answer lacking
  // both version and url is reported for its version.
  for (const Field& f :
       {Field{"version", &update.version, nullptr}, Field{"notes", &update.notes, &empty},
        Field{"pub_date", &update.pub_date, &empty}, Field{"url", &update.url, nullptr},
        Field{"signature", &update.signature, nullptr}}) {
    auto value = text_member(*parsed, f.key, f.fallback);
    if (!value) return err(std::move(value).error());
    *f.out = std::move(value).value();
  }
  return update;
}

std::string_view host_target() { return "linux"; }

// Chosen when the program is compiled, so a 32-bit x86 build reports "i686" even on a 64-bit
// processor, and the feed is asked for the same kind of build.
std::string_view host_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

Result<Updater> Updater::build(const json::Value& settings, Installation installation,
                               DownloadLimits limits) {
  const json::Value* endpoints = settings.find("endpoints");
  if (endpoints == nullptr || !endpoints->is_array() || endpoints->as_array().empty()) {
    return err(std::string("the updater settings name no endpoint"));
  }
  const json::Value* pubkey = settings.find("pubkey");
  if (pubkey == nullptr || !pubkey->is_string()) {
    return err(std::string("the updater settings hold no public key"));
  }
  auto key = read_public_key(pubkey->as_string());
  if (!key) return err(std::move(key).error());

  Updater updater;
  // One unusable endpoint fails the whole build, even if the others are fine.
  for (const json::Value& entry : endpoints->as_array()) {
    if (!entry.is_string()) return err(std::string("an updater endpoint is not a text"));
    std::string url = entry.as_string();
    // A path of /{{target}}/{{arch}}/{{current_version}} becomes, for example,
    // /linux/x86_64/0.1.0. The address rule is applied after this, to the text that will really be
    // requested, while the error shows the template as the settings hold it.
    replace_all(url, "{{target}}", installation.target);
    replace_all(url, "{{arch}}", installation.arch);
    replace_all(url, "{{current_version}}", installation.current_version.text());
    std::optional<http_client::Url> parsed = http_client::parse_url(url);
    if (!parsed || !is_update_address(*parsed)) {
      return err("the updater endpoint '" + entry.as_string() + "' is not an https address");
    }
    updater.endpoints_.push_back(parsed->text);
  }
  updater.key_ = *key;
  // Moved only now, because the loop above still reads its target, arch and version.
  updater.installation_ = std::move(installation);
  updater.limits_ = limits;
  return updater;
}

Result<std::optional<Update>> Updater::check() const {
  std::string failure;
  // Only a failed answer leads on to the next endpoint. A 204, an offer that is not newer or an
  // unreadable version settles the check at once. build refuses an empty list, so reaching the end
  // means that each endpoint failed, and the error returned is the last one's.
  for (const std::string& endpoint : endpoints_) {
    auto answer = ask(endpoint, installation_);
    if (!answer) {
      failure = std::move(answer).error();
      continue;
    }
    if (!*answer) return std::optional<Update>();
    auto offered = parse_offered_version((*answer)->version);
    if (!offered) return err("the update feed offered an unreadable version: " + offered.error());
    // Equal rank is no update either: 0.2.0 offered to an installed 0.2.0 compares as 0.
    if (compare_versions(*offered, installation_.current_version) <= 0) {
      return std::optional<Update>();
    }
    return answer;
  }
  return err(std::move(failure));
}

Status Updater::download_and_install(const Update& update) const {
  // What the signature says is checked first: a package this program could not accept is not
  // fetched at all.
  auto signature = MinisignSignature::read(key_, update.signature);
  if (!signature) return err(std::move(signature).error());
  // Has to come before check_signed_release, which takes the words of the trusted comment as they
  // stand.
  if (Status comment = signature->check_comment(); !comment) return comment;
  const std::string platform = installation_.platform();
  if (Status release =
          check_signed_release(signature->trusted_comment(), {installation_.program_name, platform},
                               update.version, installation_.current_version);
      !release) {
    return release;
  }

  // From here on, each early return destroys `staged`, and its destructor removes the temporary.
  // The program file is not touched until commit.
  auto staged = StagedProgram::beside(installation_.program_file);
  if (!staged) return err(std::move(staged).error());
  std::string write_error;
  auto response = fetch(update.url, request_headers(installation_, "application/octet-stream"),
                        FetchLimits{.total = limits_.total,
                                    .stall = limits_.stall,
                                    .max_body_bytes = limits_.max_package_bytes},
                        "the package", [&](std::string_view part) {
                          // The receiver can only answer yes or no, so the system's text is kept
                          // outside it; returning false ends the fetch.
                          Status written = staged->write(part);
                          if (!written) write_error = std::move(written).error();
                          return written.ok();
                        });
  // Looked at before the response, because fetch would only say that the package could not be
  // received, which hides a cause such as a full disk.
  if (!write_error.empty()) {
    return err("could not write the update beside '" + installation_.program_file.string() +
               "': " + write_error);
  }
  if (!response) return err(std::move(response).error());
  // The body of such an answer never reached the receiver, so the temporary is empty; stopping
  // here reports the status rather than a signature mismatch.
  if (!response->is_success()) {
    return err("Download request failed with status: " + status_text(*response));
  }
  // Reads back through the descriptor the package was written to, and has to pass before commit,
  // the step that replaces the program.
  if (Status matches = signature->check_file(staged->fd()); !matches) return matches;
  return staged->commit();
}

}  // namespace quarn::shell_updater
