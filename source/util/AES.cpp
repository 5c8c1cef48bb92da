/*
 * Encrypts and decrypts byte ranges with AES in CBC mode, on top of the external AES class, with a
 * choice of padding. The public methods forward to an Impl that checks the key once, at
 * construction, and then keeps its own copy. Each non-empty operation starts the one shared cipher
 * object again from that key, so a single instance must not run two operations at once. Input may
 * lie inside the output vector: it is copied first wherever resizing the output could disturb it.
 */
#include "util/AES.h"

#include <cstring>

#include "external/AES/AES_ext.h"
#include "lang/Exception.h"
#include "source/util/SystemRandom.h"

namespace util {

namespace {

size_t const BLOCK = AES::BLOCK_SIZE;

// True when [begin, end) shares bytes with the storage of `out`.
bool overlaps(unsigned char const* begin, unsigned char const* end, std::vector<unsigned char> const& out) {
  // Both ranges are half-open, so ranges that merely touch do not overlap.
  if (out.empty() || begin == end) return false;
  unsigned char const* const first = out.data();
  unsigned char const* const last = first + out.size();
  return begin < last && first < end;
}

}  // namespace

class AES::Impl : public lang::Object {
 public:
  Impl(std::vector<unsigned char> const& key, KeyLengthBits keyLength, PadMode padMode) : m_padMode(padMode) {
    // The cast to unsigned turns a negative value into a large one, so this single comparison
    // refuses both ends.
    if (static_cast<unsigned int>(keyLength) > 3) throw lang::Exception(lang::Format("Unexpected KeyLengthBits value"));
    double const keySize = static_cast<double>(key.size());
    int bits = 0;
    switch (keyLength) {
      case KEY_LENGTH_AUTO:
        bits = static_cast<int>(key.size() * 8);
        if (bits != 128 && bits != 192 && bits != 256)
          throw lang::Exception(lang::Format("Key length ({0}) is not either 16, 24 or 32 octets", keySize));
        break;
      case KEY_LENGTH_128: bits = 128; break;
      case KEY_LENGTH_192: bits = 192; break;
      case KEY_LENGTH_256: bits = 256; break;
    }
    // This also guards the automatic case: a huge size whose bit count was cut to 128 by the cast
    // to int still differs from 16 here.
    if (key.size() != static_cast<size_t>(bits / 8)) {
      throw lang::Exception(lang::Format("Invalid key length for decrypter: {0}, expected: {1}", keySize,
                                         static_cast<double>(bits / 8)));
    }
    // The key is copied only once it is accepted, so a refused key leaves no copy.
    m_key = key;
    m_cipher.SetParameters(bits, 128);
  }

  ~Impl() override {
    // Writing through a volatile pointer keeps the compiler from dropping the wipe of memory that
    // is about to be freed.
    volatile unsigned char* p = m_key.data();
    for (size_t i = 0; i < m_key.size(); ++i) p[i] = 0;
  }

  void encrypt(unsigned char const* begin, unsigned char const* end, std::vector<unsigned char>& out) {
    size_t const length = static_cast<size_t>(end - begin);
    if (m_padMode == PAD_MODE_NOPAD) {
      if (length % BLOCK != 0) {
        throw lang::Exception(lang::Format(
            "Encryption with PadMode = PAD_MODE_NOPAD requires input size to be multiple of BLOCK_SIZE"));
      }
      // Resizing `out` may move or cut the input. With 48 bytes in `out` and bytes 16 to 47 as
      // input, the resize to 32 would drop the last 16 input bytes. An exact match needs no copy,
      // because the size stays the same.
      if (overlaps(begin, end, out) && !(begin == out.data() && length == out.size())) {
        std::vector<unsigned char> copy(begin, end);
        encryptBlocks(copy.data(), copy.size(), out);
      } else {
        encryptBlocks(begin, length, out);
      }
      return;
    }
    // n = 1..16: a length that is already a multiple of the block gets a whole
    // block of padding, so the last byte always says how much to strip.
    size_t const n = BLOCK - length % BLOCK;
    // For 20 bytes n is 12 and the buffer holds 32; for 32 bytes n is 16 and it holds 48. Being
    // separate from `out`, this buffer makes the overlap test needless here.
    std::vector<unsigned char> padded(length + n);
    if (length > 0) std::memmove(padded.data(), begin, length);
    unsigned char* const pad = padded.data() + length;
    if (m_padMode == PAD_MODE_RANDOM) {
      // Filler bytes keep their historic range 0..254; nothing ever checks them.
      detail::fillSystemRandom(pad, n - 1);
      for (size_t i = 0; i + 1 < n; ++i) pad[i] = static_cast<unsigned char>(pad[i] % 255);
      pad[n - 1] = static_cast<unsigned char>(n);
    } else {
      std::memset(pad, static_cast<int>(n), n);
    }
    encryptBlocks(padded.data(), padded.size(), out);
  }

  bool decrypt(unsigned char const* begin, unsigned char const* end, std::vector<unsigned char>& out) {
    size_t const length = static_cast<size_t>(end - begin);
    if (length % BLOCK != 0) return false;
    // Padded output has at least one block, so empty input is refused; this also guarantees that
    // `out.back()` below has a byte to read.
    if (m_padMode != PAD_MODE_NOPAD && length == 0) return false;

    if (overlaps(begin, end, out) && !(begin == out.data() && length == out.size())) {
      std::vector<unsigned char> copy(begin, end);
      decryptBlocks(copy.data(), length, out);
    } else {
      decryptBlocks(begin, length, out);
    }
    if (m_padMode == PAD_MODE_NOPAD) return true;

    // Only the last byte is examined: files written with either padding mode must
    // stay readable, and the filler bytes of PAD_MODE_RANDOM carry no value.
    size_t const n = out.back();
    // On this failure `out` already holds the decrypted bytes, so callers must check the result
    // before using it. Otherwise, 32 bytes ending in 12 shrink to 20.
    if (n > BLOCK) return false;
    out.resize(length - n);
    return true;
  }

 private:
  // `in` either lies outside `out` or is exactly its storage.
  void encryptBlocks(unsigned char const* in, size_t length, std::vector<unsigned char>& out) {
    out.resize(length);
    if (length == 0) return;
    m_cipher.StartEncryption(m_key.data());
    // The cipher takes a count of blocks, not bytes: 48 bytes are passed as 3.
    m_cipher.Encrypt(in, out.data(), static_cast<unsigned int>(length / BLOCK), ::AES::CBC);
  }

  void decryptBlocks(unsigned char const* in, size_t length, std::vector<unsigned char>& out) {
    out.resize(length);
    if (length == 0) return;
    m_cipher.StartDecryption(m_key.data());
    m_cipher.Decrypt(in, out.data(), static_cast<unsigned int>(length / BLOCK), ::AES::CBC);
  }

  ::AES m_cipher;
  std::vector<unsigned char> m_key;
  PadMode m_padMode;
};

AES::AES(std::vector<unsigned char> const& key, KeyLengthBits keyLength, PadMode padMode)
    : m_impl(new Impl(key, keyLength, padMode)) {}

AES::~AES() = default;

void AES::encrypt(std::vector<unsigned char> const& in, std::vector<unsigned char>& out) {
  // An empty vector leaves `out` as it was, whereas an empty range given to the pointer overload
  // yields one block of padding in the padded modes.
  if (in.empty()) return;
  m_impl->encrypt(in.data(), in.data() + in.size(), out);
}

void AES::encrypt(unsigned char const* begin, unsigned char const* end, std::vector<unsigned char>& out) {
  m_impl->encrypt(begin, end, out);
}

bool AES::decrypt(std::vector<unsigned char> const& in, std::vector<unsigned char>& out) {
  // Succeeds without touching `out`, mirroring the vector form of encrypt; the pointer overload
  // refuses an empty range unless the mode is PAD_MODE_NOPAD.
  if (in.empty()) return true;
  return m_impl->decrypt(in.data(), in.data() + in.size(), out);
}

bool AES::decrypt(unsigned char const* begin, unsigned char const* end, std::vector<unsigned char>& out) {
  return m_impl->decrypt(begin, end, out);
}

}  // namespace util
