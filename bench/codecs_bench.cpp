// AES-256-CBC, SHA-1, HMAC-SHA1, CRC-32 and Base64 against libcrypto and zlib.
//
// libcrypto picks its code paths from the CPU once, when it loads, honouring the
// OPENSSL_ia32cap variable. So the program runs libcrypto's rows again in child
// processes of itself: "noaesni" switches AES-NI off, "scalar" also SSSE3, AVX,
// AVX2 and the SHA extensions (libcrypto's table-based AES and integer SHA-1:
// the like-for-like rows). In that child our SHA-1 runs its portable code too, so
// that its SHA-1 and HMAC rows set integer code against integer code. A ratio table
// closes the run, each ratio paired over interleaved repetitions (bench/SideBySide.h).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SideBySide.h"
#include "core/crypto/CRC32.h"
#include "core/crypto/HMAC_SHA1.h"
#include "core/crypto/SHA1.h"
#include "util/AES.h"
#include "util/BaseN.h"
#include "util/SHA1.h"
#include "source/util/Sha1Compress.h"

namespace {

// Row names such as "AES256CBC_Encrypt_64K" and the "/65536" keys in main's table spell this size
// out by hand, so they must change with it. It is a multiple of AES's 16-byte block, so PKCS#7
// adds a whole block (65552 bytes of ciphertext), and it leaves 1 over when divided by 3, so its
// Base64 text ends in "==".
size_t const kBuffer = 64 * 1024;
size_t const kShortMessage = 256;

// Built once, on first use, by a linear congruential generator with a fixed seed, so this process
// and its children work on identical bytes. Unsigned arithmetic wraps modulo 2^32, and the shift
// takes bits 16 to 23 because the low bits of such a generator repeat after short periods. The
// first step gives x = 3554416254, hence the byte 220.
std::vector<unsigned char> const& data() {
  static std::vector<unsigned char> const bytes = [] {
    std::vector<unsigned char> b(kBuffer);
    unsigned x = 12345;
    for (auto& c : b) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
    return b;
  }();
  return bytes;
}

// 32 bytes make an AES-256 key. As an HMAC key it is shorter than SHA-1's 64-byte block, so HMAC
// pads it with zeros and does not hash it first.
std::vector<unsigned char> const kKey(32, 0x5A);

// --- AES-256-CBC, PKCS#7 padding, zero IV, 64 KB per call ---

void vntAesEncrypt(benchmark::State& state) {
  // Constructed once, outside the timed loop; openSslCbc, by contrast, hands the key to libcrypto
  // on every call.
  util::AES aes(kKey, util::AES::KEY_LENGTH_256, util::AES::PAD_MODE_PKCS7);
  std::vector<unsigned char> out;
  for (auto _ : state) {
    aes.encrypt(data(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer));
}

void vntAesDecrypt(benchmark::State& state) {
  util::AES aes(kKey, util::AES::KEY_LENGTH_256, util::AES::PAD_MODE_PKCS7);
  std::vector<unsigned char> cipher, out;
  // Encrypted before the loop, so that the loop times decryption alone.
  aes.encrypt(data(), cipher);
  for (auto _ : state) {
    aes.decrypt(cipher, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer));
}

// Serves both directions: encrypt is 1 or 0, and the caller keeps ctx and out across calls.
// Encrypting 65536 bytes gives n = 65536 and tail = 16. Decrypting the resulting 65552 gives n =
// 65536 again, because Update holds back the last block until Final has checked the padding, and
// tail = 0.
void openSslCbc(std::vector<unsigned char> const& in, std::vector<unsigned char>& out, int encrypt, EVP_CIPHER_CTX* ctx) {
  unsigned char const iv[16] = {};
  // Room for one block beyond the input, the most that padding can add. The vector keeps its
  // capacity when it is cut to size below, so a reused out is not allocated again for the same
  // input.
  out.resize(in.size() + 16);
  int n = 0, tail = 0;
  // Initialising on every call restarts the CBC chain from the zero IV and lets a finished context
  // be used again. It also puts libcrypto's key setup inside the measured time.
  EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey.data(), iv, encrypt);
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
  out.resize(size_t(n + tail));
}

void openSslAesEncrypt(benchmark::State& state) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<unsigned char> out;
  for (auto _ : state) {
    openSslCbc(data(), out, 1, ctx);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer));
}

void openSslAesDecrypt(benchmark::State& state) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<unsigned char> cipher, out;
  openSslCbc(data(), cipher, 1, ctx);
  for (auto _ : state) {
    openSslCbc(cipher, out, 0, ctx);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  // Counts the plaintext, as the encrypt rows do, although each call reads 65552 bytes of
  // ciphertext.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer));
}

// --- SHA-1 of 64 KB ---

void vntSha1(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(util::SHA1::hash(data().data(), int(kBuffer)));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer));
}

void vntCSha1(benchmark::State& state) {
  vnt::crypto::CSHA1 sha;
  unsigned char digest[20];
  for (auto _ : state) {
    // One object serves every iteration: Reset starts the message afresh, Final closes it, and the
    // digest is copied out after that.
    sha.Reset();
    sha.Update(data().data(), kBuffer);
    sha.Final();
    sha.GetHash(digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer));
}

void openSslSha1(benchmark::State& state) {
  unsigned char digest[20];
  for (auto _ : state) {
    ::SHA1(data().data(), kBuffer, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer));
}

// --- HMAC-SHA1: 64 KB and a short 256-byte message (the login-signing size) ---

void vntHmac(benchmark::State& state) {
  // The size comes from the Arg values in registerAll. It must not exceed kBuffer, since the
  // message is read from the start of data().
  size_t const size = size_t(state.range(0));
  vnt::crypto::CHMAC_SHA1 hmac;
  unsigned char digest[20];
  for (auto _ : state) {
    hmac.HMAC_SHA1(data().data(), int(size), kKey.data(), int(kKey.size()), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void openSslHmac(benchmark::State& state) {
  size_t const size = size_t(state.range(0));
  unsigned char digest[20];
  unsigned int length = 0;
  for (auto _ : state) {
    // The one-shot call sets up and releases its HMAC state each time, a cost that
    // openSslHmacReused keeps out of its loop.
    HMAC(EVP_sha1(), kKey.data(), int(kKey.size()), data().data(), size, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// The same with one EVP_MAC context made once and re-initialised with the key per
// message, as a caller signing many messages would keep it.
void openSslHmacReused(benchmark::State& state) {
  size_t const size = size_t(state.range(0));
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  // A writable array because the parameter constructor takes a char*. The parameter stores the
  // pointer, not the text, so the array has to live as long as params is used; the length 0 passed
  // below means that the text is measured up to its terminator.
  char digestName[] = "SHA1";
  OSSL_PARAM const params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                               OSSL_PARAM_construct_end()};
  unsigned char digest[20];
  size_t length = 0;
  for (auto _ : state) {
    // Passing the key again starts a new message and repeats the key setup, so that work is timed,
    // while fetching the algorithm and allocating the context are not.
    EVP_MAC_init(ctx, kKey.data(), kKey.size(), params);
    EVP_MAC_update(ctx, data().data(), size);
    EVP_MAC_final(ctx, digest, &length, sizeof digest);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// --- CRC-32 of 64 KB ---

void vntCrc32(benchmark::State& state) {
  // The input is copied into a string before the loop, which keeps this copy out of the time.
  std::string const s(data().begin(), data().end());
  for (auto _ : state) benchmark::DoNotOptimize(vnt::CRC32::get(s));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer));
}

void zlibCrc32(benchmark::State& state) {
  // 0 is the starting value zlib expects for a new checksum.
  for (auto _ : state) benchmark::DoNotOptimize(::crc32(0, data().data(), uInt(kBuffer)));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer));
}

// --- Base64 of 64 KB ---

void vntBase64Encode(benchmark::State& state) {
  std::string const s(data().begin(), data().end());
  for (auto _ : state) benchmark::DoNotOptimize(util::Base64::encode(s));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer));
}

void openSslBase64Encode(benchmark::State& state) {
  // Allocates its result like util::Base64::encode does.
  for (auto _ : state) {
    // Every 3 input bytes, or part of 3, become 4 characters, and EVP_EncodeBlock also writes a
    // terminating NUL: 4 * 21846 + 1 = 87385 for 65536 bytes.
    std::string out(4 * ((kBuffer + 2) / 3) + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data().data(), int(kBuffer));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer));
}

void vntBase64Decode(benchmark::State& state) {
  std::string const text = util::Base64::encode(std::string(data().begin(), data().end()));
  for (auto _ : state) benchmark::DoNotOptimize(util::Base64::decode(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer));
}

void openSslBase64Decode(benchmark::State& state) {
  std::string text(4 * ((kBuffer + 2) / 3) + 1, '\0');
  int const n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), data().data(), int(kBuffer));
  // The returned length, 87384, leaves out the NUL. Cutting the string to it gives the multiple of
  // 4 that EVP_DecodeBlock needs.
  text.resize(size_t(n));
  for (auto _ : state) {
    // EVP_DecodeBlock writes 3 bytes for every 4 characters, those standing for "=" included, so
    // the buffer needs 65538 bytes, 2 more than the original data.
    std::string out(text.size() / 4 * 3, '\0');
    EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]), reinterpret_cast<unsigned char const*>(text.data()),
                    int(text.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuffer));
}

// The names are keys as well as labels: main's table looks rows up by exact name, and the filter
// in runChild picks the children's rows by how the name begins. A renamed row has to be changed
// there too, or its ratio silently drops out of the table.
void registerAll() {
  benchmark::RegisterBenchmark("vnt/AES256CBC_Encrypt_64K", vntAesEncrypt);
  benchmark::RegisterBenchmark("openssl/AES256CBC_Encrypt_64K", openSslAesEncrypt);
  benchmark::RegisterBenchmark("vnt/AES256CBC_Decrypt_64K", vntAesDecrypt);
  benchmark::RegisterBenchmark("openssl/AES256CBC_Decrypt_64K", openSslAesDecrypt);
  benchmark::RegisterBenchmark("vnt/SHA1_64K", vntSha1);
  benchmark::RegisterBenchmark("vnt/CSHA1_64K", vntCSha1);
  benchmark::RegisterBenchmark("openssl/SHA1_64K", openSslSha1);
  // The library appends each argument to the name, giving "vnt/HMAC_SHA1/256" and
  // "vnt/HMAC_SHA1/65536", the forms used in main's table.
  benchmark::RegisterBenchmark("vnt/HMAC_SHA1", vntHmac)->Arg(int64_t(kShortMessage))->Arg(int64_t(kBuffer));
  benchmark::RegisterBenchmark("openssl/HMAC_SHA1", openSslHmac)->Arg(int64_t(kShortMessage))->Arg(int64_t(kBuffer));
  benchmark::RegisterBenchmark("openssl/HMAC_SHA1_reused", openSslHmacReused)
      ->Arg(int64_t(kShortMessage))
      ->Arg(int64_t(kBuffer));
  benchmark::RegisterBenchmark("vnt/CRC32_64K", vntCrc32);
  benchmark::RegisterBenchmark("zlib/CRC32_64K", zlibCrc32);
  benchmark::RegisterBenchmark("vnt/Base64_Encode_64K", vntBase64Encode);
  benchmark::RegisterBenchmark("openssl/Base64_Encode_64K", openSslBase64Encode);
  benchmark::RegisterBenchmark("vnt/Base64_Decode_64K", vntBase64Decode);
  benchmark::RegisterBenchmark("openssl/Base64_Decode_64K", openSslBase64Decode);
}

// Makes main print its times as VNTROW lines and return before it starts children, which keeps a
// child from spawning more of them.
char const* const kChildFlag = "--codecs-child";

// OPENSSL_ia32cap is read by libcrypto, so our own SHA-1 is switched by this separate flag, sent
// when Variant::portableSha is set.
char const* const kPortableShaFlag = "--codecs-portable-sha";

struct Variant {
  // Becomes the prefix of the child's keys in Times, so it must equal the variant text in main's
  // table.
  char const* name;
  // The leading ~ clears the listed bits and a colon separates the words. 0x200000000000000 is 1
  // << 57, AES-NI alone; 0x20000020 is bits 29 and 5.
  char const* ia32cap;
  bool portableSha;  // our SHA-1 without the SHA extensions as well
};

// OPENSSL_ia32cap masks: word 1 is CPUID.1 (EDX:ECX; AES-NI bit 57, SSSE3 bit 41,
// AVX bit 60), word 2 CPUID.7 EBX (AVX2 bit 5, SHA bit 29).
Variant const kVariants[] = {
    {"openssl-noaesni", "~0x200000000000000", false},
    {"openssl-scalar", "~0x1200020000000000:~0x20000020", true},
};

using Times = std::map<std::string, std::vector<double>>;

// Runs libcrypto's rows in a child of this program under `variant`, with ours
// interleaved with them so that each ratio compares times taken in the same window;
// returns the child's times of every repetition as "<variant>:<row>".
void runChild(char const* self, Variant const& variant, std::vector<std::string> const& passThrough,
              Times& times) {
  // The assignment before the program name sets the variable for the child alone. The single
  // quotes keep the shell from acting on the filter's bars and parentheses. "C?SHA1" admits both
  // of our SHA-1 rows, while the CRC-32 and Base64 rows stay out.
  std::string command = "OPENSSL_ia32cap='" + std::string(variant.ia32cap) + "' '" + self + "' " + kChildFlag +
                        " --benchmark_color=false --benchmark_filter='^(openssl|vnt)/(AES|C?SHA1|HMAC)'";
  if (variant.portableSha) command += std::string(" ") + kPortableShaFlag;
  for (auto const& arg : passThrough) command += " '" + arg + "'";
  std::printf("\n== libcrypto with OPENSSL_ia32cap=%s (%s)\n", variant.ia32cap, variant.name);
  // Empties our buffer before the child starts, so that the heading comes before anything the
  // child writes straight to the terminal.
  std::fflush(stdout);
  FILE* pipe = popen(command.c_str(), "r");
  // Without a child its keys stay absent from times, and printRatio leaves those ratios out.
  if (!pipe) return;
  char line[4096];
  while (std::fgets(line, sizeof(line), pipe)) {
    // Lines with the marker carry data for the table; the rest is the child's ordinary report and
    // is echoed.
    char const* row = std::strstr(line, "VNTROW ");
    if (!row) {
      std::fputs(line, stdout);
      continue;
    }
    std::istringstream fields(row + 7);
    std::string name;
    fields >> name;
    // The skipped marker is 7 characters long, its space included. The row "vnt/SHA1_64K" from the
    // scalar child is stored as "openssl-scalar:vnt/SHA1_64K", apart from this process's own
    // "vnt/SHA1_64K".
    std::vector<double>& values = times[std::string(variant.name) + ":" + name];
    for (double value = 0; fields >> value;) values.push_back(value);
  }
  // Waits for the child to end, so the variants run one after the other and do not compete for the
  // CPU.
  pclose(pipe);
}

void printRatio(Times const& t, char const* label, std::string const& ours, std::string const& theirs,
                std::string const& theirLabel, char const* goal) {
  auto a = t.find(ours), b = t.find(theirs);
  // A row can be missing because a filter excluded it or its child did not run; the ratio is then
  // skipped without a message.
  if (a == t.end() || b == t.end()) return;
  benchsupport::Spread const ratio = benchsupport::pairedRatios(a->second, b->second);
  if (ratio.count == 0) return;
  std::printf("  %-34s %-38s %-20s  %s\n", label, theirLabel.c_str(), benchsupport::ratioText(ratio).c_str(), goal);
}

}  // namespace

int main(int rawArgc, char** rawArgv) {
  std::vector<char*> const withRepetitions = benchsupport::interleaved(rawArgc, rawArgv, 9);
  // The last element of the returned list is not an argument, hence the minus one.
  int const argc = static_cast<int>(withRepetitions.size()) - 1;
  char* const* const argv = withRepetitions.data();
  bool child = false;
  std::vector<char*> args;
  std::vector<std::string> passThrough;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], kChildFlag) == 0) {
      child = true;
      continue;
    }
    if (std::strcmp(argv[i], kPortableShaFlag) == 0) {
      // Done while the arguments are read, before any benchmark runs, so each SHA-1 and HMAC row
      // of this process is measured under the same setting.
      util::sha1::forcePortable(true);
      continue;
    }
    args.push_back(argv[i]);
    // The program name and the user's filter are held back: runChild sets its own filter, and a
    // second one later on the command line would replace it. 18 is the length of
    // "--benchmark_filter".
    if (i > 0 && std::strncmp(argv[i], "--benchmark_filter", 18) != 0) passThrough.push_back(argv[i]);
  }
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  registerAll();

  benchsupport::SideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (child) {
    std::printf("\n");
    for (auto const& [name, values] : reporter.all()) {
      std::printf("VNTROW %s", name.c_str());
      for (double value : values) std::printf(" %.6f", value);
      std::printf("\n");
    }
    return 0;
  }

  Times times = reporter.all();
  char self[4096];
  // Finds the running binary whatever argv[0] or the working directory is. readlink adds no
  // terminator, so one byte is reserved for it; if the call fails, the table shows just this
  // process's ratios.
  ssize_t const length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length > 0) {
    self[length] = '\0';
    for (auto const& variant : kVariants) runChild(self, variant, passThrough, times);
  }

  std::printf("\nTime ratios (vnt / reference; below 1 is faster than the reference), CPU time,\n"
              "interleaved repetitions: median (range):\n");
  std::printf("  %-34s %-38s %-20s  %s\n", "vnt row", "reference row", "ratio", "goal");
  struct Row {
    char const* variant;  // nullptr: this process
    char const* ours;
    char const* theirs;
    // Printed beside the ratio for the reader; nothing compares the two, and a missed goal does
    // not alter the exit code.
    char const* goal;
  } const rows[] = {
      {nullptr, "vnt/AES256CBC_Encrypt_64K", "openssl/AES256CBC_Encrypt_64K", ""},
      {"openssl-noaesni", "vnt/AES256CBC_Encrypt_64K", "openssl/AES256CBC_Encrypt_64K", ""},
      {"openssl-scalar", "vnt/AES256CBC_Encrypt_64K", "openssl/AES256CBC_Encrypt_64K", "<= 1.3 (table-based)"},
      {nullptr, "vnt/AES256CBC_Decrypt_64K", "openssl/AES256CBC_Decrypt_64K", ""},
      {"openssl-noaesni", "vnt/AES256CBC_Decrypt_64K", "openssl/AES256CBC_Decrypt_64K", ""},
      {"openssl-scalar", "vnt/AES256CBC_Decrypt_64K", "openssl/AES256CBC_Decrypt_64K", "<= 1.3 (table-based)"},
      {nullptr, "vnt/SHA1_64K", "openssl/SHA1_64K", "<= 1.2"},
      {"openssl-scalar", "vnt/SHA1_64K", "openssl/SHA1_64K", "(integer code on both sides)"},
      {nullptr, "vnt/CSHA1_64K", "openssl/SHA1_64K", "<= 1.2"},
      {"openssl-scalar", "vnt/CSHA1_64K", "openssl/SHA1_64K", "(integer code on both sides)"},
      {nullptr, "vnt/HMAC_SHA1/256", "openssl/HMAC_SHA1/256", "<= 1.5"},
      {"openssl-scalar", "vnt/HMAC_SHA1/256", "openssl/HMAC_SHA1/256", "(integer code on both sides)"},
      {nullptr, "vnt/HMAC_SHA1/256", "openssl/HMAC_SHA1_reused/256", "(context reused)"},
      {nullptr, "vnt/HMAC_SHA1/65536", "openssl/HMAC_SHA1/65536", "<= 1.2"},
      {nullptr, "vnt/HMAC_SHA1/65536", "openssl/HMAC_SHA1_reused/65536", "<= 1.2 (context reused)"},
      {"openssl-scalar", "vnt/HMAC_SHA1/65536", "openssl/HMAC_SHA1/65536", "(integer code on both sides)"},
      {nullptr, "vnt/CRC32_64K", "zlib/CRC32_64K", "<= 1.0"},
      {nullptr, "vnt/Base64_Encode_64K", "openssl/Base64_Encode_64K", "<= 1.5"},
      {nullptr, "vnt/Base64_Decode_64K", "openssl/Base64_Decode_64K", ""},
  };
  for (auto const& r : rows) {
    std::string const prefix = r.variant ? std::string(r.variant) + ":" : std::string();
    // Replaces the "openssl" before the slash with the variant's name: "openssl/SHA1_64K" becomes
    // "openssl-scalar/SHA1_64K". Each reference name therefore needs a slash.
    std::string const label = r.variant ? std::string(r.variant) + "/" + (std::strchr(r.theirs, '/') + 1) : r.theirs;
    // Both keys get the same prefix, so the two sides of a ratio come from the same process.
    printRatio(times, r.ours, prefix + r.ours, prefix + r.theirs, label, r.goal);
  }
  return 0;
}
