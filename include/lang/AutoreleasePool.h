#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace lang {

// Scope around a thread body: platform objects created on the thread are freed
// when the pool is destroyed. Platforms without such pools keep an empty one.
class AutoreleasePool : public Object {
 public:
  class Impl;

  AutoreleasePool();
  ~AutoreleasePool() override;
  AutoreleasePool(AutoreleasePool const&) = delete;
  AutoreleasePool& operator=(AutoreleasePool const&) = delete;

 private:
  Ptr<Impl> m_impl;
};

}  // namespace lang
