/*
 * Reads what the smtp fixture leaves on disk: info.json once, for ports, credentials and paths,
 * then the mailbox file, which holds one JSON object per line. Each query reads and parses the
 * whole mailbox again and keeps no position, so queries do not affect each other. Waiting for mail
 * is that same query repeated until enough has come or time is up.
 */
#include "smtp/smtp_receiver.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/random.h"
#include "json/read.h"
#include "wait/eventually.h"

namespace quarn::test {
namespace {

// A file that cannot be opened gives an empty string, so a mailbox that does not exist yet reads
// as one without mails.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A missing key and a value that is not a string both give an empty string.
std::string text(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

ReceivedMail mail_of(const json::Value& v) {
  ReceivedMail m;
  m.listener = text(v, "listener");
  m.encrypted =
      v.find("encrypted") && v.find("encrypted")->is_bool() && v.find("encrypted")->as_bool();
  // Stays unset unless the value is a string, which keeps "nobody authenticated" apart from an
  // empty user name.
  if (const json::Value* a = v.find("auth"); a && a->is_string()) m.auth = a->as_string();
  m.mail_from = text(v, "mailFrom");
  if (const json::Value* r = v.find("rcptTos"); r && r->is_array()) {
    for (const json::Value& one : r->as_array()) m.rcpt_tos.push_back(one.as_string());
  }
  m.from = text(v, "from");
  m.to = text(v, "to");
  m.subject = text(v, "subject");
  m.content_type = text(v, "contentType");
  m.charset = text(v, "charset");
  m.transfer_encoding = text(v, "transferEncoding");
  m.body = text(v, "body");
  m.raw = text(v, "raw");
  return m;
}

}  // namespace

SmtpReceiver::SmtpReceiver() {
  const char* dir = std::getenv("QUARN_TEST_SMTP_DIR");
  // An empty variable counts as unset; the folder fixed at build time is used then.
  if (!dir || !*dir) dir = QUARN_TEST_SMTP_STATE;
  auto info = json::parse(read_file(std::string(dir) + "/info.json"));
  if (!info) throw std::runtime_error("the smtp fixture is not running (no info.json)");
  const json::Value& v = *info;
  starttls_port = static_cast<uint16_t>(v.find("starttlsPort")->as_unsigned());
  tls_port = static_cast<uint16_t>(v.find("tlsPort")->as_unsigned());
  plain_port = static_cast<uint16_t>(v.find("plainPort")->as_unsigned());
  username = text(v, "username");
  password = text(v, "password");
  ca_file = text(v, "caFile");
  mailbox_ = text(v, "mailbox");
}

auth::SmtpConfig SmtpReceiver::starttls_settings(std::string from) const {
  return {.host = "localhost",
          .port = starttls_port,
          .username = username,
          .password = password,
          .from = std::move(from),
          .starttls = true};
}

auth::SmtpConfig SmtpReceiver::tls_settings(std::string from) const {
  // No user name or password is set here, unlike for the STARTTLS listener.
  return {.host = "localhost", .port = tls_port, .from = std::move(from), .starttls = false};
}

mail::TransportOptions SmtpReceiver::trusted() const { return {.ca_file = ca_file}; }

std::vector<ReceivedMail> SmtpReceiver::mails_to(std::string_view recipient) const {
  std::vector<ReceivedMail> out;
  const std::string all = read_file(mailbox_);
  std::size_t start = 0;
  // Only whole lines: the receiver may be writing the last one.
  for (std::size_t end = all.find('\n'); end != std::string::npos;
       start = end + 1, end = all.find('\n', start)) {
    // For "{a}\n{b}\n{c" this parses characters 0 to 2, then 4 to 6; the search from 8 finds no
    // line end, so "{c" waits for a later call.
    auto v = json::parse(std::string_view(all).substr(start, end - start));
    if (!v) continue;
    ReceivedMail m = mail_of(*v);
    for (const std::string& r : m.rcpt_tos) {
      if (r == recipient) {
        // The move also empties the recipient list being looped over, so the loop must end here.
        // It also means a mail naming the recipient twice is given once.
        out.push_back(std::move(m));
        break;
      }
    }
  }
  return out;
}

std::vector<ReceivedMail> SmtpReceiver::wait_for(std::string_view recipient, std::size_t count,
                                                 std::chrono::seconds limit) const {
  std::vector<ReceivedMail> got;
  // The result of the last query stays in `got`, so after a time-out the caller may get fewer than
  // `count` mails and has to check the size.
  eventually([&] { return (got = mails_to(recipient)).size() >= count; }, limit,
             std::chrono::milliseconds(25));
  return got;
}

// All tests read one mailbox; the random part keeps mails of other tests and earlier runs out of a
// search by recipient.
std::string unique_address(std::string_view tag) {
  return std::string(tag) + "-" + random_hex(6) + "@example.test";
}

}  // namespace quarn::test
