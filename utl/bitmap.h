// Port bitmaps: sets of ports (3 bytes, items 1-24) or VLAN ids (512 bytes,
// items 1-4096) as bit arrays, with their text form "1-3,5,7-9".
//
// Layout: item N (numbered from 1) is bit 0x80 >> ((N - 1) % 8) of byte
// (N - 1) / 8; a bitmap of size bytes holds items 1 to 8 * size, and every
// bit is an item. The size is always passed beside the bitmap; no function
// checks its pointers, and no output buffer comes with a capacity: callers
// pass buffers of the sizes stated here. Nothing here locks or allocates.
#ifndef KELVOR_UTL_BITMAP_H
#define KELVOR_UTL_BITMAP_H

#include <stdint.h>

extern "C" {

// --- Single items, fills, searches and counts ------------------------------

// 1 when item was set; 0 when item is 0 or above 8 * size (bitmap unchanged).
uint32_t UTL_BITMAP_Set_Bit(uint8_t *bitmap, uint32_t item, uint32_t size);
// 1 when item was cleared; 0 when item is out of range (bitmap unchanged).
uint32_t UTL_BITMAP_Clear_Bit(uint8_t *bitmap, uint32_t item, uint32_t size);
// 1 when item is set; 0 when it is clear or out of range.
uint32_t UTL_BITMAP_Is_BitSet(const uint8_t *bitmap, uint32_t item, uint32_t size);
// Every byte becomes 0xFF (every item set, beyond a device's ports too).
void UTL_BITMAP_Set_AllBit(uint8_t *bitmap, uint32_t size);
// Every byte becomes 0.
void UTL_BITMAP_Clear_List(uint8_t *bitmap, uint32_t size);
// The lowest set item; -1 when none is set or size is 0.
int32_t UTL_BITMAP_Get_FirstBit(const uint8_t *bitmap, uint32_t size);
// Forward walk: start with *cursor = 0. 1 with *cursor set to the lowest set
// item above it; 0 when there is none (cursor unchanged). A cursor of
// 8 * size or more gives 0 and reads nothing.
uint32_t UTL_BITMAP_Get_NextBit(const uint8_t *bitmap, uint32_t *cursor, uint32_t size);
// Backward walk: start with *cursor = 8 * size + 1. 1 with *cursor set to the
// highest set item below it; 0 when there is none (cursor unchanged). Takes
// no size: the caller keeps *cursor at most 8 * size + 1.
uint32_t UTL_BITMAP_Get_PrevBit(const uint8_t *bitmap, uint32_t *cursor);
// 1 when any item is set; 0 otherwise and for size 0.
uint32_t UTL_BITMAP_Is_AnyBitSet(const uint8_t *bitmap, uint32_t size);
// The number of set items; 0 for size 0.
uint32_t UTL_BITMAP_Get_Members(const uint8_t *bitmap, uint32_t size);

// --- Whole bitmaps of one size --------------------------------------------
// Combining operations and the complement read byte i of their inputs before
// writing byte i, so the destination may be either input.

// 1 when some item is set in both; 0 otherwise and for size 0.
uint32_t UTL_BITMAP_Is_Overlap(const uint8_t *first, const uint8_t *second, uint32_t size);
// 1 when every item of second is also in first (second inside first); 1 for size 0.
uint32_t UTL_BITMAP_Is_Subset(const uint8_t *first, const uint8_t *second, uint32_t size);
// destination = first OR second.
void UTL_BITMAP_Or_2List(uint8_t *destination, const uint8_t *first, const uint8_t *second,
                         uint32_t size);
// destination = first AND second.
void UTL_BITMAP_And_2List(uint8_t *destination, const uint8_t *first, const uint8_t *second,
                          uint32_t size);
// destination = first XOR second.
void UTL_BITMAP_Xor_2List(uint8_t *destination, const uint8_t *first, const uint8_t *second,
                          uint32_t size);
// destination = first AND NOT second (the items of second removed from first).
void UTL_BITMAP_Maskout_List(uint8_t *destination, const uint8_t *first, const uint8_t *second,
                             uint32_t size);
// destination = NOT source, over all 8 * size items.
void UTL_BITMAP_Not(uint8_t *destination, const uint8_t *source, uint32_t size);
// 1 when all bytes are equal; 1 for size 0.
uint32_t UTL_BITMAP_Is_Equal(const uint8_t *first, const uint8_t *second, uint32_t size);
// Mirror: item N of source becomes item 8 * size + 1 - N of destination. The
// destination is cleared first, so it must not overlap the source. Always 1.
uint32_t UTL_BITMAP_Reverse_List(const uint8_t *source, uint8_t *destination, uint32_t size);

// --- Byte windows ---------------------------------------------------------
// A window is count bytes from byte offset of a bitmap of size bytes; it is
// valid when offset + count <= size, the sum taken without wrap-around, so an
// offset or count near 2^32 is refused. Count 0 is valid for every offset up
// to size. Every member returns 0 and touches nothing for an invalid window.
// DiffSize members pair a large bitmap (size bytes) with a small one (count
// bytes) standing for the window: small[i] stands for large[offset + i].
// SpecificSize members pair two bitmaps of size bytes on the same window.
// Only window bytes are written, unless said otherwise. Each window byte is
// read before it is written, so a destination may be the large bitmap, or the
// mask or source of its SpecificSize member (Get_ListSpecificSize excepted).
// Results are 1 unless said otherwise.

// large[offset + i] |= small[i].
uint32_t UTL_BITMAP_Or_2ListDiffSize(uint8_t *large, const uint8_t *small, uint32_t size,
                                     uint32_t count, uint32_t offset);
// destination[offset + i] = large[offset + i] AND small[i].
uint32_t UTL_BITMAP_And_2ListDiffSize(uint8_t *destination, const uint8_t *large,
                                      const uint8_t *small, uint32_t size, uint32_t count,
                                      uint32_t offset);
// destination[offset + i] = large[offset + i] XOR small[i].
uint32_t UTL_BITMAP_Xor_2ListDiffSize(uint8_t *destination, const uint8_t *large,
                                      const uint8_t *small, uint32_t size, uint32_t count,
                                      uint32_t offset);
// destination[offset + i] = large[offset + i] AND NOT small[i].
uint32_t UTL_BITMAP_Maskout_ListDiffSize(uint8_t *destination, const uint8_t *large,
                                         const uint8_t *small, uint32_t size, uint32_t count,
                                         uint32_t offset);
// bitmap[offset + i] = NOT bitmap[offset + i].
uint32_t UTL_BITMAP_Not_DiffSize(uint8_t *bitmap, uint32_t size, uint32_t count, uint32_t offset);
// large[offset + i] = small[i].
uint32_t UTL_BITMAP_Set_ListDiffSize(uint8_t *large, const uint8_t *small, uint32_t size,
                                     uint32_t count, uint32_t offset);
// small[i] = large[offset + i]; only the small bitmap is written.
uint32_t UTL_BITMAP_Get_ListDiffSize(const uint8_t *large, uint8_t *small, uint32_t size,
                                     uint32_t count, uint32_t offset);
// bitmap[offset + i] = 0.
uint32_t UTL_BITMAP_Clear_ListDiffSize(uint8_t *bitmap, uint32_t size, uint32_t count,
                                       uint32_t offset);
// 1 when a window byte shares a bit with its small byte; 0 otherwise, for
// count 0 and for an invalid window.
uint32_t UTL_BITMAP_Is_OverlapDiffSize(const uint8_t *large, const uint8_t *small, uint32_t size,
                                       uint32_t count, uint32_t offset);
// The number of set items inside the window; 0 for an invalid window.
uint32_t UTL_BITMAP_Get_MembersDiffSize(const uint8_t *bitmap, uint32_t size, uint32_t count,
                                        uint32_t offset);
// All size bytes of destination become 0, then the window is copied from
// source. The destination must not overlap the source.
uint32_t UTL_BITMAP_Get_ListSpecificSize(uint8_t *destination, const uint8_t *source, uint32_t size,
                                         uint32_t count, uint32_t offset);
// destination[offset + i] &= NOT mask[offset + i].
uint32_t UTL_BITMAP_Maskout_ListSpecificSize(uint8_t *destination, const uint8_t *mask,
                                             uint32_t size, uint32_t count, uint32_t offset);
// destination[offset + i] |= source[offset + i].
uint32_t UTL_BITMAP_Or_2ListSpecificSize(uint8_t *destination, const uint8_t *source, uint32_t size,
                                         uint32_t count, uint32_t offset);
// The number of set items outside the window (all of them for count 0); 0
// for an invalid window.
uint32_t UTL_BITMAP_Get_MembersExceptSpecificSize(const uint8_t *bitmap, uint32_t size,
                                                  uint32_t count, uint32_t offset);

// --- Text form ------------------------------------------------------------
// Set items in ascending order, comma-separated, each run of two or more
// written first-last: "1-3,5,7-9". An empty set, and size 0, give "".

// Writes the whole text into destination, which must hold it and its NUL
// (at most 41 characters for 3 bytes, 12916 for 512 bytes). Returns
// destination; null when destination is null.
char *UTL_BITMAP_To_PortString(const uint8_t *bitmap, uint32_t size, char *destination);
// The text in a static 255-byte buffer, valid until the next call (shared by
// all callers, no lock). A text longer than 254 characters is cut after the
// last whole number or range that fits, so it lists the lowest items.
char *UTL_BITMAP_ToStr(const uint8_t *bitmap, uint32_t size);

// --- Parsers --------------------------------------------------------------
// Both clear the bitmap, then set the items read; on failure the items set
// before it stay set. Numbers are read in place: blanks and tabs around them
// are allowed, a leading 0 means octal, and a list whose last character is
// 'h' or 'H' is read in base 16. The text is only read, never past its NUL.

// Port list into a 3-byte bitmap. 0 read; 1 a number missing or outside
// 1-24; 2 a character, or a second hyphen in one item, not allowed.
uint32_t UTL_BITMAP_Parse_Portlist(const char *text, uint8_t *bitmap);
// VLAN list into a 512-byte bitmap. 0 read (the empty text too); 1 a number
// before the last comma missing or outside 1-4095. The item after the last
// comma is applied unchecked: what lies outside 1-4096 is left out.
uint32_t UTL_BITMAP_Parse_Vlanlist(const char *text, uint8_t *bitmap);

} // extern "C"

namespace kelvor {

// Bytes of the bitmaps the parsers fill: a port set (items 1-24) and a VLAN
// set (items 1-4096).
constexpr uint32_t kPortBitmapBytes = 3;
constexpr uint32_t kVlanBitmapBytes = 512;

} // namespace kelvor

#endif
