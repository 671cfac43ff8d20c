// MAC addresses: six bytes as they stand in an Ethernet header, read as one
// unsigned 48-bit number with byte 0 the most significant. Nothing here locks
// or allocates.
#ifndef KELVOR_UTL_MAC_H
#define KELVOR_UTL_MAC_H

#include <stdint.h>

extern "C" {

// mac becomes (mac + addend) mod 2^48, for every addend; a carry or borrow out
// of byte 0 is dropped. Bytes are walked from byte 5 towards byte 0 and the
// walk stops at the first byte that passes nothing on: bytes in front of it
// are neither read nor written. Returns the index of the byte the walk would
// have visited next: 4 when it stopped at byte 5, -1 when it reached byte 0.
int32_t UTL_MAC_Add(uint8_t *mac, int32_t addend);

// The MAC unit's 20-byte text buffer, the same address on every call. Nothing
// writes it, so it always holds the empty text; callers only read it.
char *UTL_MAC_ToString(void);

} // extern "C"

#endif
