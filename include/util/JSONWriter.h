#pragma once

#include <deque>
#include <stack>
#include <string>

#include "util/JSON.h"

namespace util {

// Turns a JSON walk into text: compact (one line, no spaces) or readable (a line
// per element or member, TAB indentation, one space after a colon). The text is
// pure ASCII: everything outside 0x20..0x7E is written as a \u escape of its
// UTF-16 units. One writer serves one document.
class JSONWriter : public JSON::Visitor {
 public:
  class Entry {
   public:
    explicit Entry(JSON::Type type) : m_type(type), m_first(true) {}
    bool isObject() const { return m_type == JSON::Object; }
    bool isArray() const { return m_type == JSON::Array; }
    bool isFirst() const { return m_first; }
    void consumeFirst() { m_first = false; }

   private:
    JSON::Type m_type;
    bool m_first;
  };

  explicit JSONWriter(bool readable);
  virtual ~JSONWriter();

  void visit(std::string const& key) override;
  void visit(std::string const& key, bool value) override;
  // Writes the double with "%.16g" in the C locale; the integer part plays no
  // part. NaN and infinities, which JSON cannot hold, are written as null.
  void visit(std::string const& key, double value, long long integer) override;
  void visit(std::string const& key, std::string const& value) override;
  void startObject(std::string const& key) override;
  void endObject() override;
  void startArray(std::string const& key) override;
  void endArray() override;

  std::string getText() const { return m_text.substr(0, m_length); }
  bool isReadable() const { return m_readable; }

  // The comma and key (for object members) that precede every value.
  void appendKey(std::string const& key);
  // A line feed and one TAB per open container.
  void appendIndentation();
  void appendEscapedString(std::string const& text);

 private:
  // Room for `size` more bytes at the end of the text.
  char* room(size_t size) {
    if (m_text.size() - m_length < size) grow(size);
    return &m_text[m_length];
  }
  void grow(size_t size);
  // Inline so that the short constant pieces (brackets, quotes, literals) become
  // plain stores.
  void append(char const* data, size_t size) {
    char* out = room(size);
    for (size_t i = 0; i < size; ++i) out[i] = data[i];
    m_length += size;
  }

  std::stack<Entry, std::deque<Entry>> m_nesting;
  // Written bytes are the first m_length; the rest is room to grow into, so that
  // small appends cost no call into the string.
  std::string m_text;
  size_t m_length;
  bool m_readable;
};

}  // namespace util
