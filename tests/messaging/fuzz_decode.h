#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// How many inputs each decoder accepted, so a driver can show that mutation reaches past the
// error paths.
struct FuzzDecodeCounts {
  std::size_t values = 0;
  std::size_t methodCalls = 0;
  std::size_t envelopes = 0;
};
FuzzDecodeCounts& fuzzDecodeCounts();
