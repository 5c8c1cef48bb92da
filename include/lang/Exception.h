#pragma once

#include <exception>
#include <string>

#include "lang/Format.h"

namespace lang {

// Root of the framework's exceptions. Creating one from a message renders it and
// writes one log record (priority 4, tag "Throwable") before it is thrown.
class Throwable : public std::exception {
 public:
  Throwable() = default;
  explicit Throwable(Format const& message);
  Throwable(Throwable const&) = default;
  ~Throwable() override;

  Format const& getMessage() const { return m_message; }
  char const* what() const noexcept override { return m_text.c_str(); }
  void showExceptionDialog() {}

 private:
  Format m_message;
  std::string m_text;
};

class Exception : public Throwable {
 public:
  explicit Exception(Format const& message) : Throwable(message) {}
  Exception(Exception const&) = default;
  ~Exception() override;

 protected:
  Exception() = default;
};

class FormatException : public Exception {
 public:
  explicit FormatException(Format const& message) : Exception(message) {}
  ~FormatException() override;
};

class ThreadInterruptedException : public Exception {
 public:
  ThreadInterruptedException() = default;
  explicit ThreadInterruptedException(Format const& message) : Exception(message) {}
  ~ThreadInterruptedException() override;
};

}  // namespace lang
