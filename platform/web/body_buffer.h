// The body of one request as it arrives, on the heap: what thousands of bodies freed is
// handed back to the system by the web server's trim once enough has ended (at most once a
// second). Owned by its request, used by one thread at a time.
#pragma once

#include <cstddef>
#include <string>

namespace platform::web {

class BodyBuffer {
 public:
  BodyBuffer() = default;
  ~BodyBuffer();
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;

  // Appends, with room for `bound` bytes in all made at the first call; false, nothing
  // appended, when the bytes would pass that bound or no memory is to be had.
  bool Append(const char* data, size_t size, size_t bound);
  size_t Size() const { return m_size; }
  std::string Text() const { return std::string(m_data != nullptr ? m_data : "", m_size); }
  // Frees the memory.
  void Drop();

 private:
  char* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

}  // namespace platform::web
