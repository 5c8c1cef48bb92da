#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vnt/Message.h"

namespace vnt {

class Identity;

// The signed-in player's inbox (the "messaging" service's actor "u" without id),
// kept in memory: a full synchronisation in two phases (the unread messages,
// then the ones before them), then synchronisations of the unread ones only,
// optionally every 60 seconds of update time. Nothing is kept on disk.
//
// Threads: the host's thread only. The network work runs on the worker of the
// mailbox's own vnt::Messaging; its results and the polling timer come back
// inside vnt::Application::update. The destructor never waits: it drops every
// result still on its way and the pending timer tick; sends and erases already
// made still reach the service, unheard. The game may destroy the mailbox, or
// replace a callback, inside any of its callbacks.
//
// Accounts: the list belongs to the account it was fetched for. The first sync,
// erase or fetch result after another account signed in drops it (a synced list
// becomes STATE_IDLE) and the next sync is a full one; results for the former
// account add nothing. Sends and erases called under the former account, and an
// erase of a message of its list, fail with ERROR_OTHER rather than go out under
// the new account's token.
class Mailbox {
 public:
  enum StateType : int { STATE_IDLE = 0, STATE_SYNCING = 1, STATE_SYNCED = 2 };
  // The first four messaging error codes; a missing reply is ERROR_OTHER.
  enum ErrorCode : int { ERROR_RESET_CONTENT = 0, ERROR_INVALID_REQUEST = 1, ERROR_FORBIDDEN = 2, ERROR_OTHER = 3 };

  // Throws the messaging service's vnt::Exception for a null identity.
  explicit Mailbox(Identity* identity);
  ~Mailbox();
  Mailbox(Mailbox const&) = delete;
  Mailbox& operator=(Mailbox const&) = delete;

  StateType getState() const;
  // Called with each real change of state, once.
  void setStateChangedCallback(std::function<void(StateType)> const& callback);
  // Called with each batch of new (unread) messages, once.
  void setMessagesReceivedCallback(std::function<void(std::vector<Message> const&)> const& callback);

  // Sends a plain-text message to the inbox of `recipientId` ("" is the player's
  // own). Throws vnt::Exception "Message::Message: Invalid 'content' argument."
  // for an empty content, sending nothing. The sent message is not stored.
  void send(std::string const& recipientId, std::string const& content, std::function<void()> const& onSuccess,
            std::function<void(ErrorCode)> const& onError);
  std::vector<Message> const& getMessages() const;
  // Deletes a message of the inbox on the server, then the last stored copy. An
  // empty id calls onError(ERROR_INVALID_REQUEST) before returning.
  void erase(std::string const& messageId, std::function<void()> const& onSuccess,
             std::function<void(ErrorCode)> const& onError);

  // Starts a synchronisation unless one runs. A failed fetch shows only as
  // STATE_IDLE; the next sync resumes at the phase that failed.
  void sync();
  // Syncs now and every 60 seconds after each tick's end; idempotent.
  void startMonitoring();
  void stopMonitoring();

  class Impl;

 private:
  Impl* m_impl;
};

}  // namespace vnt
