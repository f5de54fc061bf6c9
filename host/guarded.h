// Host memory with guard bytes on both sides, so that a host (or a test) can
// check that the driver wrote nothing outside the records it was handed.
// The region sits in a heap block of its own, so AddressSanitizer also sees
// accesses beyond the guards; its start is aligned for any record.
#ifndef VUREV_HOST_GUARDED_H
#define VUREV_HOST_GUARDED_H

#include <cstddef>
#include <cstring>
#include <vector>

namespace vurev::host {

template <typename T = unsigned char>
class Guarded {
 public:
  static constexpr std::size_t GuardSize = 64;
  static constexpr unsigned char GuardByte = 0xCB;

  // size bytes filled with fill; a T, or size bytes where T is a byte.
  explicit Guarded(unsigned char fill = 0, std::size_t size = sizeof(T))
      : size_(size), bytes_(size + 2 * GuardSize, GuardByte) {
    std::memset(Bytes(), fill, size_);
  }

  T* get() { return reinterpret_cast<T*>(Bytes()); }
  const T* get() const { return reinterpret_cast<const T*>(Bytes()); }
  T* operator->() { return get(); }
  T& operator*() { return *get(); }
  unsigned char* Bytes() { return bytes_.data() + GuardSize; }
  const unsigned char* Bytes() const { return bytes_.data() + GuardSize; }
  std::size_t Size() const { return size_; }

  bool GuardsIntact() const {
    for (std::size_t i = 0; i < GuardSize; ++i) {
      if (bytes_[i] != GuardByte || bytes_[GuardSize + size_ + i] != GuardByte) return false;
    }
    return true;
  }
  // A copy of the region between the guards.
  std::vector<unsigned char> Content() const { return {Bytes(), Bytes() + size_}; }

 private:
  std::size_t size_;
  std::vector<unsigned char> bytes_;  // heap: aligned for any T
};

}  // namespace vurev::host

#endif  // VUREV_HOST_GUARDED_H
