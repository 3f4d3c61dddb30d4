// Fuzz target for the channel decoders. Malformed input may only end in DecodeError; anything
// that decodes must survive re-encoding unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz_decode.h"
#include "messaging/codec.h"

namespace {

using namespace messaging;

// abort() turns a mismatch into a crash, which a fuzzing driver notices without reading stderr.
[[noreturn]] void roundTripMismatch(const char* what) {
  std::fprintf(stderr, "codec fuzz: %s changed after re-encoding\n", what);
  std::abort();
}

// Only the first decode sits inside the try. A DecodeError there means the input was rejected; one
// from the second decode, on bytes the encoder just made, escapes and ends the run.
void checkValue(std::span<const std::uint8_t> input) {
  Value value;
  try {
    value = decodeValue(input);
  } catch (const DecodeError&) {
    return;
  }
  ++fuzzDecodeCounts().values;
  // Values are compared rather than bytes, so an input that spells a value differently from the
  // encoder still passes.
  if (!(decodeValue(encodeValue(value)) == value)) roundTripMismatch("value");
}

void checkMethodCall(std::span<const std::uint8_t> input) {
  MethodCall call;
  try {
    call = decodeMethodCall(input);
  } catch (const DecodeError&) {
    return;
  }
  ++fuzzDecodeCounts().methodCalls;
  const MethodCall again = decodeMethodCall(encodeMethodCall(call));
  if (again.method != call.method || !(again.arguments == call.arguments)) {
    roundTripMismatch("method call");
  }
}

void checkEnvelope(std::span<const std::uint8_t> input) {
  ReplyEnvelope envelope;
  try {
    envelope = decodeEnvelope(input);
  } catch (const DecodeError&) {
    return;
  }
  ++fuzzDecodeCounts().envelopes;
  // isError picks the encoder, yet the comparison covers the fields of both kinds, so those that
  // were not encoded must also come out of both decodes equal.
  const Bytes encoded =
      envelope.isError
          ? encodeErrorEnvelope(envelope.errorCode, envelope.errorMessage, envelope.errorDetails)
          : encodeSuccessEnvelope(envelope.result);
  const ReplyEnvelope again = decodeEnvelope(encoded);
  if (again.isError != envelope.isError || !(again.result == envelope.result) ||
      again.errorCode != envelope.errorCode || again.errorMessage != envelope.errorMessage ||
      !(again.errorDetails == envelope.errorDetails)) {
    roundTripMismatch("reply envelope");
  }
}

}  // namespace

FuzzDecodeCounts& fuzzDecodeCounts() {
  static FuzzDecodeCounts counts;
  return counts;
}

// Every input goes to all three decoders, whichever format it was derived from; a rejection by one
// does not stop the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  checkValue(input);
  checkMethodCall(input);
  checkEnvelope(input);
  return 0;
}
