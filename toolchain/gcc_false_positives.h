#pragma once

// GCC 12 at -O3 warns "-Wrestrict" inside std::string's inlined memcpy when a string is built
// with operator+ or assigned from a literal (GCC bug 105329, fixed in later releases). The code
// is correct; wrap just the function that triggers it, and only for the compilers that need it.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define PORTAL_GCC12_STRING_RESTRICT_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define PORTAL_GCC12_STRING_RESTRICT_END _Pragma("GCC diagnostic pop")
#else
#define PORTAL_GCC12_STRING_RESTRICT_BEGIN
#define PORTAL_GCC12_STRING_RESTRICT_END
#endif
