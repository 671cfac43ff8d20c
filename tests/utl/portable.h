// The portable tier beside the MIPS tier, for the tier tests (NAME_tier_test.cpp,
// built in MIPS builds only): kelvor_utl_portable holds the portable files that
// utl/mips/ replaces, each global symbol renamed portable_NAME.
//   KELVOR_PORTABLE(UTL_IP_Checksum);  // declares portable_UTL_IP_Checksum
#ifndef KELVOR_TESTS_UTL_PORTABLE_H
#define KELVOR_TESTS_UTL_PORTABLE_H

// After the unit's own header: the portable function has its declaration's type.
#define KELVOR_PORTABLE(name) extern "C" decltype(::name) portable_##name

#endif
