#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace vnt {

// One message of an actor's stream: built by the game for sending (only the
// content travels), or read from a reply with the fields the server gave it.
// A plain value; copies are deep.
class Message {
 public:
  Message();
  // Throws vnt::Exception "Message::Message: Invalid 'content' argument." for an
  // empty content.
  explicit Message(std::string const& content);
  // Every field as given; `timestamp` in whole seconds.
  Message(std::string const& messageType, std::string const& id, std::string const& cursor,
          std::string const& creatorId, std::string const& senderId, std::string const& content, int64_t timestamp,
          std::map<std::string, std::string> const& custom);
  Message(Message const& other);
  Message& operator=(Message const& other);
  ~Message();

  // The wire form's "class".
  std::string const& getMessageType() const;
  // Empty until the server acknowledged the message.
  std::string const& getId() const;
  void setId(std::string const& id);
  // The position in the actor's stream; a fetch can start from it.
  std::string const& getCursor() const;
  // The wire form's "sender".
  std::string const& getCreatorId() const;
  // The wire form's "from".
  std::string const& getSenderId() const;
  std::string const& getContent() const;
  int64_t getTimestamp() const;
  // Every further member of the wire form: strings as they are, other values as
  // compact JSON text.
  std::map<std::string, std::string> const& getCustom() const;
  // "" when absent.
  std::string getCustom(std::string const& key) const;

  class Impl;

 private:
  Impl* m_impl;
};

}  // namespace vnt
