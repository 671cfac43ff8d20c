// The byte-window operations with arbitrary sizes, offsets and counts (near
// 2^32 too). Every buffer has poisoned canaries on both sides, so touching
// one is caught by AddressSanitizer, and writing one is seen afterwards; the
// result and every buffer must equal a plain reference.
//
// Input: byte 0 the operation (and whether the destination is the large
// bitmap itself), byte 1 the size, byte 2 how count and offset are drawn,
// bytes 3-10 their raw values, the rest the bitmaps' bytes.
#include <sanitizer/asan_interface.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "utl/bitmap.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const char *what, int op, uint32_t size, uint32_t count, uint32_t offset) {
    std::fprintf(stderr, "bitmap_window_fuzz: %s (operation %d, size %u, count %u, offset %u)\n",
                 what, op, size, count, offset);
    std::abort();
}

constexpr size_t kPad = 16;
constexpr uint8_t kCanary = 0xC5;

// n bytes between two poisoned canaries.
class Guarded {
  public:
    explicit Guarded(const Bytes &init) : n_(init.size()), raw_(new uint8_t[n_ + 2 * kPad]) {
        std::memset(raw_.get(), kCanary, n_ + 2 * kPad);
        if (n_ != 0)
            std::memcpy(p(), init.data(), n_);
        ASAN_POISON_MEMORY_REGION(raw_.get(), kPad);
        ASAN_POISON_MEMORY_REGION(p() + n_, kPad);
    }
    ~Guarded() { ASAN_UNPOISON_MEMORY_REGION(raw_.get(), n_ + 2 * kPad); }
    uint8_t *p() { return raw_.get() + kPad; }
    // The bytes, after checking both canaries.
    bool holds(const Bytes &want) {
        ASAN_UNPOISON_MEMORY_REGION(raw_.get(), n_ + 2 * kPad);
        bool ok = want.size() == n_ && (n_ == 0 || std::memcmp(p(), want.data(), n_) == 0);
        for (size_t i = 0; i < kPad; ++i)
            ok = ok && raw_[i] == kCanary && p()[n_ + i] == kCanary;
        ASAN_POISON_MEMORY_REGION(raw_.get(), kPad);
        ASAN_POISON_MEMORY_REGION(p() + n_, kPad);
        return ok;
    }

  private:
    size_t n_;
    std::unique_ptr<uint8_t[]> raw_;
};

uint32_t bits(uint8_t b) {
    return static_cast<uint32_t>(__builtin_popcount(b));
}

// The reference: the same operations on vectors, the window tested in 64 bits.
struct Ref {
    Bytes dst, large, small;
    uint32_t size, count, offset;
    bool valid() const { return uint64_t(offset) + count <= size; }
    uint8_t &L(uint32_t i) { return large[offset + i]; }
};

uint32_t reference(int op, Ref &r, bool in_place) {
    if (!r.valid())
        return 0;
    Bytes &dst = in_place ? r.large : r.dst;
    uint32_t n = 0;
    switch (op) {
    case 0: // Or_2ListDiffSize
        for (uint32_t i = 0; i < r.count; ++i)
            r.L(i) |= r.small[i];
        return 1;
    case 1: // And_2ListDiffSize
        for (uint32_t i = 0; i < r.count; ++i)
            dst[r.offset + i] = r.L(i) & r.small[i];
        return 1;
    case 2: // Xor_2ListDiffSize
        for (uint32_t i = 0; i < r.count; ++i)
            dst[r.offset + i] = r.L(i) ^ r.small[i];
        return 1;
    case 3: // Maskout_ListDiffSize
        for (uint32_t i = 0; i < r.count; ++i)
            dst[r.offset + i] = r.L(i) & ~r.small[i];
        return 1;
    case 4: // Not_DiffSize
        for (uint32_t i = 0; i < r.count; ++i)
            r.L(i) = ~r.L(i);
        return 1;
    case 5: // Set_ListDiffSize
        for (uint32_t i = 0; i < r.count; ++i)
            r.L(i) = r.small[i];
        return 1;
    case 6: // Get_ListDiffSize
        for (uint32_t i = 0; i < r.count; ++i)
            r.small[i] = r.L(i);
        return 1;
    case 7: // Clear_ListDiffSize
        for (uint32_t i = 0; i < r.count; ++i)
            r.L(i) = 0;
        return 1;
    case 8: // Is_OverlapDiffSize
        for (uint32_t i = 0; i < r.count; ++i)
            if (r.L(i) & r.small[i])
                return 1;
        return 0;
    case 9: // Get_MembersDiffSize
        for (uint32_t i = 0; i < r.count; ++i)
            n += bits(r.L(i));
        return n;
    case 10: // Get_ListSpecificSize (destination: dst, source: large)
        r.dst.assign(r.size, 0);
        for (uint32_t i = 0; i < r.count; ++i)
            r.dst[r.offset + i] = r.L(i);
        return 1;
    case 11: // Maskout_ListSpecificSize (destination: large, mask: dst)
        for (uint32_t i = 0; i < r.count; ++i)
            r.L(i) &= ~r.dst[r.offset + i];
        return 1;
    case 12: // Or_2ListSpecificSize (destination: large, source: dst)
        for (uint32_t i = 0; i < r.count; ++i)
            r.L(i) |= r.dst[r.offset + i];
        return 1;
    default: // Get_MembersExceptSpecificSize
        for (uint32_t i = 0; i < r.size; ++i)
            if (i < r.offset || i >= r.offset + r.count)
                n += bits(r.large[i]);
        return n;
    }
}

uint32_t call(int op, uint8_t *dst, uint8_t *large, uint8_t *small, uint32_t size, uint32_t count,
              uint32_t offset) {
    switch (op) {
    case 0:
        return UTL_BITMAP_Or_2ListDiffSize(large, small, size, count, offset);
    case 1:
        return UTL_BITMAP_And_2ListDiffSize(dst, large, small, size, count, offset);
    case 2:
        return UTL_BITMAP_Xor_2ListDiffSize(dst, large, small, size, count, offset);
    case 3:
        return UTL_BITMAP_Maskout_ListDiffSize(dst, large, small, size, count, offset);
    case 4:
        return UTL_BITMAP_Not_DiffSize(large, size, count, offset);
    case 5:
        return UTL_BITMAP_Set_ListDiffSize(large, small, size, count, offset);
    case 6:
        return UTL_BITMAP_Get_ListDiffSize(large, small, size, count, offset);
    case 7:
        return UTL_BITMAP_Clear_ListDiffSize(large, size, count, offset);
    case 8:
        return UTL_BITMAP_Is_OverlapDiffSize(large, small, size, count, offset);
    case 9:
        return UTL_BITMAP_Get_MembersDiffSize(large, size, count, offset);
    case 10:
        return UTL_BITMAP_Get_ListSpecificSize(dst, large, size, count, offset);
    case 11:
        return UTL_BITMAP_Maskout_ListSpecificSize(large, dst, size, count, offset);
    case 12:
        return UTL_BITMAP_Or_2ListSpecificSize(large, dst, size, count, offset);
    default:
        return UTL_BITMAP_Get_MembersExceptSpecificSize(large, size, count, offset);
    }
}

// count or offset, drawn so that edges and values near 2^32 come often.
uint32_t draw(unsigned mode, uint32_t raw, uint32_t size) {
    switch (mode & 3) {
    case 0:
        return raw % (size + 2); // inside, at and just past the edge
    case 1:
        return 0xFFFFFFFFu - raw % 4; // near 2^32
    case 2:
        return raw % 4;
    default:
        return raw;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size_in) {
    if (size_in < 11)
        return 0;
    const int op = data[0] % 14;
    const bool in_place = (data[0] / 14) % 2 && op >= 1 && op <= 3;
    const uint32_t size = data[1] % 81;
    uint32_t raw_count, raw_offset;
    std::memcpy(&raw_count, data + 3, 4);
    std::memcpy(&raw_offset, data + 7, 4);
    const uint32_t count = draw(data[2], raw_count, size);
    const uint32_t offset = draw(data[2] >> 2, raw_offset, size);

    const uint8_t *fill = data + 11;
    const size_t fill_n = size_in - 11;
    size_t at = 0;
    auto bytes = [&](size_t n) {
        Bytes b(n);
        for (auto &x : b)
            x = fill_n == 0 ? 0x3C : fill[at++ % fill_n];
        return b;
    };
    Ref r;
    r.size = size;
    r.count = count;
    r.offset = offset;
    r.large = bytes(size);
    r.dst = bytes(size);
    // The small bitmap is count bytes for a valid window; nothing may be read
    // of it otherwise.
    r.small = bytes(r.valid() ? count : std::min<uint32_t>(count, 64));

    Guarded large(r.large), dst(r.dst), small(r.small);
    const uint32_t got =
        call(op, in_place ? large.p() : dst.p(), large.p(), small.p(), size, count, offset);
    const uint32_t want = reference(op, r, in_place);
    if (got != want)
        fail("result differs from the reference", op, size, count, offset);
    if (!large.holds(r.large) || !dst.holds(r.dst) || !small.holds(r.small))
        fail("buffers differ from the reference, or a canary was hit", op, size, count, offset);
    return 0;
}
