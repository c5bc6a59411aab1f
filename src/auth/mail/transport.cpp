/*
 * Delivers a finished message over SMTP with libcurl. mail_transport builds the server URL and
 * sets what holds for the connection (TLS, time limits, login); send then adds the envelope and
 * the upload, and runs the transfer on the calling thread. While it runs, libcurl calls back into
 * read_upload for the next bytes and into check_stop to learn whether to give up. Failures come
 * back as SendFailed with libcurl's text.
 */
#include "auth/mail/transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace quarn::mail {
namespace {

// Global set-up must happen once and before any handle exists; call_once makes mail threads that
// start together wait for it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Upload {
  std::string_view rest;
};

// Hands over the next piece and shortens the view. With room for 16384 bytes, a message of 20000
// goes as 16384, then 3616, then 0, which tells libcurl that the upload is complete.
size_t read_upload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  size_t n = std::min(size * count, upload->rest.size());
  std::memcpy(buffer, upload->rest.data(), n);
  upload->rest.remove_prefix(n);
  return n;
}

// A non-zero return makes libcurl abort the transfer, so a stop request surfaces as an ordinary
// send failure.
int check_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

// "smtp://host:port" or "smtps://host:port", built part by part so that the host cannot carry
// a path, credentials or another port.
Result<std::string, std::string> smtp_url(const auth::SmtpConfig& s) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return err(std::string("out of memory"));
  std::string host = s.host;
  // An IPv6 address needs brackets in a URL, or its colons would read as a port separator: "::1"
  // becomes "[::1]".
  if (host.find(':') != std::string::npos && !host.starts_with('[')) host = "[" + host + "]";
  const std::string port = std::to_string(s.port);
  // Without STARTTLS the scheme is smtps, which speaks TLS from the first byte.
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_SCHEME, s.starttls ? "smtp" : "smtps",
                              CURLU_NON_SUPPORT_SCHEME);
  if (!rc) rc = curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0);
  if (!rc) rc = curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0);
  char* text = nullptr;
  if (!rc) rc = curl_url_get(url.get(), CURLUPART_URL, &text, 0);
  if (rc) return err(std::string(curl_url_strerror(rc)));
  std::string out = text;
  // The text belongs to the caller and must go back through curl_free, once it has been copied.
  curl_free(text);
  return out;
}

}  // namespace

// Lives on the heap because libcurl keeps the address of the error buffer: moving a Transport
// moves only the pointer, and the buffer stays where it is.
struct Transport::Handle {
  CURL* curl = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
  // The client's own text for a failure: its detailed message when it gave one.
  std::string failure_text(CURLcode code) const {
    return error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
  }
};

Transport::Transport(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Defined here, where Handle is complete, as the unique_ptr needs for deleting it.
Transport::Transport(Transport&&) noexcept = default;
Transport& Transport::operator=(Transport&&) noexcept = default;
Transport::~Transport() = default;

Result<Transport, MailError> mail_transport(const auth::SmtpConfig& settings,
                                            const TransportOptions& options) {
  init_curl_once();
  auto url = smtp_url(settings);
  if (!url) return err(MailError::send_failed(std::move(url).error()));
  auto handle = std::make_unique<Transport::Handle>();
  handle->curl = curl_easy_init();
  if (!handle->curl) return err(MailError::send_failed("could not start the mail client"));
  CURL* c = handle->curl;
  // Whole seconds, rounded up and at least 1, since 0 would switch the low-speed check off: 1500
  // ms gives 2, 200 ms gives 1.
  const long seconds = std::max<long>(1, static_cast<long>((options.timeout.count() + 999) / 1000));
  CURLcode rc = CURLE_OK;
  // The first failing option sticks in rc and the later ones are skipped, so the single check at
  // the end reports the first failure.
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(c, option, value);
  };
  set(CURLOPT_ERRORBUFFER, handle->error);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_URL, url->c_str());
  set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // With smtp:// this insists on STARTTLS and refuses to go on in the clear.
  set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Without a file of its own the transport relies on libcurl's default certificate authorities.
  if (options.ca_file) set(CURLOPT_CAINFO, options.ca_file->c_str());
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count()));
  set(CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
  // A server that stops moving (also during a TLS upgrade) counts as timed out.
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, seconds);
  if (!settings.username.empty()) {
    set(CURLOPT_USERNAME, settings.username.c_str());
    set(CURLOPT_PASSWORD, settings.password.c_str());
  }
  if (rc != CURLE_OK) return err(MailError::send_failed(handle->failure_text(rc)));
  return Transport(std::move(handle));
}

Result<void, MailError> Transport::send(const Mailbox& from, const Mailbox& to,
                                        std::string_view message, std::stop_token stop) {
  CURL* c = handle_->curl;
  const std::string sender = "<" + from.address + ">";
  const std::string recipient = "<" + to.address + ">";
  // libcurl does not copy this list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(
      curl_slist_append(nullptr, recipient.c_str()), curl_slist_free_all);
  Upload upload{message};
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, sender.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  // Progress reports are off by default, and check_stop would then never be called.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, check_stop);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);
  // Cleared first, so that a failure without a detailed message cannot show the text of an earlier
  // one.
  handle_->error[0] = '\0';
  CURLcode rc = curl_easy_perform(c);
  // Nothing set above may outlive this call.
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);
  if (rc != CURLE_OK) return err(MailError::send_failed(handle_->failure_text(rc)));
  return {};
}

}  // namespace quarn::mail
