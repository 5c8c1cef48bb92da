#pragma once

// Reads and writes "tarvix.registry" the way the registry does, for tests.

#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "source/util/HexKey.h"
#include "util/AES.h"
#include "vnt/BuildSettings.h"

namespace testsupport {

inline std::string registryPath() { return appdata("tarvix.registry"); }

inline std::vector<unsigned char> registryKey() { return util::keyFromHex(VNT_REGISTRY_KEY); }

// The plain text of the registry file; "<undecryptable>" when it does not decrypt.
inline std::string readRegistryFile() {
  std::string const cipher = readFile(registryPath());
  std::vector<unsigned char> plain;
  util::AES aes(registryKey(), util::AES::KEY_LENGTH_AUTO, util::AES::PAD_MODE_RANDOM);
  if (!aes.decrypt(std::vector<unsigned char>(cipher.begin(), cipher.end()), plain)) return "<undecryptable>";
  return std::string(plain.begin(), plain.end());
}

inline void writeRegistryFile(std::string const& text) {
  std::vector<unsigned char> cipher;
  util::AES aes(registryKey(), util::AES::KEY_LENGTH_AUTO, util::AES::PAD_MODE_RANDOM);
  aes.encrypt(std::vector<unsigned char>(text.begin(), text.end()), cipher);
  writeFile(registryPath(), std::string(cipher.begin(), cipher.end()));
}

}  // namespace testsupport
