#include "flow/NetClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "lang/Atomic.h"
#include "lang/Event.h"
#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "lang/ScopeExit.h"
#include "lang/WorkerThreads.h"
#include "net/InetSocket.h"

namespace vnt {
namespace flow {

namespace {

char const* const TAG = "NetClient";
int const RECEIVE_BUFFER = 1024;
int const RECEIVE_ROUND_MILLIS = 100;
// After a send time-out: the peer reads slowly, so the block is tried again later.
auto const SEND_RETRY_PAUSE = std::chrono::milliseconds(100);
// Queued blocks are written together up to this many bytes.
size_t const GATHER_LIMIT = 64 * 1024;

char const hex[] = "0123456789ABCDEF";

}  // namespace

std::string byte_2_str(unsigned char const* bytes, int count) {
  std::string text;
  if (count <= 0) return text;
  text.reserve(static_cast<size_t>(count) * 3);
  for (int i = 0; i < count; ++i) {
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0x0F];
    text += ' ';
  }
  return text;
}

class NetClient::Impl {
 public:
  explicit Impl(size_t receiveLimit);
  ~Impl();

  ConnectionResponse connect(std::string const& host, uint16_t port, int64_t timeoutMillis,
                             StateListener const& onState, DataListener const& onData);
  void send(std::vector<unsigned char> const& block);
  void teardown(bool report);
  void stopListening() { m_link = nullptr; }
  ConnectionState state() const { return static_cast<ConnectionState>(m_state.load()); }
  void releaseReceived(size_t bytes);
  size_t heldReceived() const;

 private:
  void receiveLoop(uint64_t connection);
  void sendLoop(uint64_t connection);
  // A socket thread found the connection ended (by the peer or the network):
  // the first one to say so asks the host's thread for the teardown.
  void endFromSocketThread(uint64_t connection);
  // One write from the outbox (several small blocks at once); the bytes taken.
  size_t writeSome();
  // Drops what a write took from the front of the outbox.
  void consume(size_t sent);
  void wakeSender();
  // Both socket threads, after m_stop was raised.
  void wakeThreads();
  // Counts a chunk as held, hands it on, then waits while the limit is held.
  void deliver(unsigned char const* bytes, int size);
  void report(ConnectionState state);
  // Claims the client for a connect's start or a teardown; waits for one under way.
  void beginLifecycleStep();
  void endLifecycleStep();

  // Constant after construction.
  lang::event::Event<void(uint64_t)> m_disconnectRequest;
  size_t const m_receiveLimit;

  // Raised to stop both socket threads; read by the socket's receive loop.
  lang::atomic<bool> m_stop;
  std::atomic<int> m_state;
  // Raised by whoever ends the current connection first (teardown or a socket thread).
  std::atomic<bool> m_ended;
  // Number of the current connection; a disconnect request names the one it is about.
  std::atomic<uint64_t> m_connection;

  // Set by connect while no socket thread runs; read by the threads.
  DataListener m_dataListener;
  StateListener m_stateListener;
  lang::Ptr<net::InetSocket> m_socket;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::vector<unsigned char>> m_pending;  // guarded by m_mutex
  bool m_woken;                                      // guarded by m_mutex
  bool m_senderWaiting;                              // guarded by m_mutex

  mutable std::mutex m_receiveMutex;
  std::condition_variable m_receiveOpen;
  size_t m_held;  // guarded by m_receiveMutex; received and not yet released

  // The send thread's, and between connections the teardown's.
  std::deque<std::vector<unsigned char>> m_outbox;
  size_t m_written;  // bytes of m_outbox.front() already sent
  std::vector<unsigned char> m_gather;

  std::mutex m_lifecycleMutex;
  std::condition_variable m_lifecycleIdle;
  bool m_lifecycleBusy;  // guarded by m_lifecycleMutex

  lang::Ptr<lang::event::Link> m_link;  // host's thread
};

NetClient::Impl::Impl(size_t receiveLimit)
    : m_receiveLimit(receiveLimit > 0 ? receiveLimit : 1),
      m_stop(false),
      m_state(NOT_CONNECTED),
      m_ended(false),
      m_connection(0),
      m_woken(false),
      m_senderWaiting(false),
      m_held(0),
      m_written(0),
      m_lifecycleBusy(false) {
  m_link = lang::event::listen(m_disconnectRequest, [this](uint64_t connection) {
    // A request about an earlier connection (torn down meanwhile) is stale.
    if (connection == m_connection.load()) teardown(true);
  });
}

NetClient::Impl::~Impl() {
  m_link = nullptr;
  teardown(false);
  // Threads of a connect whose start failed were joined there; nothing is left.
  lang::workers::joinGroup(this);
}

void NetClient::Impl::beginLifecycleStep() {
  std::unique_lock<std::mutex> lock(m_lifecycleMutex);
  m_lifecycleIdle.wait(lock, [this] { return !m_lifecycleBusy; });
  m_lifecycleBusy = true;
}

void NetClient::Impl::endLifecycleStep() {
  std::lock_guard<std::mutex> lock(m_lifecycleMutex);
  m_lifecycleBusy = false;
  m_lifecycleIdle.notify_all();
}

void NetClient::Impl::report(ConnectionState state) {
  if (m_stateListener) m_stateListener(state);
}

NetClient::ConnectionResponse NetClient::Impl::connect(std::string const& host, uint16_t port,
                                                       int64_t timeoutMillis, StateListener const& onState,
                                                       DataListener const& onData) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] connect", static_cast<void*>(this));
  ConnectionResponse response;
  int const current = m_state.load();
  if (current == CONNECTED || current == DISCONNECTING || !onData) {
    response.result = 2;
    return response;
  }
  m_stateListener = onState;
  m_dataListener = onData;
  m_stop.store(false);
  m_ended.store(false);
  {
    std::lock_guard<std::mutex> lock(m_receiveMutex);
    m_held = 0;
  }
  uint64_t const connection = m_connection.fetch_add(1) + 1;
  int const timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(timeoutMillis, INT_MAX)));

  try {
    lang::Ptr<net::InetSocket> socket(new net::InetSocket());
    socket->setTimeout(timeout);
    socket->connect(host, port);
    m_socket = socket;
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] Connection failed: %s", static_cast<void*>(this), e.what());
    m_socket = nullptr;
    return response;
  }

  // From the first thread's start to the CONNECTED report, a teardown for a
  // connection the server ended at once waits: it must find both threads started.
  beginLifecycleStep();
  auto const stepEnd = lang::ScopeHelper() += [this] { endLifecycleStep(); };
  try {
    lang::workers::start(this, TAG, [this, connection](std::function<void()> const&) { receiveLoop(connection); });
    try {
      lang::workers::start(this, TAG, [this, connection](std::function<void()> const&) { sendLoop(connection); });
    } catch (...) {
      // The receive thread runs on the socket: it ends before the socket goes.
      m_ended.store(true);
      m_stop.store(true);
      wakeThreads();
      lang::workers::joinGroup(this);
      throw;
    }
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] Connection failed: %s", static_cast<void*>(this), e.what());
    m_socket = nullptr;
    return response;
  }
  response.result = 1;
  m_state.store(CONNECTED);
  report(CONNECTED);
  return response;
}

void NetClient::Impl::send(std::vector<unsigned char> const& block) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending.push_back(block);
  m_woken = true;
  // A busy send thread takes the block on its next pass without a wake-up.
  if (m_senderWaiting) m_wake.notify_one();
}

void NetClient::Impl::wakeSender() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_wake.notify_all();
}

void NetClient::Impl::wakeThreads() {
  wakeSender();
  std::lock_guard<std::mutex> lock(m_receiveMutex);
  m_receiveOpen.notify_all();
}

void NetClient::Impl::releaseReceived(size_t bytes) {
  std::lock_guard<std::mutex> lock(m_receiveMutex);
  m_held -= std::min(bytes, m_held);
  if (m_held < m_receiveLimit) m_receiveOpen.notify_all();
}

size_t NetClient::Impl::heldReceived() const {
  std::lock_guard<std::mutex> lock(m_receiveMutex);
  return m_held;
}

void NetClient::Impl::deliver(unsigned char const* bytes, int size) {
  {
    // Counted before the listener runs: it may release the chunk at once.
    std::lock_guard<std::mutex> lock(m_receiveMutex);
    m_held += static_cast<size_t>(size);
  }
  m_dataListener(std::vector<unsigned char>(bytes, bytes + size));
  // Past the limit nothing more is read: the socket's buffers fill and TCP holds
  // the peer back. A teardown raises m_stop and wakes this wait.
  std::unique_lock<std::mutex> lock(m_receiveMutex);
  m_receiveOpen.wait(lock, [this] { return m_held < m_receiveLimit || m_stop.load(); });
}

void NetClient::Impl::endFromSocketThread(uint64_t connection) {
  if (m_ended.exchange(true)) return;
  m_stop.store(true);
  wakeThreads();
  lang::event::post(m_disconnectRequest, connection);
}

void NetClient::Impl::receiveLoop(uint64_t connection) {
  try {
    m_socket->recv(RECEIVE_BUFFER, RECEIVE_ROUND_MILLIS, m_stop, [this](char const* data, int size) {
      deliver(reinterpret_cast<unsigned char const*>(data), size);
    });
  } catch (std::exception const& e) {
    // A failed wait or a throwing data listener ends the connection like a close.
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] receive failed: %s", static_cast<void*>(this), e.what());
  } catch (...) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] receive failed", static_cast<void*>(this));
  }
  if (!m_stop.load()) endFromSocketThread(connection);
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] receiveLoop exiting", static_cast<void*>(this));
}

void NetClient::Impl::sendLoop(uint64_t connection) {
  while (!m_stop.load()) {
    if (m_outbox.empty()) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_senderWaiting = true;
      m_wake.wait(lock, [this] { return m_woken || m_stop.load(); });
      m_senderWaiting = false;
      if (m_stop.load()) break;
      m_outbox.swap(m_pending);
      m_woken = false;
    }
    while (!m_stop.load() && !m_outbox.empty()) {
      try {
        consume(writeSome());
      } catch (net::SocketTimeoutException const&) {
        // The peer is slow, not gone: the blocks go on after a pause.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_for(lock, SEND_RETRY_PAUSE, [this] { return m_stop.load(); });
      } catch (std::exception const& e) {
        LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] send failed: %s", static_cast<void*>(this), e.what());
        endFromSocketThread(connection);
        break;
      }
    }
  }
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] sendLoop exiting", static_cast<void*>(this));
}

size_t NetClient::Impl::writeSome() {
  std::vector<unsigned char> const& first = m_outbox.front();
  if (m_written > 0 || m_outbox.size() == 1 || first.size() >= GATHER_LIMIT) {
    size_t const left = std::min<size_t>(first.size() - m_written, INT_MAX);
    if (left == 0) return 0;
    return static_cast<size_t>(
        m_socket->send(reinterpret_cast<char const*>(first.data() + m_written), static_cast<int>(left)));
  }
  // Small blocks queued together go out in one write.
  m_gather.clear();
  for (std::vector<unsigned char> const& block : m_outbox) {
    if (!m_gather.empty() && m_gather.size() + block.size() > GATHER_LIMIT) break;
    m_gather.insert(m_gather.end(), block.begin(), block.end());
  }
  if (m_gather.empty()) return 0;
  return static_cast<size_t>(
      m_socket->send(reinterpret_cast<char const*>(m_gather.data()), static_cast<int>(m_gather.size())));
}

void NetClient::Impl::consume(size_t sent) {
  while (!m_outbox.empty()) {
    size_t const left = m_outbox.front().size() - m_written;
    if (sent < left) {
      m_written += sent;
      return;
    }
    sent -= left;
    m_outbox.pop_front();
    m_written = 0;
  }
}

void NetClient::Impl::teardown(bool report) {
  beginLifecycleStep();
  auto const stepEnd = lang::ScopeHelper() += [this] { endLifecycleStep(); };
  int expected = CONNECTED;
  if (!m_state.compare_exchange_strong(expected, DISCONNECTING)) return;
  if (report) this->report(DISCONNECTING);

  m_ended.store(true);
  m_stop.store(true);
  wakeThreads();
  // A send blocked on a peer that reads nothing returns at once.
  m_socket->shutdown();
  lang::workers::joinGroup(this);
  // A block cut short belonged to the old stream; its rest would corrupt the next.
  if (m_written > 0) {
    m_outbox.pop_front();
    m_written = 0;
  }
  m_socket = nullptr;
  m_state.store(DISCONNECTED);
  if (report) this->report(DISCONNECTED);
}

NetClient::NetClient(size_t receiveLimit) : m_impl(new Impl(receiveLimit)) {}

NetClient::~NetClient() { delete m_impl; }

NetClient::ConnectionResponse NetClient::connect(std::string const& host, uint16_t port, int64_t timeoutMillis,
                                                 StateListener const& onState, DataListener const& onData) {
  return m_impl->connect(host, port, timeoutMillis, onState, onData);
}

void NetClient::send(std::vector<unsigned char> const& block) { m_impl->send(block); }

NetClient::ConnectionState NetClient::getConnectionState() const { return m_impl->state(); }

void NetClient::disconnect() { m_impl->teardown(false); }

void NetClient::stopListening() { m_impl->stopListening(); }

void NetClient::releaseReceived(size_t bytes) { m_impl->releaseReceived(bytes); }

size_t NetClient::heldReceived() const { return m_impl->heldReceived(); }

}  // namespace flow
}  // namespace vnt
