// Host memory with guard bytes on both sides, for tests that check that the
// driver writes nothing outside what the host handed over.
#ifndef VUREV_TESTS_HARDENING_GUARDED_H
#define VUREV_TESTS_HARDENING_GUARDED_H

#include <cstddef>
#include <cstring>
#include <vector>

namespace vurev::test {

template <typename T>
class Guarded {
 public:
  static constexpr std::size_t GuardSize = 64;
  static constexpr unsigned char GuardByte = 0xCB;

  explicit Guarded(unsigned char fill = 0, std::size_t size = sizeof(T))
      : size_(size), bytes_(size + 2 * GuardSize, GuardByte) {
    std::memset(Bytes(), fill, size_);
  }

  T* get() { return reinterpret_cast<T*>(Bytes()); }
  T* operator->() { return get(); }
  T& operator*() { return *get(); }
  unsigned char* Bytes() { return bytes_.data() + GuardSize; }
  std::size_t Size() const { return size_; }

  bool GuardsIntact() const {
    for (std::size_t i = 0; i < GuardSize; ++i) {
      if (bytes_[i] != GuardByte || bytes_[GuardSize + size_ + i] != GuardByte) return false;
    }
    return true;
  }
  std::vector<unsigned char> Content() const {
    return {bytes_.begin() + GuardSize, bytes_.begin() + GuardSize + size_};
  }

 private:
  std::size_t size_;
  std::vector<unsigned char> bytes_;  // heap: aligned for any T
};

}  // namespace vurev::test

#endif  // VUREV_TESTS_HARDENING_GUARDED_H
