#include "platform/web/body_buffer.h"

#include <sys/mman.h>

#include <cstring>

namespace platform::web {

BodyBuffer::~BodyBuffer() { Drop(); }

bool BodyBuffer::Append(const char* data, size_t size, size_t bound) {
  if (m_data == nullptr) {
    if (bound == 0) return size == 0;
    void* mapped = mmap(nullptr, bound, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return false;
    m_data = static_cast<char*>(mapped);
    m_capacity = bound;
  }
  if (size > m_capacity - m_size) return false;
  std::memcpy(m_data + m_size, data, size);
  m_size += size;
  return true;
}

void BodyBuffer::Drop() {
  if (m_data != nullptr) munmap(m_data, m_capacity);
  m_data = nullptr;
  m_size = 0;
  m_capacity = 0;
}

}  // namespace platform::web
