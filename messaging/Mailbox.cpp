#include "vnt/Mailbox.h"

#include <memory>

#include "messaging/MailboxStorage.h"
#include "vnt/Identity.h"
#include "vnt/Messaging.h"
#include "vnt/Timer.h"
#include "vnt/UserProfile.h"

namespace vnt {

namespace {

char const* const SERVICE_NAME = "messaging";
char const* const INBOX_TYPE = "u";
char const* const UNREAD = "unread";
int const POLL_SECONDS = 60;

Mailbox::ErrorCode clientErrorToMailboxError(int code) {
  switch (code) {
    case Messaging::ERROR_RESET_CONTENT:
      return Mailbox::ERROR_RESET_CONTENT;
    case Messaging::ERROR_INVALID_REQUEST:
      return Mailbox::ERROR_INVALID_REQUEST;
    case Messaging::ERROR_FORBIDDEN:
      return Mailbox::ERROR_FORBIDDEN;
    case Messaging::ERROR_OTHER:
    case Messaging::ERROR_NETWORK:
      return Mailbox::ERROR_OTHER;
    default:
      return Mailbox::ERROR_RESET_CONTENT;
  }
}

}  // namespace

void MailboxStorage::append(std::vector<Message> const& messages) {
  m_messages.insert(m_messages.end(), messages.begin(), messages.end());
}

void MailboxStorage::prepend(std::vector<Message> const& messages) {
  m_messages.insert(m_messages.begin(), messages.begin(), messages.end());
}

void MailboxStorage::erase(std::string const& id) {
  for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it) {
    if (it->getId() != id) continue;
    m_messages.erase(std::next(it).base());
    return;
  }
}

// Everything on the host's thread: the messaging results and the timer run there.
class Mailbox::Impl {
 public:
  explicit Impl(Identity* identity)
      : m_inbox(INBOX_TYPE, std::string()), m_identity(identity), m_messaging(new Messaging(identity, SERVICE_NAME)) {
    m_account = signedIn();
    m_timer.setHandler([this]() { onTick(); });
  }

  // The messaging client goes first: its results die before the state they use.
  ~Impl() { m_messaging.reset(); }

  // The game's callbacks may destroy the mailbox or replace themselves: each runs
  // as a copy, and these return false when the mailbox is gone afterwards.
  bool changeState(StateType state) {
    if (state == m_state) return true;
    m_state = state;
    std::function<void(StateType)> const callback = m_onStateChanged;
    if (!callback) return true;
    std::weak_ptr<Impl> const alive = m_alive;
    callback(state);
    return !alive.expired();
  }

  // The account the game sees: the messaging client binds each call to it too.
  std::string signedIn() const { return m_identity->getUserProfile().getAccountId(); }

  // The list and the synchronisation belong to one account: when another is
  // signed in they are dropped, the results still on their way for the former
  // one are ignored, and a synced list becomes STATE_IDLE. False when the game
  // destroyed the mailbox in that state callback.
  bool followAccount() {
    std::string account = signedIn();
    if (account == m_account) return true;
    m_account.swap(account);
    ++m_generation;
    m_storage = MailboxStorage();
    m_sync = SyncState();
    return changeState(STATE_IDLE);
  }

  // A fetch result of `generation` may be used: it is the current account's.
  bool isCurrent(unsigned generation) {
    return generation == m_generation && followAccount() && generation == m_generation;
  }

  bool sync() {
    if (!followAccount()) return false;
    if (m_state == STATE_SYNCING) return true;
    if (!changeState(STATE_SYNCING)) return false;
    if (m_sync.phase == 0) {
      firstPhase();
    } else if (m_sync.phase == 1) {
      secondPhase();
    } else {
      unreadSync();
    }
    return true;
  }

  void firstPhase() {
    unsigned const generation = m_generation;
    m_messaging->fetch(
        m_inbox, UNREAD, Messaging::FORWARD, 0,
        [this, generation](std::vector<Message> const& batch) {
          if (!isCurrent(generation)) return;
          m_sync.phase = 1;
          m_sync.cursor = batch.empty() ? std::string() : batch.front().getCursor();
          if (!batch.empty() && !received(batch)) return;
          secondPhase();
        },
        [this, generation](Messaging::ErrorCode) { failed(generation); });
  }

  void secondPhase() {
    unsigned const generation = m_generation;
    m_messaging->fetch(
        m_inbox, m_sync.cursor, Messaging::BACKWARD, 0,
        [this, generation](std::vector<Message> const& batch) {
          if (!isCurrent(generation)) return;
          m_sync.phase = 2;
          m_storage.prepend(batch);
          changeState(STATE_SYNCED);
        },
        [this, generation](Messaging::ErrorCode) { failed(generation); });
  }

  void unreadSync() {
    unsigned const generation = m_generation;
    m_messaging->fetch(
        m_inbox, UNREAD, Messaging::FORWARD, 0,
        [this, generation](std::vector<Message> const& batch) {
          if (!isCurrent(generation)) return;
          if (!batch.empty() && !received(batch)) return;
          changeState(STATE_SYNCED);
        },
        [this, generation](Messaging::ErrorCode) { failed(generation); });
  }

  void failed(unsigned generation) {
    if (isCurrent(generation)) changeState(STATE_IDLE);
  }

  bool received(std::vector<Message> const& batch) {
    m_storage.append(batch);
    std::function<void(std::vector<Message> const&)> const callback = m_onMessages;
    if (!callback) return true;
    std::weak_ptr<Impl> const alive = m_alive;
    callback(batch);
    return !alive.expired();
  }

  // The state callback that sync() calls may stop monitoring: the timer is
  // armed only while monitoring is still on.
  void startMonitoring() {
    if (m_monitoring) return;
    m_monitoring = true;
    if (!sync()) return;
    if (m_monitoring) m_timer.start(POLL_SECONDS);
  }

  void stopMonitoring() {
    if (!m_monitoring) return;
    m_monitoring = false;
    m_timer.cancel();
  }

  void onTick() {
    if (!sync()) return;
    if (m_monitoring) m_timer.start(POLL_SECONDS);
  }

  void send(std::string const& recipientId, std::string const& content, std::function<void()> const& onSuccess,
            std::function<void(ErrorCode)> const& onError) {
    // Owned by the callbacks: freed with them, whether they run or are dropped.
    std::shared_ptr<Message> const message = std::make_shared<Message>(content);
    m_messaging->tell(
        Messaging::ActorHandle(INBOX_TYPE, recipientId), message.get(),
        [message, onSuccess](Message&) {
          if (onSuccess) onSuccess();
        },
        [message, onError](Messaging::ErrorCode code) {
          if (onError) onError(clientErrorToMailboxError(code));
        });
  }

  void erase(std::string const& messageId, std::function<void()> const& onSuccess,
             std::function<void(ErrorCode)> const& onError) {
    if (messageId.empty()) {
      if (onError) onError(ERROR_INVALID_REQUEST);
      return;
    }
    // A message of the former account's list is not deleted under another's
    // token. The call answers even when the game let the mailbox go in the state
    // callback of the switch.
    bool const ofFormerAccount = signedIn() != m_account && isStored(messageId);
    if (!followAccount() || ofFormerAccount) {
      if (onError) onError(ERROR_OTHER);
      return;
    }
    unsigned const generation = m_generation;
    m_messaging->deleteMessage(
        m_inbox, messageId,
        [this, generation, messageId, onSuccess]() {
          if (generation == m_generation) m_storage.erase(messageId);
          if (onSuccess) onSuccess();
        },
        [onError](Messaging::ErrorCode code) {
          if (onError) onError(clientErrorToMailboxError(code));
        });
  }

  bool isStored(std::string const& messageId) const {
    for (Message const& message : m_storage.getMessages()) {
      if (message.getId() == messageId) return true;
    }
    return false;
  }

  Messaging::ActorHandle const m_inbox;
  Identity* const m_identity;
  std::string m_account;     // whose the list and the synchronisation are
  unsigned m_generation = 0;  // counts the account changes
  StateType m_state = STATE_IDLE;
  bool m_monitoring = false;
  SyncState m_sync;
  std::function<void(StateType)> m_onStateChanged;
  std::function<void(std::vector<Message> const&)> m_onMessages;
  Timer m_timer;
  MailboxStorage m_storage;
  std::unique_ptr<Messaging> m_messaging;
  // Expires when the mailbox is destroyed; owns nothing.
  std::shared_ptr<Impl> const m_alive{this, [](Impl*) {}};
};

Mailbox::Mailbox(Identity* identity) : m_impl(new Impl(identity)) {}

Mailbox::~Mailbox() { delete m_impl; }

Mailbox::StateType Mailbox::getState() const { return m_impl->m_state; }

void Mailbox::setStateChangedCallback(std::function<void(StateType)> const& callback) {
  m_impl->m_onStateChanged = callback;
}

void Mailbox::setMessagesReceivedCallback(std::function<void(std::vector<Message> const&)> const& callback) {
  m_impl->m_onMessages = callback;
}

void Mailbox::send(std::string const& recipientId, std::string const& content, std::function<void()> const& onSuccess,
                   std::function<void(ErrorCode)> const& onError) {
  m_impl->send(recipientId, content, onSuccess, onError);
}

std::vector<Message> const& Mailbox::getMessages() const { return m_impl->m_storage.getMessages(); }

void Mailbox::erase(std::string const& messageId, std::function<void()> const& onSuccess,
                    std::function<void(ErrorCode)> const& onError) {
  m_impl->erase(messageId, onSuccess, onError);
}

void Mailbox::sync() { m_impl->sync(); }

void Mailbox::startMonitoring() { m_impl->startMonitoring(); }

void Mailbox::stopMonitoring() { m_impl->stopMonitoring(); }

}  // namespace vnt
