#include "util/JSONWriter.h"

#include <charconv>
#include <cmath>

#include "lang/Assert.h"
#include "lang/Log.h"
#include "lang/String.h"

namespace util {

namespace {

char const HEX_DIGITS[] = "0123456789ABCDEF";

// True for the bytes written as they are: printable ASCII but the quote, the
// backslash and the slash.
inline bool isPlain(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\' && c != '/'; }

void appendUnit(std::string& out, unsigned int unit) {
  switch (unit) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '/': out += "\\/"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  if (unit < 0x20 || unit >= 0x7F) {
    char escape[6] = {'\\', 'u', HEX_DIGITS[(unit >> 12) & 0xF], HEX_DIGITS[(unit >> 8) & 0xF],
                      HEX_DIGITS[(unit >> 4) & 0xF], HEX_DIGITS[unit & 0xF]};
    out.append(escape, sizeof escape);
  } else {
    out += static_cast<char>(unit);
  }
}

}  // namespace

JSONWriter::JSONWriter(bool readable) : m_readable(readable) { m_nesting.push(Entry(JSON::Null)); }

JSONWriter::~JSONWriter() = default;

void JSONWriter::appendIndentation() {
  m_text += '\n';
  m_text.append(m_nesting.size() - 1, '\t');
}

void JSONWriter::appendKey(std::string const& key) {
  Entry& top = m_nesting.top();
  if (!top.isFirst()) {
    m_text += ',';
    if (m_readable) appendIndentation();
  }
  top.consumeFirst();
  if (!top.isObject() && key.empty()) return;
  m_text += '"';
  appendEscapedString(key);
  m_text += "\":";
  if (m_readable) m_text += ' ';
}

void JSONWriter::appendEscapedString(std::string const& text) {
  size_t plain = 0;
  while (plain < text.size() && isPlain(static_cast<unsigned char>(text[plain]))) ++plain;
  m_text.append(text, 0, plain);
  if (plain == text.size()) return;

  bool ascii = true;
  for (size_t i = plain; i < text.size() && ascii; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
  if (ascii) {
    // ASCII bytes are their own UTF-16 units.
    for (size_t i = plain; i < text.size(); ++i) appendUnit(m_text, static_cast<unsigned char>(text[i]));
    return;
  }
  // Undecodable bytes are dropped by the conversion.
  lang::string::UTF16String const units = lang::string::toUTF16string(text.substr(plain));
  for (unsigned short unit : units) appendUnit(m_text, unit);
}

void JSONWriter::visit(std::string const& key) {
  appendKey(key);
  m_text += "null";
}

void JSONWriter::visit(std::string const& key, bool value) {
  appendKey(key);
  m_text += value ? "true" : "false";
}

void JSONWriter::visit(std::string const& key, double value, long long /*integer*/) {
  appendKey(key);
  // A NaN or an infinity would make text that no JSON reader, ours included,
  // takes back.
  if (!std::isfinite(value)) {
    m_text += "null";
    return;
  }
  // Same text as printf "%.16g" in the C locale, without going through the locale.
  char buffer[64];
  std::to_chars_result const result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 16);
  LANG_ASSERT_TEXT(result.ec == std::errc(), "size < 64");
  size_t const size = static_cast<size_t>(result.ptr - buffer);
  if (size == 0) {
    lang::log::log("", __FILE__, "visit", __LINE__, 1,
                   "JSONWriter::visit(string,double,int64_t) - Printing a value didn't result in output.\n");
    return;
  }
  m_text.append(buffer, size);
}

void JSONWriter::visit(std::string const& key, std::string const& value) {
  appendKey(key);
  m_text += '"';
  appendEscapedString(value);
  m_text += '"';
}

void JSONWriter::startObject(std::string const& key) {
  appendKey(key);
  m_nesting.push(Entry(JSON::Object));
  m_text += '{';
  if (m_readable) appendIndentation();
}

void JSONWriter::endObject() {
  LANG_ASSERT_TEXT(m_nesting.top().isObject(),
                   "JSONWriter::endObject() - Error: Current scope is not of type JSON::Object");
  m_nesting.pop();
  if (m_readable) appendIndentation();
  m_text += '}';
}

void JSONWriter::startArray(std::string const& key) {
  appendKey(key);
  m_nesting.push(Entry(JSON::Array));
  m_text += '[';
  if (m_readable) appendIndentation();
}

void JSONWriter::endArray() {
  LANG_ASSERT_TEXT(m_nesting.top().isArray(),
                   "JSONWriter::endArray() - Error: Current scope is not of type JSON::Array.");
  m_nesting.pop();
  if (m_readable) appendIndentation();
  m_text += ']';
}

std::string JSON::toString(bool readable) const {
  JSONWriter writer(readable);
  visit(writer);
  return std::move(writer.m_text);
}

}  // namespace util
