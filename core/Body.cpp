/*
 * Pairs each kind of request body with the header lines that describe it; a wrapping body starts
 * from the headers of its inner one.
 */
#include "vnt/Body.h"

namespace vnt {

Body::~Body() = default;

FormDataBody::~FormDataBody() = default;

std::set<std::string> FormDataBody::getHeaders() const {
  return {"Content-type: application/x-www-form-urlencoded"};
}

std::string FormDataBody::getBody() const { return m_form.to_url_encoded_string(); }

ProtoBufBody::~ProtoBufBody() = default;

std::set<std::string> ProtoBufBody::getHeaders() const { return {"Content-Type: application/protobuf"}; }

std::string ProtoBufBody::getBody() const { return m_bytes; }

PlainBody::~PlainBody() = default;

std::set<std::string> PlainBody::getHeaders() const { return {"Content-type: text/plain"}; }

std::string PlainBody::getBody() const { return m_text; }

CompressGzip::~CompressGzip() = default;

std::set<std::string> CompressGzip::getHeaders() const {
  std::set<std::string> lines = m_inner.getHeaders();
  // The set compares whole lines, so an identical line is stored once, while another value for the
  // same header name would stand beside it.
  lines.insert("Content-Encoding: gzip");
  return lines;
}

std::string CompressGzip::getBody() const { return m_inner.getBody(); }

}  // namespace vnt
