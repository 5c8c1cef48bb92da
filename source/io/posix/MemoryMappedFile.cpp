/*
 * Maps a whole file read-only into memory for as long as the object lives. Impl opens, measures
 * and maps it on construction and unmaps it on destruction; the public methods read its size and
 * address.
 */
#include "io/MemoryMappedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

#include "io/IOException.h"
#include "lang/Assert.h"

namespace io {

class MemoryMappedFile::Impl : public lang::Object {
 public:
  explicit Impl(std::string const& path) : m_size(0), m_address(nullptr) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throwError("Failed to open {0} with errno {1} ({2})", path);
    std::fseek(file, 0, SEEK_END);
    long const end = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (end < 0) {
      // fclose may change errno, so it is saved across the call and put back for throwError.
      int const error = errno;
      std::fclose(file);
      errno = error;
      throwError("Failed to map {0} with errno {1} ({2})", path);
    }
    m_size = static_cast<uint64_t>(end);
    // mmap rejects a length of 0, so an empty file is not mapped and keeps a null address.
    if (m_size != 0) {
      void* address = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, ::fileno(file), 0);
      if (address == MAP_FAILED) {
        int const error = errno;
        std::fclose(file);
        errno = error;
        throwError("Failed to map {0} with errno {1} ({2})", path);
      }
      m_address = static_cast<unsigned char*>(address);
    }
    // The mapping outlives the descriptor.
    std::fclose(file);
  }

  ~Impl() override {
    if (m_address) ::munmap(m_address, m_size);
  }

  uint64_t m_size;
  unsigned char* m_address;

 private:
  [[noreturn]] static void throwError(char const* pattern, std::string const& path) {
    int const error = errno;
    throw IOException(lang::Format(pattern, path, error, std::strerror(error)));
  }
};

MemoryMappedFile::MemoryMappedFile(std::string const& path) : m_impl(new Impl(path)) {}

MemoryMappedFile::~MemoryMappedFile() = default;

uint64_t MemoryMappedFile::size() const { return m_impl->m_size; }

unsigned char const* MemoryMappedFile::data(size_t offset) const {
  // An offset equal to the size is allowed and gives the end pointer, which must not be read. For
  // an empty file the result is null.
  LANG_ASSERT_TEXT(offset <= m_impl->m_size, "offset <= m_size");
  return m_impl->m_address ? m_impl->m_address + offset : nullptr;
}

}  // namespace io
