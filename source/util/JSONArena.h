#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace util {

// Memory for the strings, element lists and member maps that one parse creates.
// Blocks are cut one after another from chunks of a few kilobytes, so a document's
// blocks lie together and cost one system allocation per chunk instead of one
// each; freed one by one, a large document would leave the system allocator
// hundreds of thousands of small blocks to merge again.
//
// A block may be destroyed on any thread, in any order. A chunk goes back to the
// system allocator when its arena has moved on from it and its last block is
// destroyed, so nothing stays once a document is gone; a block that outlives the
// rest of its document (moved out of it) keeps its chunk alive with it.
// The arena itself belongs to the one thread that parses.
class JSONArena {
 public:
  JSONArena() = default;
  JSONArena(JSONArena const&) = delete;
  JSONArena& operator=(JSONArena const&) = delete;
  ~JSONArena() { leaveChunk(); }

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(alignof(T) <= BLOCK_ALIGNMENT, "blocks are aligned to 8 bytes");
    void* const memory = allocate(sizeof(T));
    try {
      return new (memory) T(std::forward<Args>(args)...);
    } catch (...) {
      release(memory);
      throw;
    }
  }

  // Destroys a block that make() built; any thread.
  template <class T>
  static void destroy(T* block) noexcept {
    block->~T();
    release(block);
  }

 private:
  struct Chunk;
  static size_t const BLOCK_ALIGNMENT = 8;

  void* allocate(size_t size);
  static void release(void* block) noexcept;
  void leaveChunk() noexcept;

  Chunk* m_chunk = nullptr;  // the chunk blocks are cut from, or null
  char* m_next = nullptr;    // its free space
  char* m_end = nullptr;
  uint32_t m_cut = 0;        // blocks cut from m_chunk
};

}  // namespace util
