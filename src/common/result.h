/*
 * Holds either a value or an error, which the caller tells apart with ok() before reading one of
 * them. A function returns a plain value for success and err(...) for failure; the Err wrapper
 * selects the error side, so the two stay distinct even when T and E are the same type, as in
 * Result<std::string>. The void form keeps an error and a flag instead of a variant.
 */
#pragma once
// Errors as values: an operation that can fail for the user returns Result<T, E>.
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quarn {

template <class E>
struct Err {
  E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}
// Chosen for string literals, so that the error owns its text; the template above would store a
// bare pointer.
inline Err<std::string> err(const char* e) { return Err<std::string>{std::string(e)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  // Lets a return statement give anything T can be built from. Result and T themselves are
  // excluded, so copies, moves and the two constructors above keep those cases.
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class U>
  Result(Err<U> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & {
    assert(!ok());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : T(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  // A default-made Status is a success, so `return {};` reports that nothing failed.
  Result() = default;
  template <class U>
  Result(Err<U> e) : error_(std::move(e.error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  E& error() & {
    assert(failed_);
    return error_;
  }
  const E& error() const& {
    assert(failed_);
    return error_;
  }
  E&& error() && {
    assert(failed_);
    return std::move(error_);
  }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void, std::string>;

}  // namespace quarn
