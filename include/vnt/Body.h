#pragma once

// SDK-internal: games do not include this header.

#include <set>
#include <string>

#include "vnt/FormData.h"

namespace util {
class JSON;
}

namespace vnt {

// A request body: the header lines it needs and its bytes. Bodies are consumed
// when added to a vnt::Request, so a body that refers to the caller's data only
// has to outlive that `<<`.
class Body {
 public:
  Body() = default;
  virtual ~Body();
  virtual std::set<std::string> getHeaders() const = 0;
  virtual std::string getBody() const = 0;
};

// A JSON value in compact text, "Content-type: application/json".
class JsonBody : public Body {
 public:
  explicit JsonBody(util::JSON const& value);
  JsonBody(JsonBody const& other);
  JsonBody& operator=(JsonBody const&) = delete;
  ~JsonBody() override;
  std::set<std::string> getHeaders() const override;
  std::string getBody() const override;

 private:
  util::JSON* m_value;  // owned copy; util::JSON stays out of this header
};

// Form fields, "Content-type: application/x-www-form-urlencoded".
class FormDataBody : public Body {
 public:
  explicit FormDataBody(FormData const& form) : m_form(form) {}
  ~FormDataBody() override;
  std::set<std::string> getHeaders() const override;
  std::string getBody() const override;

 private:
  FormData m_form;
};

// Encoded protobuf bytes, "Content-Type: application/protobuf".
class ProtoBufBody : public Body {
 public:
  explicit ProtoBufBody(std::string const& bytes) : m_bytes(bytes) {}
  ~ProtoBufBody() override;
  std::set<std::string> getHeaders() const override;
  std::string getBody() const override;

 private:
  std::string m_bytes;
};

// Text, "Content-type: text/plain". Refers to the caller's string.
class PlainBody : public Body {
 public:
  explicit PlainBody(std::string const& text) : m_text(text) {}
  ~PlainBody() override;
  std::set<std::string> getHeaders() const override;
  std::string getBody() const override;

 private:
  std::string const& m_text;
};

// Marks an inner body whose bytes are already gzip-compressed: adds
// "Content-Encoding: gzip" and compresses nothing. Refers to the inner body.
class CompressGzip : public Body {
 public:
  explicit CompressGzip(Body const& inner) : m_inner(inner) {}
  ~CompressGzip() override;
  std::set<std::string> getHeaders() const override;
  std::string getBody() const override;

 private:
  Body const& m_inner;
};

// Signs an inner body: every getHeaders adds a fresh "X-Request-Id", the time in
// seconds as "X-Request-Timestamp" and "X-Request-Hash", the SHA-1 of
// id & timestamp & the shared signing secret (a build setting). Refers to the
// inner body.
class SecureBody : public Body {
 public:
  explicit SecureBody(Body const& inner) : m_inner(inner) {}
  ~SecureBody() override;
  std::set<std::string> getHeaders() const override;
  std::string getBody() const override;

 private:
  Body const& m_inner;
};

}  // namespace vnt
