#pragma once

namespace vnt {

// A flow: one relay session between players.
class Flow {
 public:
  class Impl;

 private:
  Impl* m_impl;
};

}  // namespace vnt
