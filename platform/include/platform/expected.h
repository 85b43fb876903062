// What a function that can fail returns: its value, or the Error that kept it from one.
// (C++23's std::expected, reduced to what the platform boundary needs.)
//
//   Expected<PipeConnection> pipe = PipeConnection::Connect(name, wait);
//   if (!pipe) return Say(pipe.error().what);
//   pipe->WriteFrame(body);
//
// A function returns a T or an Error and both convert; Expected<void> is success by default
// (return {};). Reading the value of a failure, or the error of a success, ends the program:
// it is a fault of the caller, and no exception may cross this boundary.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/error.h"

namespace lattix::platform {

template <typename T>
class Expected;

namespace expected_detail {

[[noreturn]] inline void Misused(const char *what) {
  std::fprintf(stderr, "platform::Expected: %s\n", what);
  std::abort();
}

template <typename U>
inline constexpr bool kIsExpected = false;
template <typename T>
inline constexpr bool kIsExpected<Expected<T>> = true;

// Neither an Expected nor an Error: a value, or what makes one.
template <typename U>
concept NotExpectedOrError =
    !std::is_same_v<std::remove_cvref_t<U>, Error> && !kIsExpected<std::remove_cvref_t<U>>;

// What a T is made from, other than a T itself (a string literal for a std::string, say).
template <typename U, typename T>
concept MakesValue = NotExpectedOrError<U> && std::is_constructible_v<T, U &&> &&
    !std::is_same_v<std::remove_cvref_t<U>, T>;

}  // namespace expected_detail

template <typename T>
class Expected {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "an Error is no value");
  static_assert(!std::is_reference_v<T>, "Expected holds values");

 public:
  Expected(const T &value) : state_(std::in_place_index<0>, value) {}
  Expected(T &&value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <expected_detail::MakesValue<T> U>
  Expected(U &&value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  // Not for an Expected<bool>: `if (exists)` would read as the answer, not as the success.
  explicit operator bool() const requires(!std::is_same_v<T, bool>) { return has_value(); }

  T &value() & {
    if (!has_value()) expected_detail::Misused("value() of a failure");
    return *std::get_if<0>(&state_);
  }
  const T &value() const & {
    if (!has_value()) expected_detail::Misused("value() of a failure");
    return *std::get_if<0>(&state_);
  }
  T &&value() && { return std::move(value()); }

  T &operator*() & { return value(); }
  const T &operator*() const & { return value(); }
  T &&operator*() && { return std::move(value()); }
  T *operator->() { return &value(); }
  const T *operator->() const { return &value(); }

  // The value, or fallback for a failure of any kind.
  template <typename U>
  T value_or(U &&fallback) const & {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }
  template <typename U>
  T value_or(U &&fallback) && {
    return has_value() ? std::move(value()) : static_cast<T>(std::forward<U>(fallback));
  }

  const Error &error() const {
    if (has_value()) expected_detail::Misused("error() of a success");
    return *std::get_if<1>(&state_);
  }

  // Equal to a value when it holds one equal to it; a failure equals no value (as std::expected).
  template <expected_detail::NotExpectedOrError U>
  friend bool operator==(const Expected &expected, const U &value) {
    return expected.has_value() && expected.value() == value;
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class Expected<void> {
 public:
  Expected() = default;
  Expected(Error error) : error_(std::move(error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  const Error &error() const {
    if (has_value()) expected_detail::Misused("error() of a success");
    return *error_;
  }

 private:
  std::optional<Error> error_;
};

}  // namespace lattix::platform
