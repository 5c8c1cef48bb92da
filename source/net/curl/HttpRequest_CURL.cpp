#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "lang/ScopeExit.h"
#include "lang/StopToken.h"
#include "lang/System.h"
#include "net/HttpRequest.h"
#include "source/net/SocketActivity.h"
#include "vnt/BuildSettings.h"

namespace net {

namespace {

// Lower-cased names of the headers that carry credentials: they go only to the
// origin the exchange started with, never to a redirect target elsewhere.
char const* const CREDENTIAL_HEADERS[] = {"x-access-token", "authorization", "proxy-authorization"};
long const MAX_REDIRECTS = 10;
// Longest wait for socket activity between two looks at the bounds and the stop
// request: how late a stop is noticed at worst.
int const POLL_SLICE_MS = 25;

// libcurl's global set-up is not safe to run concurrently; a function-local static
// runs it once, before the first handle, whichever worker gets there first.
bool initializeCurl() {
  static CURLcode const s_result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return s_result == CURLE_OK;
}

std::mutex& caFileMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

// Never destroyed: a released service's worker may still start an exchange while
// the process exits.
std::string& caFile() {
  static std::string* const s_path = new std::string;
  return *s_path;
}

std::mutex& limitsMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

// The time limit of a TimeLimitScope on this thread (0: none), negated when the
// scope waits for a held reply. One int: the thread's storage keeps its layout.
thread_local int t_scopeTimeLimit = 0;

HttpRequest::Limits& defaultLimits() {
  static HttpRequest::Limits s_limits = {VNT_HTTP_STALL_LIMIT_MS, VNT_HTTP_TIME_LIMIT_MS, VNT_HTTP_BODY_LIMIT_BYTES};
  return s_limits;
}

// ASCII only, independent of the host's locale.
std::string toLower(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

// Scheme, host and port of a URL, lower-cased, with the scheme's default port
// filled in; empty when the URL does not parse.
std::string originOf(char const* url) {
  std::string origin;
  CURLU* parsed = curl_url();
  if (!parsed) return origin;
  if (url && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK) {
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
      char* text = nullptr;
      if (curl_url_get(parsed, part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin += toLower(text);
        curl_free(text);
      }
      origin += '\n';
    }
  }
  curl_url_cleanup(parsed);
  return origin;
}

bool isCredentialHeader(std::string const& lowerName) {
  for (char const* name : CREDENTIAL_HEADERS) {
    if (lowerName == name) return true;
  }
  return false;
}

// A header's name as the map keys it: without surrounding blanks, lower-cased.
std::string headerKey(std::string const& name) {
  size_t const first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  size_t const last = name.find_last_not_of(" \t");
  return toLower(name.substr(first, last - first + 1));
}

curl_slist* append(curl_slist* list, std::string const& line) {
  // On failure the list stays as it was, and its owner frees it.
  curl_slist* grown = curl_slist_append(list, line.c_str());
  if (!grown) throw HttpRequestException(lang::Format(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
  return grown;
}

}  // namespace

class HttpRequest::Impl : public lang::Object {
 public:
  Impl();
  ~Impl() override;

  HttpResponse perform(std::string const& url);
  // Runs the transfer on the object's multi handle, looking at the bounds and the
  // stop request between waits; libcurl's result.
  CURLcode transfer();
  // Why the exchange must end now ("" while it may go on).
  std::string boundReached();
  // Runs a delegate's call; false when it threw. The exception is kept, to be
  // thrown again once libcurl has returned: it must never unwind through
  // libcurl's own frames, which would leave the handles mid-call and unusable.
  template <class F>
  bool runDelegate(F const& call) {
    try {
      call();
      return true;
    } catch (...) {
      m_delegateFailure = std::current_exception();
      return false;
    }
  }

  static size_t defaultReceiveFunction(char* data, size_t size, size_t count, void* impl);
  static size_t customReceiveFunction(char* data, size_t size, size_t count, void* impl);
  static size_t defaultWriteHeaderFunction(char* data, size_t size, size_t count, void* impl);
  static size_t customWriteHeaderFunction(char* data, size_t size, size_t count, void* impl);
  static size_t customSendFunction(char* buffer, size_t size, size_t count, void* impl);
  static int progressFunction(void* impl, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                              curl_off_t ulnow);
  static int beforeEachRequest(void* impl, char* remoteIp, char* localIp, int remotePort, int localPort);
  static int socketOpened(void* impl, curl_socket_t socket, curlsocktype purpose);
  static int closeSocket(void* impl, curl_socket_t socket);

  CURL* m_handle;
  CURLM* m_multi;
  std::map<std::string, std::string> m_headers;
  ProgressFunction m_progress;
  bool m_progressOn = false;
  ReceiveFunction m_receive;
  WriteHeaderFunction m_writeHeader;
  SendFunction m_send;

  // State of the exchange in progress, read by beforeEachRequest for each hop.
  curl_slist* m_allHeaders = nullptr;
  curl_slist* m_headersWithoutToken = nullptr;
  bool m_carriesToken = false;
  int m_hops = 0;
  std::string m_firstOrigin;
  bool m_secure = false;
  bool m_refusedDowngrade = false;

  // Bounds, and their state during an exchange.
  int m_stallLimit;
  int m_timeLimit;
  int m_activeTimeLimit = 0;   // of the exchange under way
  int m_activeStallLimit = 0;  // of the exchange under way
  unsigned long m_bodyLimit;
  lang::StopToken m_stop;
  // Microseconds of the monotonic clock: whole milliseconds at both ends would let
  // a limit fire up to a millisecond early.
  int64_t m_started = 0;
  int64_t m_lastActivity = 0;
  curl_off_t m_moved = -1;
  std::vector<curl_socket_t> m_sockets;  // open for this handle, for their received bytes
  std::string m_abortReason;
  std::exception_ptr m_delegateFailure;
  HttpResponse* m_response = nullptr;
};

HttpRequest::Impl::Impl() : m_handle(nullptr), m_multi(nullptr) {
  if (initializeCurl()) m_handle = curl_easy_init();
  if (m_handle) m_multi = curl_multi_init();
  if (!m_multi) {
    curl_easy_cleanup(m_handle);
    throw HttpRequestException(lang::Format("Creating HttpRequest failed"));
  }
  Limits const limits = getDefaultLimits();
  m_stallLimit = limits.stallMilliseconds;
  m_timeLimit = limits.totalMilliseconds;
  m_bodyLimit = limits.bodyBytes;
  curl_easy_setopt(m_handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(m_handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  // Web addresses only, first and after a redirect: a URL from a reply must never
  // read a local file or speak another protocol.
  curl_easy_setopt(m_handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(m_handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // An empty file name switches the cookie engine on without reading or writing
  // any file: cookies live in memory for the handle's life.
  curl_easy_setopt(m_handle, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(m_handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1));
  // Requests run on worker threads: no signals for timeouts.
  curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m_handle, CURLOPT_PREREQFUNCTION, &Impl::beforeEachRequest);
  curl_easy_setopt(m_handle, CURLOPT_PREREQDATA, this);
  // Always on: it watches the bounds and the stop request while data moves, and
  // hands the figures to a progress delegate when one is set.
  curl_easy_setopt(m_handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(m_handle, CURLOPT_XFERINFOFUNCTION, &Impl::progressFunction);
  curl_easy_setopt(m_handle, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(m_handle, CURLOPT_SOCKOPTFUNCTION, &Impl::socketOpened);
  curl_easy_setopt(m_handle, CURLOPT_SOCKOPTDATA, this);
  curl_easy_setopt(m_handle, CURLOPT_CLOSESOCKETFUNCTION, &Impl::closeSocket);
  curl_easy_setopt(m_handle, CURLOPT_CLOSESOCKETDATA, this);
  std::string ca = getCertificateAuthorityFile();
  if (!ca.empty()) {
    curl_easy_setopt(m_handle, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(m_handle, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
}

HttpRequest::Impl::~Impl() {
  curl_multi_cleanup(m_multi);
  curl_easy_cleanup(m_handle);
}

HttpResponse HttpRequest::Impl::perform(std::string const& url) {
  // libcurl reads the URL up to its first NUL: the rest would be dropped unseen.
  if (url.find('\0') != std::string::npos) throw HttpRequestException(lang::Format("Refused URL with a NUL byte"));
  curl_easy_setopt(m_handle, CURLOPT_URL, url.c_str());

  m_allHeaders = nullptr;
  m_headersWithoutToken = nullptr;
  auto freeLists = lang::ScopeHelper() += [this] {
    curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_slist_free_all(m_allHeaders);
    curl_slist_free_all(m_headersWithoutToken);
    m_allHeaders = nullptr;
    m_headersWithoutToken = nullptr;
  };
  m_carriesToken = false;
  for (auto const& header : m_headers) {
    m_allHeaders = append(m_allHeaders, header.second);
    if (isCredentialHeader(header.first))
      m_carriesToken = true;
    else
      m_headersWithoutToken = append(m_headersWithoutToken, header.second);
  }
  curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, m_allHeaders);

  HttpResponse response;
  m_response = &response;
  auto forgetResponse = lang::ScopeHelper() += [this] { m_response = nullptr; };
  if (m_receive.empty()) {
    curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &Impl::defaultReceiveFunction);
    curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, this);
  } else {
    curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &Impl::customReceiveFunction);
    curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, this);
  }
  if (m_writeHeader.empty()) {
    curl_easy_setopt(m_handle, CURLOPT_HEADERFUNCTION, &Impl::defaultWriteHeaderFunction);
    curl_easy_setopt(m_handle, CURLOPT_HEADERDATA, this);
  } else {
    curl_easy_setopt(m_handle, CURLOPT_HEADERFUNCTION, &Impl::customWriteHeaderFunction);
    curl_easy_setopt(m_handle, CURLOPT_HEADERDATA, this);
  }
  if (m_send.empty()) {
    curl_easy_setopt(m_handle, CURLOPT_READFUNCTION, static_cast<curl_read_callback>(nullptr));
    curl_easy_setopt(m_handle, CURLOPT_READDATA, static_cast<void*>(nullptr));
  } else {
    curl_easy_setopt(m_handle, CURLOPT_READFUNCTION, &Impl::customSendFunction);
    curl_easy_setopt(m_handle, CURLOPT_READDATA, this);
  }

  m_hops = 0;
  m_firstOrigin.clear();
  m_secure = false;
  m_refusedDowngrade = false;
  m_stop = lang::StopToken::current();
  int const scopeLimit = t_scopeTimeLimit < 0 ? -t_scopeTimeLimit : t_scopeTimeLimit;
  m_activeTimeLimit = m_timeLimit;
  if (scopeLimit > 0 && (m_activeTimeLimit == 0 || scopeLimit < m_activeTimeLimit)) m_activeTimeLimit = scopeLimit;
  m_activeStallLimit = t_scopeTimeLimit < 0 ? 0 : m_stallLimit;
  m_abortReason.clear();
  m_delegateFailure = nullptr;
  m_started = m_lastActivity = lang::System::currentTimeMicros();
  m_moved = -1;
  CURLcode result = transfer();
  if (m_delegateFailure) {
    std::exception_ptr failure = nullptr;
    std::swap(failure, m_delegateFailure);
    std::rethrow_exception(failure);
  }
  if (m_refusedDowngrade) throw HttpRequestException(lang::Format("Refused redirect from https to http"));
  if (!m_abortReason.empty()) throw HttpRequestException(lang::Format(m_abortReason));
  if (result != CURLE_OK) throw HttpRequestException(lang::Format(curl_easy_strerror(result)));

  long status = 0;
  curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  char* effectiveUrl = nullptr;
  if (curl_easy_getinfo(m_handle, CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK && effectiveUrl) {
    response.effectiveUrl = effectiveUrl;
  }
  curl_slist* cookies = nullptr;
  if (curl_easy_getinfo(m_handle, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
    for (curl_slist* c = cookies; c; c = c->next) response.cookies.push_back(c->data);
    curl_slist_free_all(cookies);
  }
  if (!response.headers.empty() && response.headers.back().empty()) response.headers.pop_back();
  return response;
}

CURLcode HttpRequest::Impl::transfer() {
  m_abortReason = boundReached();
  if (!m_abortReason.empty()) return CURLE_ABORTED_BY_CALLBACK;
  CURLMcode code = curl_multi_add_handle(m_multi, m_handle);
  if (code != CURLM_OK) throw HttpRequestException(lang::Format(curl_multi_strerror(code)));
  auto remove = lang::ScopeHelper() += [this] { curl_multi_remove_handle(m_multi, m_handle); };
  for (;;) {
    int running = 0;
    code = curl_multi_perform(m_multi, &running);
    if (code != CURLM_OK) throw HttpRequestException(lang::Format(curl_multi_strerror(code)));
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == m_handle) return message->data.result;
    }
    if (running == 0) return CURLE_RECV_ERROR;  // not foreseen: done without a result
    if (m_abortReason.empty()) m_abortReason = boundReached();
    if (!m_abortReason.empty()) return CURLE_ABORTED_BY_CALLBACK;
    code = curl_multi_poll(m_multi, nullptr, 0, POLL_SLICE_MS, nullptr);
    if (code != CURLM_OK) throw HttpRequestException(lang::Format(curl_multi_strerror(code)));
  }
}

std::string HttpRequest::Impl::boundReached() {
  if (m_stop.stopRequested()) return "Transfer aborted: the request was stopped";
  int64_t const now = lang::System::currentTimeMicros();
  // Any byte in either direction, header bytes included, counts as activity.
  // libcurl counts a header only once its line is complete: the socket's own
  // count sees every byte received, a header trickled byte by byte included.
  curl_off_t down = 0, up = 0;
  long headers = 0, request = 0;
  curl_easy_getinfo(m_handle, CURLINFO_SIZE_DOWNLOAD_T, &down);
  curl_easy_getinfo(m_handle, CURLINFO_SIZE_UPLOAD_T, &up);
  curl_easy_getinfo(m_handle, CURLINFO_HEADER_SIZE, &headers);
  curl_easy_getinfo(m_handle, CURLINFO_REQUEST_SIZE, &request);
  curl_off_t moved = down + up + headers + request;
  for (curl_socket_t const socket : m_sockets) {
    int64_t const received = tcpBytesReceived(static_cast<int>(socket));
    if (received > 0) moved += received;
  }
  if (moved != m_moved) {
    m_moved = moved;
    m_lastActivity = now;
  }
  // Strictly more than the limit has passed: the clock's truncation to whole
  // microseconds at both readings can never make it fire early.
  if (m_activeStallLimit > 0 && now - m_lastActivity > int64_t{m_activeStallLimit} * 1000)
    return "Transfer stalled: no data for " + std::to_string(m_activeStallLimit) + " ms";
  if (m_activeTimeLimit > 0 && now - m_started > int64_t{m_activeTimeLimit} * 1000)
    return "Transfer took longer than " + std::to_string(m_activeTimeLimit) + " ms";
  return std::string();
}

size_t HttpRequest::Impl::defaultReceiveFunction(char* data, size_t size, size_t count, void* impl) {
  Impl* const self = static_cast<Impl*>(impl);
  std::string& body = self->m_response->body;
  size_t const length = size * count;
  if (self->m_bodyLimit > 0 && length > self->m_bodyLimit - std::min<size_t>(body.size(), self->m_bodyLimit)) {
    self->m_abortReason = "Reply body larger than " + std::to_string(self->m_bodyLimit) + " bytes";
    return 0;
  }
  body.append(data, length);
  return length;
}

size_t HttpRequest::Impl::customReceiveFunction(char* data, size_t size, size_t count, void* impl) {
  Impl* const self = static_cast<Impl*>(impl);
  size_t length = size * count;
  unsigned long taken = 0;
  if (!self->runDelegate([&] { taken = self->m_receive(data, length); })) return 0;
  // Anything but all of it aborts; 0 keeps a stray value from reading as "pause".
  return taken == length ? length : 0;
}

namespace {
// Length of a header line without its "\r\n" or "\n".
size_t withoutLineEnd(char const* line, size_t length) {
  if (length > 0 && line[length - 1] == '\n') --length;
  if (length > 0 && line[length - 1] == '\r') --length;
  return length;
}
}  // namespace

size_t HttpRequest::Impl::defaultWriteHeaderFunction(char* data, size_t size, size_t count, void* impl) {
  std::vector<std::string>& headers = static_cast<Impl*>(impl)->m_response->headers;
  size_t const length = withoutLineEnd(data, size * count);
  if (!headers.empty() && headers.back().empty()) {
    // After a blank line, a status line starts the next response's block (a
    // redirect or an interim "100 Continue"): only the final response's lines
    // are kept. Any other line is a trailer of the final response's chunked
    // body and joins its lines.
    if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0)
      headers.clear();
    else
      headers.pop_back();
  }
  headers.emplace_back(data, length);
  return size * count;
}

size_t HttpRequest::Impl::customWriteHeaderFunction(char* data, size_t size, size_t count, void* impl) {
  Impl* const self = static_cast<Impl*>(impl);
  size_t length = withoutLineEnd(data, size * count);
  unsigned long taken = 0;
  if (!self->runDelegate([&] { taken = self->m_writeHeader(data, length); })) return 0;
  return taken == length ? size * count : 0;
}

size_t HttpRequest::Impl::customSendFunction(char* buffer, size_t size, size_t count, void* impl) {
  Impl* const self = static_cast<Impl*>(impl);
  size_t sent = 0;
  if (!self->runDelegate([&] { sent = self->m_send(buffer, size * count); })) return CURL_READFUNC_ABORT;
  return sent;
}

int HttpRequest::Impl::progressFunction(void* impl, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                        curl_off_t ulnow) {
  Impl* const self = static_cast<Impl*>(impl);
  if (self->m_abortReason.empty()) self->m_abortReason = self->boundReached();
  if (!self->m_abortReason.empty()) return 1;
  if (!self->m_progressOn) return 0;
  bool goOn = false;
  self->runDelegate([&] {
    goOn = self->m_progress(static_cast<double>(dltotal), static_cast<double>(dlnow), static_cast<double>(ultotal),
                            static_cast<double>(ulnow));
  });
  return goOn ? 0 : 1;
}

int HttpRequest::Impl::socketOpened(void* impl, curl_socket_t socket, curlsocktype) {
  static_cast<Impl*>(impl)->m_sockets.push_back(socket);
  return CURL_SOCKOPT_OK;
}

int HttpRequest::Impl::closeSocket(void* impl, curl_socket_t socket) {
  std::vector<curl_socket_t>& sockets = static_cast<Impl*>(impl)->m_sockets;
  sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
  return net::closeSocket(static_cast<int>(socket));
}

// Runs before each request of an exchange (the first and every redirect hop),
// once the connection is up and before anything is sent.
int HttpRequest::Impl::beforeEachRequest(void* data, char*, char*, int, int) {
  Impl* self = static_cast<Impl*>(data);
  char* url = nullptr;
  curl_easy_getinfo(self->m_handle, CURLINFO_EFFECTIVE_URL, &url);
  char* scheme = nullptr;
  curl_easy_getinfo(self->m_handle, CURLINFO_SCHEME, &scheme);
  bool https = scheme && ::strcasecmp(scheme, "https") == 0;

  if (self->m_hops++ == 0) {
    if (self->m_carriesToken) self->m_firstOrigin = originOf(url);
  } else {
    // Once on TLS, a redirect never leaves it.
    if (self->m_secure && !https) {
      self->m_refusedDowngrade = true;
      return CURL_PREREQFUNC_ABORT;
    }
    // The header list is read when the request is built, right after this call,
    // so each hop gets the list its host may see.
    if (self->m_carriesToken) {
      bool sameOrigin = originOf(url) == self->m_firstOrigin;
      curl_easy_setopt(self->m_handle, CURLOPT_HTTPHEADER,
                       sameOrigin ? self->m_allHeaders : self->m_headersWithoutToken);
    }
  }
  self->m_secure = self->m_secure || https;
  return CURL_PREREQFUNC_OK;
}

// ---------------------------------------------------------------------------

HttpRequest::HttpRequest() : m_impl(new Impl()) {}

HttpRequest::~HttpRequest() = default;

HttpResponse HttpRequest::get(std::string const& url) {
  CURL* h = m_impl->m_handle;
  curl_easy_setopt(h, CURLOPT_POST, 0L);
  m_impl->m_send.clear();
  // A custom method of an earlier put or del does not leak into this request.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  return m_impl->perform(url);
}

HttpResponse HttpRequest::post(std::string const& url, std::string const& body) {
  CURL* h = m_impl->m_handle;
  curl_easy_setopt(h, CURLOPT_POST, 0L);
  m_impl->m_send.clear();
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  return m_impl->perform(url);
}

HttpResponse HttpRequest::post(std::string const& url, unsigned long size, SendFunction const& send) {
  CURL* h = m_impl->m_handle;
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
  m_impl->m_send = send;
  return m_impl->perform(url);
}

HttpResponse HttpRequest::put(std::string const& url, std::string const& body) {
  CURL* h = m_impl->m_handle;
  m_impl->m_send.clear();
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  return m_impl->perform(url);
}

HttpResponse HttpRequest::put(std::string const& url, unsigned long size, SendFunction const& send) {
  CURL* h = m_impl->m_handle;
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
  m_impl->m_send = send;
  return m_impl->perform(url);
}

HttpResponse HttpRequest::del(std::string const& url) {
  CURL* h = m_impl->m_handle;
  curl_easy_setopt(h, CURLOPT_POST, 0L);
  m_impl->m_send.clear();
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
  return m_impl->perform(url);
}

void HttpRequest::setConnectionTimeout(int milliseconds) {
  curl_easy_setopt(m_impl->m_handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(milliseconds));
}

void HttpRequest::setTransferLimits(int stallMilliseconds, int totalMilliseconds) {
  m_impl->m_stallLimit = stallMilliseconds > 0 ? stallMilliseconds : 0;
  m_impl->m_timeLimit = totalMilliseconds > 0 ? totalMilliseconds : 0;
}

void HttpRequest::setBodyLimit(unsigned long bytes) { m_impl->m_bodyLimit = bytes; }

void HttpRequest::setHeader(std::string const& line) {
  // A line break would start a header line of the caller's choosing, and libcurl
  // ends the line at a NUL.
  if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    throw HttpRequestException(lang::Format("Refused header line with a line break or NUL"));
  size_t colon = line.find(':');
  if (colon == std::string::npos) throw HttpRequestException(lang::Format("Malformed header {0}", line));
  m_impl->m_headers[headerKey(line.substr(0, colon))] = line;
}

void HttpRequest::resetHeaders() { m_impl->m_headers.clear(); }

void HttpRequest::addCookie(std::string const& cookie) {
  std::string line = "Set-Cookie: " + cookie;
  curl_easy_setopt(m_impl->m_handle, CURLOPT_COOKIELIST, line.c_str());
}

void HttpRequest::resetCookies() { curl_easy_setopt(m_impl->m_handle, CURLOPT_COOKIELIST, "ALL"); }

void HttpRequest::setProgressFunction(ProgressFunction const& progress) {
  // An empty delegate leaves the stored one in place, no longer called.
  m_impl->m_progressOn = !progress.empty();
  if (m_impl->m_progressOn) m_impl->m_progress = progress;
}

void HttpRequest::setReceiveFunction(ReceiveFunction const& receive) { m_impl->m_receive = receive; }

void HttpRequest::setWriteHeaderFunction(WriteHeaderFunction const& header) { m_impl->m_writeHeader = header; }

void HttpRequest::setCertificateAuthorityFile(std::string const& path) {
  std::lock_guard<std::mutex> lock(caFileMutex());
  caFile() = path;
}

std::string HttpRequest::getCertificateAuthorityFile() {
  std::lock_guard<std::mutex> lock(caFileMutex());
  return caFile();
}

void HttpRequest::setDefaultTransferLimits(int stallMilliseconds, int totalMilliseconds) {
  std::lock_guard<std::mutex> lock(limitsMutex());
  defaultLimits().stallMilliseconds = stallMilliseconds > 0 ? stallMilliseconds : 0;
  defaultLimits().totalMilliseconds = totalMilliseconds > 0 ? totalMilliseconds : 0;
}

void HttpRequest::setDefaultBodyLimit(unsigned long bytes) {
  std::lock_guard<std::mutex> lock(limitsMutex());
  defaultLimits().bodyBytes = bytes;
}

HttpRequest::Limits HttpRequest::getDefaultLimits() {
  std::lock_guard<std::mutex> lock(limitsMutex());
  return defaultLimits();
}

HttpRequest::TimeLimitScope::TimeLimitScope(int totalMilliseconds, bool heldReply) : m_previous(t_scopeTimeLimit) {
  if (totalMilliseconds > 0) t_scopeTimeLimit = heldReply ? -totalMilliseconds : totalMilliseconds;
}

HttpRequest::TimeLimitScope::~TimeLimitScope() { t_scopeTimeLimit = m_previous; }

}  // namespace net
