#pragma once
// The shell's handle to the running program. Commands receive a shared copy; every operation may
// be called from any thread, also after the event loop has ended.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/app_context.h"
#include "shell/managed_state.h"

namespace quarn::shell {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The per-user data folder named by the context's identifier; it is not created here. The
  // error text says why no folder could be determined.
  virtual Result<std::filesystem::path> app_data_dir() const = 0;

  // Pushes an event with a JSON payload to the page.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // Opens an http or https address in the system browser; any other address is refused with
  // the text of `check_openable_url`.
  virtual Status open_url(std::string_view url) = 0;

  // Ends the event loop and starts the program anew. false, and nothing happens, where this
  // shell does not start the program anew (the command mode answers a given list of commands).
  virtual bool request_restart() = 0;

  virtual const AppContext& context() const = 0;
  virtual const ManagedState& managed_state() const = 0;

  // The managed value of type T; nullptr when none was registered.
  template <class T>
  const T* managed() const {
    return managed_state().template get<T>();
  }
};

// Only http and https addresses may reach the system's default handler; anything else (a local
// file, a program name, another scheme) is refused with a text naming the address.
Status check_openable_url(std::string_view url);

}  // namespace quarn::shell
