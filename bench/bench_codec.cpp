// Cost of the channel codec on the hottest message: a pointer update sent on every mouse move.
// Budget: encode plus decode of one call within 1 microsecond.

#include <benchmark/benchmark.h>

#include "messaging/codec.h"

namespace {

using namespace messaging;

MethodCall pointerUpdate() { return {"setPointerUpdate", List{7, 1, 10.5, 20.25, 1.0, 0.5}}; }

void BM_EncodeDecodePointerUpdate(benchmark::State& state) {
  const MethodCall call = pointerUpdate();
  for (auto _ : state) {
    Bytes encoded = encodeMethodCall(call);
    benchmark::DoNotOptimize(encoded.data());
    MethodCall decoded = decodeMethodCall(encoded);
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_EncodeDecodePointerUpdate);

void BM_EncodePointerUpdate(benchmark::State& state) {
  const MethodCall call = pointerUpdate();
  for (auto _ : state) {
    Bytes encoded = encodeMethodCall(call);
    benchmark::DoNotOptimize(encoded.data());
  }
}
BENCHMARK(BM_EncodePointerUpdate);

void BM_DecodePointerUpdate(benchmark::State& state) {
  const Bytes encoded = encodeMethodCall(pointerUpdate());
  for (auto _ : state) {
    MethodCall decoded = decodeMethodCall(encoded);
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_DecodePointerUpdate);

}  // namespace

BENCHMARK_MAIN();
