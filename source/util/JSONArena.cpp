#include "JSONArena.h"

#include <atomic>
#include <cstring>

namespace util {

namespace {

size_t const CHUNK_SIZE = 4096;

// While its arena still cuts blocks from a chunk, the chunk's count holds this
// bias instead of one reference per block, so cutting needs no atomic operation.
uint32_t const OPEN_BIAS = 1u << 30;

// Every block is preceded by the address of its chunk.
size_t const BLOCK_HEADER = sizeof(void*);

size_t roundUp(size_t size, size_t alignment) { return (size + alignment - 1) & ~(alignment - 1); }

}  // namespace

struct JSONArena::Chunk {
  std::atomic<uint32_t> live;  // blocks not yet destroyed; OPEN_BIAS less those cut while open
};

namespace {

// Each thread keeps the last chunk that died on it for its next parse: a document
// that fits in one chunk, parsed again and again, then makes no request of this
// size, which can make the system allocator first merge all its cached small blocks.
// Plain values, usable until the thread's storage goes; the guard, destroyed at
// the thread's exit, frees the spare and closes it to values destroyed later.
thread_local void* t_spare = nullptr;
thread_local bool t_spareClosed = false;

struct SpareGuard {
  void arm() {}
  ~SpareGuard() {
    ::operator delete(t_spare);
    t_spare = nullptr;
    t_spareClosed = true;
  }
};
thread_local SpareGuard t_spareGuard;

void freeChunk(void* memory) {
  if (t_spare || t_spareClosed) {
    ::operator delete(memory);
    return;
  }
  t_spareGuard.arm();
  t_spare = memory;
}

void* newChunk() {
  void* const memory = t_spare;
  if (!memory) return ::operator new(CHUNK_SIZE);
  t_spare = nullptr;
  return memory;
}

}  // namespace

void* JSONArena::allocate(size_t size) {
  size_t const needed = BLOCK_HEADER + roundUp(size, BLOCK_ALIGNMENT);
  if (!m_chunk || static_cast<size_t>(m_end - m_next) < needed) {
    leaveChunk();
    char* const memory = static_cast<char*>(newChunk());
    m_chunk = new (memory) Chunk{{OPEN_BIAS}};
    m_next = memory + roundUp(sizeof(Chunk), BLOCK_ALIGNMENT);
    m_end = memory + CHUNK_SIZE;
    m_cut = 0;
  }
  char* const block = m_next;
  m_next += needed;
  ++m_cut;
  Chunk* const chunk = m_chunk;
  std::memcpy(block, &chunk, sizeof chunk);
  return block + BLOCK_HEADER;
}

void JSONArena::release(void* block) noexcept {
  Chunk* chunk;
  std::memcpy(&chunk, static_cast<char*>(block) - BLOCK_HEADER, sizeof chunk);
  // The last release frees the chunk; acquire-release orders every thread's use
  // of its blocks before that.
  if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    chunk->~Chunk();
    freeChunk(chunk);
  }
}

// From here on the count holds only the blocks still alive.
void JSONArena::leaveChunk() noexcept {
  if (!m_chunk) return;
  uint32_t const unused = OPEN_BIAS - m_cut;
  if (m_chunk->live.fetch_sub(unused, std::memory_order_acq_rel) == unused) {
    m_chunk->~Chunk();
    freeChunk(m_chunk);
  }
  m_chunk = nullptr;
  m_next = m_end = nullptr;
}

}  // namespace util
