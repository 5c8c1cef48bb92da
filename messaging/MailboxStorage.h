#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <vector>

#include "vnt/Message.h"

namespace vnt {

// Where the mailbox's full synchronisation stands.
struct SyncState {
  // 0: the first phase (unread messages) is due; 1: the second (the messages
  // before `cursor`); 2: done, only unread synchronisations follow.
  int phase = 0;
  std::string cursor;
};

// The mailbox's messages, in memory.
class MailboxStorage {
 public:
  std::vector<Message> const& getMessages() const { return m_messages; }
  void append(std::vector<Message> const& messages);
  void prepend(std::vector<Message> const& messages);
  // Removes the last stored message with that id, if any.
  void erase(std::string const& id);

 private:
  std::vector<Message> m_messages;
};

}  // namespace vnt
