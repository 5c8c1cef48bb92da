#pragma once

#include <sys/resource.h>

#include <csignal>

namespace testsupport {

// While it lives, every write that reaches a regular file fails with EFBIG, as on
// a full disk: the process's file size limit is 0 and the signal that would stop
// the process is ignored. Empty files can still be made. Header only.
class FileSizeLimitZero {
 public:
  FileSizeLimitZero() {
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit zero = m_old;
    zero.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &zero);
  }
  ~FileSizeLimitZero() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_handler);
  }
  FileSizeLimitZero(FileSizeLimitZero const&) = delete;
  FileSizeLimitZero& operator=(FileSizeLimitZero const&) = delete;

 private:
  rlimit m_old;
  void (*m_handler)(int);
};

}  // namespace testsupport
