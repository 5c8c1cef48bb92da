/*
 * Packs a string into a self-describing LZMA value and unpacks it again. compress writes the
 * stream behind room reserved for the header, then fills in the header; uncompress reads the
 * length from the header, allocates exactly that much and decodes into it. Both report failures as
 * vnt::Exception and share only the constant allocator pair.
 */
#include "core/Compression.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

#include "lang/Printf.h"
#include "vnt/Exception.h"

namespace vnt {

namespace {

// The SDK's allocator pair; the SDK's own Alloc.c is not built.
void* SzAlloc(void* /*p*/, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void SzFree(void* /*p*/, void* address) { std::free(address); }
ISzAlloc s_alloc = {SzAlloc, SzFree};

std::uint32_t const kDictionarySize = 1u << 14;

}  // namespace

std::string Compression::compress(std::string const& data) {
  std::size_t const n = data.size();
  if (n > compress_max_size)
    throw Exception(
        lang::strprintf("Compression::compress: length %llu over the limit", static_cast<unsigned long long>(n)));
  // Headroom for input that does not shrink: 300 bytes get 300 + 100 + 128 = 528, and empty input
  // still gets 128 for the stream's own overhead. An encoder that runs out of room returns an
  // error, which is thrown below.
  std::size_t const capacity = n + n / 3 + 128;
  std::string out;
  try {
    out.resize(compress_header_size + capacity);
  } catch (std::bad_alloc const&) {
    throw Exception("Compression::compress: out of memory");
  }

  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.dictSize = kDictionarySize;

  Byte* const dest = reinterpret_cast<Byte*>(&out[0]);
  SizeT destLen = capacity;
  Byte encodedProps[LZMA_PROPS_SIZE];
  SizeT propsSize = LZMA_PROPS_SIZE;
  SRes const result = LzmaEncode(dest + compress_header_size, &destLen, reinterpret_cast<Byte const*>(data.data()),
                                 n, &props, encodedProps, &propsSize, 1, nullptr, &s_alloc, &s_alloc);
  if (result != SZ_OK || propsSize != LZMA_PROPS_SIZE)
    throw Exception(lang::strprintf("Compression::compress: encoder failed (%d)", result));

  for (std::size_t i = 0; i < LZMA_PROPS_SIZE; ++i) dest[i] = encodedProps[i];
  std::uint64_t const length = n;
  // Lowest byte first, whatever the platform's byte order: a length of 300 (0x12C) is stored as 2C
  // 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) dest[LZMA_PROPS_SIZE + i] = static_cast<Byte>(length >> (8 * i));
  out.resize(compress_header_size + destLen);
  return out;
}

std::string Compression::uncompress(std::string const& data) {
  if (data.size() < compress_header_size) throw Exception("Compression::uncompress: input shorter than its header");
  Byte const* const src = reinterpret_cast<Byte const*>(data.data());
  std::uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = (length << 8) | src[LZMA_PROPS_SIZE + i];
  // Checked before the allocation, as a damaged header could declare a length far beyond the
  // memory available.
  if (length > compress_max_size)
    throw Exception(lang::strprintf("Compression::uncompress: declared length %llu over the limit",
                                  static_cast<unsigned long long>(length)));

  std::string out(static_cast<std::size_t>(length), '\0');
  SizeT destLen = out.size();
  SizeT srcLen = data.size() - compress_header_size;
  ELzmaStatus status;
  // An empty output still needs a valid pointer.
  Byte dummy = 0;
  Byte* const dest = out.empty() ? &dummy : reinterpret_cast<Byte*>(&out[0]);
  SRes const result = LzmaDecode(dest, &destLen, src + compress_header_size, &srcLen, src, LZMA_PROPS_SIZE,
                                 LZMA_FINISH_END, &status, &s_alloc);
  // SZ_OK alone is not enough: a stream whose end marker comes early decodes without error. With
  // 10 bytes declared and 7 decoded, destLen is 7 and the value is refused.
  if (result != SZ_OK || destLen != out.size())
    throw Exception(lang::strprintf("Compression::uncompress: damaged value (%d)", result));
  return out;
}

}  // namespace vnt
