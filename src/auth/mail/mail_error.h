#pragma once
// The failure of one mail: the address could not be used, or the mail did not go out.
#include <string>

namespace quarn::mail {

struct MailError {
  enum class Kind {
    InvalidAddress,  // the sender or recipient is not one mailbox; nothing was connected
    SendFailed,      // anything between here and the mail server, with the client's own text
  };
  Kind kind = Kind::SendFailed;
  std::string text;

  static MailError invalid_address(std::string t) { return {Kind::InvalidAddress, std::move(t)}; }
  static MailError send_failed(std::string t) { return {Kind::SendFailed, std::move(t)}; }

  // "invalid address: {}" or "could not send: {}".
  std::string display() const;
};

}  // namespace quarn::mail
