// Expected failures travel as values: a Status (success, or an Error with its
// text) and a Result<T> (a value, or an Error). Both answer ok() for success;
// neither converts to bool, so a test or a condition always says which it means.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace base {

struct Error {
  std::string text;
  // True when the text has already been shown to the user (for example a
  // file-system error that the stream printed when it happened).
  bool reported = false;
};

class [[nodiscard]] Status {
 public:
  Status() = default;                               // success
  Status(std::nullopt_t) {}                         // NOLINT: success, as `return std::nullopt`
  Status(Error error) : error_(std::move(error)) {} // NOLINT: a failure is its error
  static Status Ok() { return {}; }

  bool ok() const { return !error_.has_value(); }
  // The failure; only valid when !ok().
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }
  const Error* operator->() const { return &*error_; }
  const Error& operator*() const { return *error_; }

 private:
  std::optional<Error> error_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}            // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}        // NOLINT
  bool ok() const { return v_.index() == 0; }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& value() const& { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace base
