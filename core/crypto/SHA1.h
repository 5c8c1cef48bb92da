#pragma once

#include <cstdint>
#include <string>

namespace vnt {
namespace crypto {

// Incremental SHA-1 (FIPS 180-4): Reset, Update any number of times, Final, then
// read the 20-byte digest. After Final the context needs a Reset before new data.
// One thread at a time.
class CSHA1 {
 public:
  enum ReportType { REPORT_HEX = 0, REPORT_DIGIT = 1 };

  CSHA1();
  ~CSHA1();

  void Reset();
  void Update(unsigned char const* data, unsigned long length);
  // Pads the message, completes the digest and wipes the working values.
  void Final();

  void GetHash(unsigned char* out) const;
  // Appends the digest to the C string `report`: type 0 as lower-case hex pairs
  // separated by spaces, type 1 as decimal bytes separated by spaces; any other
  // type replaces the text with an error message. The buffer needs room for 60
  // (type 0) or 80 (type 1) more characters.
  void ReportHash(char* report, unsigned char type = REPORT_HEX) const;

  // Feeds the bytes of a whole file (neither Reset nor Final). False when the name
  // is null, the file does not open, or a read fails; after a read failure the
  // context holds the bytes read up to it.
  bool HashFile(char const* fileName);

  // The raw 20-byte digest of `text`.
  static std::string getSHA1(std::string const& text);

  // The compression of one 64-byte block into a five-word state.
  void Transform(uint32_t* state, unsigned char const* block);

 private:
  uint32_t m_state[5];
  uint32_t m_count[2];  // message length in bits: low word, high word
  unsigned char m_buffer[64];
  unsigned char m_digest[20];
};

}  // namespace crypto
}  // namespace vnt
