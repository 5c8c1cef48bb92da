#pragma once

#include <cstddef>
#include <map>
#include <utility>

#include "lang/Mutex.h"

namespace vnt {

// A map whose every operation holds its mutex for the whole run.
template <class K, class V>
class ConcurrentMap {
 public:
  void insert(std::pair<K const, V> const& entry) {
    lang::Mutex::Lock lock(m_mutex);
    m_map.insert(entry);
  }

  bool contains(K const& key) {
    lang::Mutex::Lock lock(m_mutex);
    return m_map.find(key) != m_map.end();
  }

  // A key of K() names no entry.
  size_t erase(K const& key) {
    if (key == K()) return 0;
    lang::Mutex::Lock lock(m_mutex);
    return m_map.erase(key);
  }

  // Removes every entry holding `value`.
  size_t eraseValue(V const& value) {
    lang::Mutex::Lock lock(m_mutex);
    size_t count = 0;
    for (auto it = m_map.begin(); it != m_map.end();) {
      if (it->second == value) {
        it = m_map.erase(it);
        ++count;
      } else {
        ++it;
      }
    }
    return count;
  }

  size_t sizeOfValue(V const& value) {
    lang::Mutex::Lock lock(m_mutex);
    size_t count = 0;
    for (auto const& entry : m_map)
      if (entry.second == value) ++count;
    return count;
  }

  size_t size() {
    lang::Mutex::Lock lock(m_mutex);
    return m_map.size();
  }

  size_t clear() {
    lang::Mutex::Lock lock(m_mutex);
    size_t count = m_map.size();
    m_map.clear();
    return count;
  }

 private:
  lang::Mutex m_mutex;
  std::map<K, V> m_map;
};

}  // namespace vnt
