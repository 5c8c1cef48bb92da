// DATA frames per second on loopback through the test relay's echo, with a window
// of frames in flight: vnt::flow::NetClient (send thread, receive thread, frame
// builder and reassembler) against a plain blocking-socket client on one thread
// that frames and parses by hand. Both talk to the same relay, each on its own
// connection and flow, so the relay echoes every frame to its sender.
//
// Each iteration runs one batch of each kind (the order flipping every
// iteration); the summary compares the medians of their rates. A second row sends
// one frame at a time (a window of 1): the round trip of a single frame.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "flow/FlowControlMessage.pb.h"
#include "flow/Framing.h"
#include "flow/NetClient.h"
#include "support/TestRelay.h"
#include "vnt/Application.h"

namespace {

using testsupport::TestRelay;

int const kBatch = 20000;  // frames echoed per batch
int const kWindow = 32;    // frames in flight
int const kRoundTrips = 2000;  // frames echoed per batch of the one-frame row

std::string handshakeFrame(std::string const& sessionId) {
  com::velko::qv::flowrouter::message::control::HandshakeRequestMessage handshake;
  handshake.set_sessionid(sessionId);
  return TestRelay::frame(TestRelay::HANDSHAKE, handshake.SerializeAsString());
}

// ---- the plain client: blocking socket, framing by hand
class RawClient {
 public:
  RawClient(unsigned short port, std::string const& sessionId) {
    // Default socket options, like the SDK's client.
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    writeAll(handshakeFrame(sessionId));
    // The handshake's RESPONSE and the JOIN notification.
    int controls = 0;
    while (m_ok && controls < 2) controls += readFrames(nullptr);
  }
  ~RawClient() { ::close(m_fd); }

  // `batch` frames echoed with at most `window` in flight.
  bool echo(std::string const& payload, int window, int batch) {
    std::string const frame = TestRelay::frame(TestRelay::DATA, payload);
    int sent = 0, received = 0;
    for (; sent < window; ++sent) writeAll(frame);
    while (m_ok && received < batch) {
      int data = 0;
      readFrames(&data);
      received += data;
      for (int i = 0; i < data && sent < batch; ++i, ++sent) writeAll(frame);
    }
    return m_ok;
  }

 private:
  void writeAll(std::string const& bytes) {
    size_t done = 0;
    while (m_ok && done < bytes.size()) {
      ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) m_ok = false;
      else done += static_cast<size_t>(n);
    }
  }
  // Reads once and cuts out the complete frames: the count of non-DATA frames,
  // DATA ones added to `data`.
  int readFrames(int* data) {
    char chunk[16384];
    ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      m_ok = false;
      return 0;
    }
    m_buffer.append(chunk, static_cast<size_t>(n));
    int controls = 0;
    size_t at = 0;
    while (m_buffer.size() - at >= 8) {
      unsigned char const* h = reinterpret_cast<unsigned char const*>(m_buffer.data() + at);
      size_t const length = (size_t(h[4]) << 24) | (size_t(h[5]) << 16) | (size_t(h[6]) << 8) | size_t(h[7]);
      if (m_buffer.size() - at < 8 + length) break;
      if (h[1] == TestRelay::DATA && data) ++*data;
      else ++controls;
      at += 8 + length;
    }
    m_buffer.erase(0, at);
    return controls;
  }

  int m_fd;
  bool m_ok;
  std::string m_buffer;
};

// ---- the SDK's client
class VntClient {
 public:
  VntClient(unsigned short port, std::string const& sessionId) {
    auto const onData = [this](std::vector<unsigned char> const& chunk) {
      m_client.releaseReceived(chunk.size());
      m_reassembler.feed(chunk.data(), chunk.size(),
                         [this](vnt::flow::PayloadHeader const& header, std::vector<unsigned char>&) {
                           std::lock_guard<std::mutex> lock(m_mutex);
                           if (header.messageType != TestRelay::DATA) {
                             ++m_controls;
                             m_changed.notify_all();
                             return;
                           }
                           if (m_sent < m_target) {
                             ++m_sent;
                             m_client.send(m_frame);
                           }
                           // Only the batch's end wakes the waiting thread.
                           if (++m_received == m_target) m_changed.notify_all();
                         });
    };
    m_ok = m_client.connect("127.0.0.1", port, 5000, vnt::flow::NetClient::StateListener(), onData).result == 1;
    std::string const handshake = handshakeFrame(sessionId);
    m_client.send(std::vector<unsigned char>(handshake.begin(), handshake.end()));
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ok = m_ok && m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_controls >= 2; });
  }

  // The receive thread uses the members below: it ends first.
  ~VntClient() { m_client.disconnect(); }

  // `batch` frames echoed with at most `window` in flight.
  bool echo(std::string const& payload, int window, int batch) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_frame = vnt::flow::buildFrame(TestRelay::DATA, reinterpret_cast<unsigned char const*>(payload.data()),
                                    payload.size());
    m_received = 0;
    m_target = batch;
    for (m_sent = 0; m_sent < window; ++m_sent) m_client.send(m_frame);
    return m_ok && m_changed.wait_for(lock, std::chrono::seconds(60), [this, batch] { return m_received >= batch; });
  }

 private:
  vnt::flow::NetClient m_client;
  vnt::flow::FrameReassembler m_reassembler;  // receive thread only
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<unsigned char> m_frame;  // guarded by m_mutex
  int m_sent = 0, m_received = 0, m_target = 0, m_controls = 0;  // guarded by m_mutex
  bool m_ok;
};

// Frames/s per window and payload size.
std::map<std::pair<int, int>, std::vector<double>> s_vnt, s_raw;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ratePerSecond(std::chrono::steady_clock::time_point start, int batch) {
  return batch / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Args: payload size, window.
void echoPairs(benchmark::State& state) {
  int const size = static_cast<int>(state.range(0));
  int const window = static_cast<int>(state.range(1));
  int const batch = window == 1 ? kRoundTrips : kBatch;
  std::pair<int, int> const key(window, size);
  TestRelay relay;
  relay.setRecording(false);
  std::string const flow = "bench-" + std::to_string(size) + "-" + std::to_string(window);
  relay.registerSession(flow + "-raw", flow + "-raw", 0);
  relay.registerSession(flow + "-vnt", flow + "-vnt", 0);
  RawClient raw(relay.port(), flow + "-raw");
  VntClient sdk(relay.port(), flow + "-vnt");
  std::string const payload(static_cast<size_t>(size), 'd');
  bool vntFirst = true;
  for (auto _ : state) {
    bool ok = true;
    for (int turn = 0; turn < 2; ++turn) {
      auto const start = std::chrono::steady_clock::now();
      if ((turn == 0) == vntFirst) {
        ok = sdk.echo(payload, window, batch) && ok;
        s_vnt[key].push_back(ratePerSecond(start, batch));
      } else {
        ok = raw.echo(payload, window, batch) && ok;
        s_raw[key].push_back(ratePerSecond(start, batch));
      }
    }
    vntFirst = !vntFirst;
    if (!ok) state.SkipWithError("echo failed");
  }
  state.counters["vnt_frames_per_s"] = median(s_vnt[key]);
  state.counters["raw_frames_per_s"] = median(s_raw[key]);
  state.counters["ratio"] = median(s_vnt[key]) / median(s_raw[key]);
  // The relay's disconnect requests are handled on this (host) thread.
  vnt::Application::update();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("flow/DATA_echo_pair_vnt_and_raw", echoPairs)
      ->Args({64, kWindow})
      ->Args({1024, kWindow})
      ->UseRealTime()
      ->MinTime(3.0);
  benchmark::RegisterBenchmark("flow/DATA_round_trip_pair_vnt_and_raw", echoPairs)
      ->Args({64, 1})
      ->UseRealTime()
      ->MinTime(3.0);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nDATA frames per second through the relay echo, median of batches:\n");
  for (auto const& entry : s_vnt) {
    int const window = entry.first.first, size = entry.first.second;
    double const vnt = median(entry.second), raw = median(s_raw[entry.first]);
    if (window == 1) {
      std::printf("  %5d B, one frame at a time: NetClient %6.1f us   raw socket %6.1f us per round trip   "
                  "time ratio %.2fx\n",
                  size, 1e6 / vnt, 1e6 / raw, raw / vnt);
    } else {
      std::printf("  %5d B, window %d: NetClient %10.0f   raw socket %10.0f   rate ratio %.3fx   goal: at least 0.8x\n",
                  size, window, vnt, raw, vnt / raw);
    }
  }
  return 0;
}
