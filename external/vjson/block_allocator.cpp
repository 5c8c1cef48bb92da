#include "external/vjson/block_allocator.h"

#include <cstdlib>
#include <new>

namespace {

// One spare block of the usual size per thread: a document's first block is kept
// for the thread's next parse instead of going back to the system. Blocks of that
// size sit at the allocator's mapping threshold, so each parse would otherwise map
// a fresh block and fault it in again.
struct SpareBlock {
  void* memory = nullptr;
  unsigned long size = 0;
  ~SpareBlock() { std::free(memory); }
};

thread_local SpareBlock t_spare;

}  // namespace

block_allocator::block_allocator(unsigned long block_size) : m_head(nullptr), m_blocksize(block_size) {}

block_allocator::~block_allocator() { free2(); }

void block_allocator::swap(block_allocator& other) {
  block* head = m_head;
  m_head = other.m_head;
  other.m_head = head;
  unsigned long size = m_blocksize;
  m_blocksize = other.m_blocksize;
  other.m_blocksize = size;
}

void block_allocator::free2() {
  while (m_head) {
    block* next = m_head->next;
    if (!t_spare.memory && m_head->size == m_blocksize) {
      t_spare.memory = m_head->buffer;
      t_spare.size = m_head->size;
    } else {
      std::free(m_head->buffer);
    }
    m_head = next;
  }
}

void* block_allocator::custommalloc(unsigned long size) {
  if (!m_head || m_head->used + size > m_head->size) {
    unsigned long total = size + sizeof(block);
    if (total < m_blocksize) total = m_blocksize;
    void* memory = nullptr;
    if (t_spare.memory && t_spare.size == total) {
      memory = t_spare.memory;
      t_spare.memory = nullptr;
    } else {
      memory = std::malloc(total);
    }
    if (!memory) throw std::bad_alloc();
    block* b = static_cast<block*>(memory);
    b->size = total;
    b->used = sizeof(block);
    b->buffer = static_cast<char*>(memory);
    b->next = m_head;
    m_head = b;
  }
  char* result = m_head->buffer + m_head->used;
  m_head->used += size;
  return result;
}
