#include "platform/web/body_buffer.h"

#include <cstdlib>
#include <cstring>

namespace platform::web {

BodyBuffer::~BodyBuffer() { Drop(); }

bool BodyBuffer::Append(const char* data, size_t size, size_t bound) {
  if (m_data == nullptr) {
    if (bound == 0) return size == 0;
    // From the heap, not a mapping of its own: thousands of bodies a second each mapped,
    // faulted in and unmapped hold every serving thread on the process's one map lock.
    m_data = static_cast<char*>(std::malloc(bound));
    if (m_data == nullptr) return false;
    m_capacity = bound;
  }
  if (size > m_capacity - m_size) return false;
  std::memcpy(m_data + m_size, data, size);
  m_size += size;
  return true;
}

void BodyBuffer::Drop() {
  std::free(m_data);
  m_data = nullptr;
  m_size = 0;
  m_capacity = 0;
}

}  // namespace platform::web
