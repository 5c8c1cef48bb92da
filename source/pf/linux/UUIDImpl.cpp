/*
 * Builds each UUID from 16 fresh system random bytes, keeping no state between calls.
 */
#include "source/pf/UUIDImpl.h"

#include "source/util/SystemRandom.h"

namespace pf {

namespace {

class RandomUUID : public UUID::Impl {
 public:
  std::string generateUUID() override {
    unsigned char random[16];
    // The array starts uninitialised, so it must be filled before formatting.
    util::detail::fillSystemRandom(random, sizeof random);
    return detail::randomUUIDText(random);
  }
};

}  // namespace

bool UUID::Impl::isSupported() { return true; }
UUID::Impl* UUID::Impl::create() { return new RandomUUID(); }

}  // namespace pf
