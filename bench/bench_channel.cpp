// A method-channel round trip: the UI side invokes a method, the handler on the other side
// answers, and the future completes through the UI thread's event loop.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEventLoop>

#include <memory>

#include "async/channels.h"
#include "base/thread_task_runner.h"

namespace {

void answerEveryCall(messaging::BinaryMessenger& hostSide) {
  messaging::MethodChannel(hostSide, "bench/channel")
      .setMethodCallHandler(
          [](messaging::MethodCall, messaging::MethodChannel::ResultCallback respond) {
            respond(messaging::MethodResult::success());
          });
}

void roundTrip(benchmark::State& state, messaging::InProcessMessenger& messenger,
               bool waitForEvents) {
  answerEveryCall(messenger.host());
  async::MethodChannel channel("bench/channel", &messenger.ui());
  const messaging::Value arguments(
      messaging::List{std::int64_t{7}, std::int64_t{1}, 10.5, 20.25, 1.0, 0.5});
  for (auto _ : state) {
    bool done = false;
    channel.invokeMethod("setPointerUpdate", arguments).listen([&](const messaging::Value&) {
      done = true;
    });
    while (!done) {
      QCoreApplication::processEvents(waitForEvents ? QEventLoop::WaitForMoreEvents
                                                    : QEventLoop::AllEvents);
    }
  }
}

// The host answers on its own thread, as the web view host does.
void BM_RoundTripToHostThread(benchmark::State& state) {
  auto hostRunner = std::make_shared<base::ThreadTaskRunner>();
  messaging::InProcessMessenger messenger(async::uiTaskRunner(), hostRunner);
  roundTrip(state, messenger, true);
}
BENCHMARK(BM_RoundTripToHostThread)->Unit(benchmark::kMicrosecond);

// Both sides on the UI thread: the cost of the messaging and async layers alone.
void BM_RoundTripOnUiThread(benchmark::State& state) {
  messaging::InProcessMessenger messenger(async::uiTaskRunner(), async::uiTaskRunner());
  roundTrip(state, messenger, false);
}
BENCHMARK(BM_RoundTripOnUiThread)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
