#pragma once
// The one error type of the account operations.
#include <string>

#include "auth/db/error.h"

namespace quarn::auth {

struct AuthError {
  enum class Kind {
    Validation,          // the user's input or link is not acceptable; message is for the user
    Conflict,            // the request clashes with stored data; message is for the user
    InvalidCredentials,  // sign-in failed without saying why; no message
    Internal,            // storage, hashing or consistency failure; never shown on a page
  };
  Kind kind = Kind::Internal;
  std::string message;

  static AuthError validation(std::string m) { return {Kind::Validation, std::move(m)}; }
  static AuthError conflict(std::string m) { return {Kind::Conflict, std::move(m)}; }
  static AuthError invalid_credentials() { return {Kind::InvalidCredentials, {}}; }
  static AuthError internal(std::string m) { return {Kind::Internal, std::move(m)}; }

  bool operator==(const AuthError&) const = default;
};

// Folds any client failure into Internal with the client's own text.
AuthError storage_error(db::Error e);

// The sentence a page shows (always English).
std::string user_message(const AuthError& e);

// The form the console driver prints when a step it needs fails, e.g. `InvalidCredentials` or
// `Internal("created user not found")`.
std::string debug_string(const AuthError& e);

}  // namespace quarn::auth
