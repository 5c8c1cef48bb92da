#pragma once

#include <stdexcept>
#include <string>

namespace vnt {

// An SDK failure: a message and a status, the HTTP status of a failed exchange or
// -1 where none applies (transport failures, parse failures, misuse).
class Exception : public std::runtime_error {
 public:
  explicit Exception(std::string const& message) : std::runtime_error(message), m_status(-1) {}
  Exception(std::string const& message, int status) : std::runtime_error(message), m_status(status) {}
  ~Exception() override;

  int getStatus() const { return m_status; }

 private:
  int m_status;
};

// A login is already running. Defined for callers; the library throws none.
class LoginInProgressException : public Exception {
 public:
  explicit LoginInProgressException(std::string const& message) : Exception(message) {}
  ~LoginInProgressException() override;
};

// The account holds no usable refresh token: an explicit login is needed.
class VelkoLoginRequiredException : public Exception {
 public:
  explicit VelkoLoginRequiredException(std::string const& message) : Exception(message) {}
  ~VelkoLoginRequiredException() override;
};

}  // namespace vnt
