// Runs the decoder fuzz target on inputs mutated from valid encodings, deterministically, so
// that it works without libFuzzer and gives the same inputs on every run.
// Usage: codec_fuzz_driver [number of inputs, default 100000]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fuzz_decode.h"
#include "messaging/codec.h"

namespace {

using namespace messaging;

Value nested(std::size_t depth, bool maps) {
  Value value = 1;
  for (std::size_t i = 0; i < depth; ++i) {
    value = maps ? Value(Map{{"k", std::move(value)}}) : Value(List{std::move(value)});
  }
  return value;
}

std::vector<Bytes> seedCorpus() {
  Map wide;
  for (int i = 0; i < 24; ++i) {
    wide.set("key" + std::to_string(i), i % 2 ? Value(i) : Value(i * 0.5));
  }
  const Value values[] = {
      nullptr,
      List{true, false, 0, -1, INT64_MIN, INT64_MAX, 800.0, -0.0},
      "Ünïcödé ✓ 日本 𝄞 plus a long enough ASCII run",
      Map{{"x", 10.5}, {"y", 20.25}, {"name", "é"}, {"list", List{List{}, Map{}}}},
      Value(std::move(wide)),
  };
  std::vector<Bytes> corpus;
  for (const Value& value : values) {
    corpus.push_back(encodeValue(value));
    corpus.push_back(encodeSuccessEnvelope(value));
    corpus.push_back(encodeMethodCall({"method", value}));
  }
  corpus.push_back(encodeMethodCall({"setPointerUpdate", List{7, 1, 10.5, 20.25, 1.0, 0.5}}));
  corpus.push_back(encodeErrorEnvelope("code", "message", Map{{"k", List{1, 2.0}}}));
  corpus.push_back(encodeErrorEnvelope("", std::nullopt, nullptr));
  // Deep values once each: unwinding out of them is slow under the sanitizers, and the
  // envelope and call decoders reach nesting through the same path.
  corpus.push_back(encodeValue(nested(kMaxNesting, false)));
  corpus.push_back(encodeValue(nested(kMaxNesting / 2, true)));
  return corpus;
}

class Mutator {
 public:
  explicit Mutator(std::vector<Bytes> corpus) : corpus_(std::move(corpus)) {}

  Bytes next() {
    Bytes input = pick();
    const std::size_t rounds = 1 + below(4);
    for (std::size_t i = 0; i < rounds; ++i) mutate(input);
    return input;
  }

 private:
  // Only the raw engine output is used: its sequence is fixed by the standard, unlike the
  // distributions'.
  std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : random_() % bound; }
  std::uint8_t randomByte() { return static_cast<std::uint8_t>(random_()); }
  const Bytes& pick() { return corpus_[below(corpus_.size())]; }

  void mutate(Bytes& input) {
    switch (below(7)) {
      case 0:  // flip one bit
        if (!input.empty()) input[below(input.size())] ^= static_cast<std::uint8_t>(1u << below(8));
        break;
      case 1:  // insert bytes
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(below(input.size() + 1)),
                     1 + below(4), randomByte());
        break;
      case 2:  // delete bytes
        if (!input.empty()) {
          const std::size_t at = below(input.size());
          const std::size_t count = std::min<std::size_t>(1 + below(4), input.size() - at);
          input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                      input.begin() + static_cast<std::ptrdiff_t>(at + count));
        }
        break;
      case 3:  // nudge a byte that may be a length, count or tag
        if (!input.empty()) {
          static constexpr int kNudges[] = {-2, -1, 1, 2, 0x40, 0x7f, 0x80};
          std::uint8_t& byte = input[below(input.size())];
          byte = static_cast<std::uint8_t>(byte + kNudges[below(std::size(kNudges))]);
        }
        break;
      case 4:  // overwrite with a forged long varint
        if (!input.empty()) {
          const std::size_t at = below(input.size());
          const std::size_t length = std::min<std::size_t>(1 + below(11), input.size() - at);
          for (std::size_t i = 0; i < length; ++i)
            input[at + i] = i + 1 < length ? 0xff : randomByte();
        }
        break;
      case 5: {  // splice: keep a head, append the tail of another seed
        const Bytes& other = pick();
        input.resize(below(input.size() + 1));
        input.insert(input.end(),
                     other.begin() + static_cast<std::ptrdiff_t>(below(other.size() + 1)),
                     other.end());
        break;
      }
      case 6:  // overwrite with random bytes
        for (std::size_t n = 1 + below(8); n > 0 && !input.empty(); --n) {
          input[below(input.size())] = randomByte();
        }
        break;
    }
  }

  std::vector<Bytes> corpus_;
  std::mt19937_64 random_{0x7a7121};
};

}  // namespace

int main(int argc, char** argv) {
  const unsigned long runs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const std::vector<Bytes> seeds = seedCorpus();
  for (const Bytes& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());

  Mutator mutator(seeds);
  for (unsigned long i = 0; i < runs; ++i) {
    const Bytes input = mutator.next();
    // An exactly sized copy, as libFuzzer gives, so that the sanitizers catch any overread.
    const auto exact = std::make_unique<std::uint8_t[]>(input.size());
    std::copy(input.begin(), input.end(), exact.get());
    LLVMFuzzerTestOneInput(exact.get(), input.size());
  }
  const FuzzDecodeCounts& counts = fuzzDecodeCounts();
  std::printf(
      "codec fuzz: %lu mutated inputs and %zu seeds, no faults; decoded %zu values, %zu method "
      "calls, %zu envelopes\n",
      runs, seeds.size(), counts.values, counts.methodCalls, counts.envelopes);
  return 0;
}
