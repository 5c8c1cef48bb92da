#pragma once

#include <cstddef>

// Bump allocator for the tokenizer's nodes: memory is taken from the system in
// large blocks and released only all at once (each thread keeps one block of the
// usual size for its next allocator). Requests are not rounded up for alignment;
// callers ask for multiples of 8 bytes.
class block_allocator {
 public:
  explicit block_allocator(unsigned long block_size);
  ~block_allocator();

  block_allocator(block_allocator const&) = delete;
  block_allocator& operator=(block_allocator const&) = delete;

  // `size` bytes from the newest block; a request that does not fit starts a new
  // block (the rest of the old one is never used). Throws std::bad_alloc when the
  // system has no memory left.
  void* custommalloc(unsigned long size);
  // Releases every block; the block size stays.
  void free2();
  void swap(block_allocator& other);

 private:
  // Header at the start of every block.
  struct block {
    unsigned long size;  // total bytes, header included
    unsigned long used;  // bytes handed out so far, header included
    char* buffer;        // the block's own start
    block* next;         // the block allocated before this one
  };

  block* m_head;
  unsigned long m_blocksize;
};
