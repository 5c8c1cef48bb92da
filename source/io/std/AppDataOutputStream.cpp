#include "io/AppDataOutputStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unistd.h>

#include "io/FolderRoots.h"
#include "io/IOException.h"
#include "lang/Log.h"
#include "source/io/posix/PrivateFile.h"
#include "source/io/std/AppDataStreams.h"

namespace io {

namespace {

char const* const TAG = "AppDataOutputStream";

int fsyncHelper(FILE* file) { return ::fsync(::fileno(file)); }

int moveFileHelper(std::string const& from, std::string const& to) { return std::rename(from.c_str(), to.c_str()); }

}  // namespace

class AppDataOutputStream::Impl : public lang::Object {
 public:
  explicit Impl(std::string const& name)
      : m_path(constructPath(name)), m_temporary(m_path), m_broken(false), m_ended(false), m_file(nullptr) {
    detail::checkPrivateFolder(detail::appdataPath());
    // What writers killed before their end left (a cut download, a process
    // killed while saving): no live stream holds them.
    detail::removeTemporaries(m_path);
    // A name of this writer's own: another writer of the same file, in this
    // process or another, neither truncates nor removes it. Its lock lives on
    // m_hold until the rename or the removal, past the close that commit checks.
    detail::HeldTemporary const temporary = detail::openHeldTemporary(m_temporary);
    if (!temporary.file) {
      int const error = errno;
      throw IOException(
          lang::Format("Failed to open {0} for writing, with errno {1} ({2})", m_path, error, std::strerror(error)));
    }
    m_file = temporary.file;
    m_hold = temporary.hold;
  }

  // Commits: the target is replaced only when every step succeeded. A broken
  // stream removes its temporary file: no later stream has its name.
  ~Impl() override {
    if (m_ended) return;
    try {
      commit();
    } catch (IOException const&) {
      // Logged by the failed step.
    }
  }

  static std::string constructPath(std::string const& name) { return detail::appdataFilePath(name); }

  void write(void const* data, int size) {
    if (m_broken || m_ended) throw IOException(lang::Format("Writing to {0} failed, stream state broken", m_path));
    size_t const n = std::fwrite(data, 1, static_cast<size_t>(size), m_file);
    if (n < static_cast<size_t>(size) && std::ferror(m_file)) {
      m_broken = true;
      throw IOException(lang::Format("Failed to write {1} bytes to {0}", m_path, size));
    }
  }

  void commit() {
    if (m_ended) throw IOException(lang::Format("Committing {0} failed, stream already ended", m_path));
    m_ended = true;
    if (!m_broken) {
      if (std::fflush(m_file) == -1) fail("Failed flushing");
      if (!m_broken && fsyncHelper(m_file) < 0) fail("Failed syncing");
    }
    if (std::fclose(m_file) == -1 && !m_broken) fail("Cannot close file");
    if (!m_broken && moveFileHelper(m_temporary, m_path) != 0) fail("Failed renaming");
    if (m_broken) std::remove(m_temporary.c_str());
    ::close(m_hold);
    if (m_broken) throw IOException(lang::Format("Saving {0} failed", m_path));
  }

  void discard() {
    if (m_ended) return;
    m_ended = true;
    std::fclose(m_file);
    std::remove(m_temporary.c_str());
    ::close(m_hold);
  }

  bool good() const { return !m_broken; }
  std::string const& path() const { return m_path; }

 private:
  // Logs "<step>, not saving <path>: <system error>" and breaks the stream.
  void fail(char const* step) {
    int const error = errno;
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "%s, not saving %s: %s", step, m_path.c_str(), std::strerror(error));
    m_broken = true;
  }

  std::string m_path;
  std::string m_temporary;
  bool m_broken;
  bool m_ended;  // committed or discarded
  FILE* m_file;
  int m_hold = -1;  // holds the temporary's lock until the stream ends
};

AppDataOutputStream::AppDataOutputStream(std::string const& name)
    : m_impl(new Impl(name)), m_uncaught(std::uncaught_exceptions()) {}

void AppDataOutputStream::commit() { m_impl->commit(); }

void AppDataOutputStream::discard() { m_impl->discard(); }

AppDataOutputStream::~AppDataOutputStream() {
  if (std::uncaught_exceptions() > m_uncaught) m_impl->discard();
}

void AppDataOutputStream::write(void const* data, int size) { m_impl->write(data, size); }

bool AppDataOutputStream::good() const { return m_impl->good(); }

std::string AppDataOutputStream::toString() const { return m_impl->path(); }

std::string AppDataOutputStream::path() { return detail::appdataPath(); }

}  // namespace io
