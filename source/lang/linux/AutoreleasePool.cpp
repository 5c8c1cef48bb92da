#include "lang/AutoreleasePool.h"

namespace lang {

// Linux has no autorelease pools: the pool holds nothing and drains nothing.
class AutoreleasePool::Impl : public Object {};

AutoreleasePool::AutoreleasePool() : m_impl(new Impl) {}
AutoreleasePool::~AutoreleasePool() = default;

}  // namespace lang
