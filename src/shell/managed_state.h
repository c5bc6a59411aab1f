#pragma once
// Values the program hands to the shell before the application is built, one per type, read by
// commands through the application handle. Written only before build, read-only afterwards, so
// readers on any thread need no lock.
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace quarn::shell {

class ManagedState {
 public:
  // Replaces a value of the same type.
  void put(std::type_index type, std::shared_ptr<const void> value) {
    values_[type] = std::move(value);
  }
  template <class T>
  void put(T value) {
    put(typeid(T), std::make_shared<const T>(std::move(value)));
  }

  // nullptr when no value of that type was registered.
  template <class T>
  const T* get() const {
    auto it = values_.find(typeid(T));
    return it == values_.end() ? nullptr : static_cast<const T*>(it->second.get());
  }

 private:
  std::map<std::type_index, std::shared_ptr<const void>> values_;
};

}  // namespace quarn::shell
