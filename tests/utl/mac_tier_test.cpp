/*
 * Runs both tiers of UTL_MAC_Add on equal copies of one address and expects different
 * UTL_MAC_ToString pointers, which shows that two separate functions are linked.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "tests/utl/portable.h"
#include "utl/mac.h"

KELVOR_PORTABLE(UTL_MAC_Add);
KELVOR_PORTABLE(UTL_MAC_ToString);

TEST(MacTier, AgreesWithPortable) {
    for (int32_t addend : {0, 1, -1, 255, 256, -257, INT32_MAX, INT32_MIN}) {
        uint8_t a[6] = {0xff, 0, 0xff, 1, 0xfe, 0xff}, b[6];
        memcpy(b, a, 6);
        EXPECT_EQ(UTL_MAC_Add(a, addend), portable_UTL_MAC_Add(b, addend)) << addend;
        EXPECT_EQ(0, memcmp(a, b, 6)) << addend;
    }
    EXPECT_NE(UTL_MAC_ToString(), portable_UTL_MAC_ToString());
}
