// Test support: buffers whose bounds a test can check. Byte buffers with
// guard bytes on both sides show that code wrote nothing outside the bytes
// it was given; texts in heap blocks of exactly their length and NUL let the
// sanitizer build catch a read past the NUL.
#ifndef KELVOR_TESTS_SUPPORT_GUARDED_H
#define KELVOR_TESTS_SUPPORT_GUARDED_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kelvor::test {

// "[0F A0 ...]", for failure messages.
inline std::string hex(const std::vector<uint8_t> &b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t v : b) {
        if (!s.empty())
            s += ' ';
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return "[" + s + "]";
}

// A copy of s in a heap block that ends with its NUL.
inline std::unique_ptr<char[]> exact_copy(const std::string &s) {
    auto p = std::make_unique<char[]>(s.size() + 1);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

// A copy of bytes between guards; data() is what the code under test gets.
class Guarded {
  public:
    explicit Guarded(const std::vector<uint8_t> &bytes) : raw_(bytes.size() + 2 * kPad, kGuard) {
        // A loop, not std::copy: GCC 12 at -O3 takes an inlined copy of an
        // empty vector for an out-of-bounds one (-Warray-bounds).
        for (size_t i = 0; i < bytes.size(); ++i)
            raw_[kPad + i] = bytes[i];
    }
    uint8_t *data() { return raw_.data() + kPad; }
    std::vector<uint8_t> bytes() const {
        return std::vector<uint8_t>(raw_.begin() + kPad, raw_.end() - kPad);
    }
    bool guards_intact() const {
        for (size_t i = 0; i < kPad; ++i) {
            if (raw_[i] != kGuard || raw_[raw_.size() - 1 - i] != kGuard)
                return false;
        }
        return true;
    }

  private:
    static constexpr size_t kPad = 16;
    static constexpr uint8_t kGuard = 0xA5;
    std::vector<uint8_t> raw_;
};

} // namespace kelvor::test

#endif
