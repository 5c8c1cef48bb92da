/*
 * Holds the text and metadata of one message behind a pointer that each Message allocates and
 * deletes itself. Copying and assigning duplicate the whole Impl, so a copy stays unchanged when
 * setId() is later called on the original. The getters that return references point into that Impl
 * and are valid only while the Message lives.
 */
#include "vnt/Message.h"

#include "vnt/Exception.h"

namespace vnt {

class Message::Impl {
 public:
  std::string m_messageType;
  std::string m_id;
  std::string m_cursor;
  std::string m_creatorId;
  std::string m_senderId;
  std::string m_content;
  int64_t m_timestamp = 0;
  std::map<std::string, std::string> m_custom;
};

Message::Message() : m_impl(new Impl) {}

Message::Message(std::string const& content) : m_impl(nullptr) {
  // Checked before the allocation: a constructor that throws gets no destructor call, so an Impl
  // made earlier would leak.
  if (content.empty()) throw Exception("Message::Message: Invalid 'content' argument.", -1);
  m_impl = new Impl;
  m_impl->m_content = content;
}

// The braces fill Impl by position, so this list has to follow the order in which Impl declares
// its fields.
Message::Message(std::string const& messageType, std::string const& id, std::string const& cursor,
                 std::string const& creatorId, std::string const& senderId, std::string const& content,
                 int64_t timestamp, std::map<std::string, std::string> const& custom)
    : m_impl(new Impl{messageType, id, cursor, creatorId, senderId, content, timestamp, custom}) {}

Message::Message(Message const& other) : m_impl(new Impl(*other.m_impl)) {}

Message& Message::operator=(Message const& other) {
  *m_impl = *other.m_impl;
  return *this;
}

Message::~Message() { delete m_impl; }

std::string const& Message::getMessageType() const { return m_impl->m_messageType; }
std::string const& Message::getId() const { return m_impl->m_id; }
void Message::setId(std::string const& id) { m_impl->m_id = id; }
std::string const& Message::getCursor() const { return m_impl->m_cursor; }
std::string const& Message::getCreatorId() const { return m_impl->m_creatorId; }
std::string const& Message::getSenderId() const { return m_impl->m_senderId; }
std::string const& Message::getContent() const { return m_impl->m_content; }
int64_t Message::getTimestamp() const { return m_impl->m_timestamp; }
std::map<std::string, std::string> const& Message::getCustom() const { return m_impl->m_custom; }

// A missing key and a key stored with an empty value both give an empty string; find() keeps the
// lookup from adding an entry.
std::string Message::getCustom(std::string const& key) const {
  auto const found = m_impl->m_custom.find(key);
  return found == m_impl->m_custom.end() ? std::string() : found->second;
}

}  // namespace vnt
