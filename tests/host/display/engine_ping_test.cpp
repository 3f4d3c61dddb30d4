/*
 * Checks the wait for a window's client on a real display, where the test thread calls sync() and
 * a second thread plays the client. The two sides use separate X connections, and the test leaves
 * the browser's connection alone while a PingAnswers runs on it. Pings sent while none runs stay
 * queued there, and the next one answers them first.
 */
#include "host/display/engine_ping.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "display_test_support.h"  // Xlib after gtest
#include "host/display/x_connection.h"

namespace {

using display_test::ClientWindow;
using display_test::startDisplay;
using display_test::waitUntil;
using host::xdisplay::EnginePing;
using Clock = std::chrono::steady_clock;

// Answers pings on the window's own connection as the browser does, while it runs.
class PingAnswers {
 public:
  // The thread starts in the body, when the flag and the counter that run() uses are already set
  // up.
  explicit PingAnswers(const ClientWindow& window) : window_(window) {
    thread_ = std::thread([this] { run(); });
  }
  // The poll in run() gives up after 10 ms, so the flag is soon seen. The join must come before
  // the members go, as the thread uses them.
  ~PingAnswers() {
    stopping_ = true;
    thread_.join();
  }
  int answered() const { return answered_; }

 private:
  void run() {
    Display* display = window_.display();
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    while (!stopping_) {
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      ::poll(&fd, 1, 10);
      // Xlib may already have read events into its own queue, where poll() can't see them, so the
      // queue is emptied whatever poll() returned.
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.message_type != protocols) continue;
        // A ping is answered by sending the same message to the root window, with the window field
        // changed to the root.
        event.xclient.window = DefaultRootWindow(display);
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureNotifyMask | SubstructureRedirectMask, &event);
        XFlush(display);
        ++answered_;
      }
    }
  }

  const ClientWindow& window_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

Clock::duration timed(const std::function<void()>& call) {
  const auto start = Clock::now();
  call();
  return Clock::now() - start;
}

// The window's client has dispatched what came before the ping once its answer is back; one
// that stops answering costs one wait, not one per click, until it answers again.
TEST(EnginePing, WaitsForTheAnswerAndOnlyOnceForAClientThatStoppedAnswering) {
  auto display = startDisplay(64, 64);
  ASSERT_TRUE(display);
  ClientWindow browser(display->access(), 0, 0, 64, 64, NoEventMask);
  ClientWindow silent(display->access(), 0, 0, 32, 32, NoEventMask);
  Atom ping = XInternAtom(browser.display(), "_NET_WM_PING", False);
  XSetWMProtocols(browser.display(), browser.window(), &ping, 1);
  // The engine reads over another connection, and the server keeps no order between connections,
  // so the protocol list must have arrived before it looks.
  XSync(browser.display(), False);
  const base::Result<Display*> input = host::xdisplay::openDisplay(display->access());
  ASSERT_TRUE(input);
  {
    // The inner scope ends the engine before the connection it uses is closed.
    EnginePing engine(*input);
    EXPECT_TRUE(engine.sync()) << "no window: nothing to wait for";
    engine.setWindow(silent.window());  // lists no ping among its protocols
    EXPECT_LT(timed([&] { EXPECT_TRUE(engine.sync()); }), EnginePing::kPatience / 2);

    engine.setWindow(browser.window());
    {
      PingAnswers answers(browser);
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(engine.sync());
      EXPECT_EQ(answers.answered(), 3);
    }
    // Nobody answers now: the first call waits its full time, and the next gives up early because
    // the client is known to be silent.
    EXPECT_GE(timed([&] { EXPECT_FALSE(engine.sync()); }), EnginePing::kPatience);
    EXPECT_LT(timed([&] { EXPECT_FALSE(engine.sync()); }), EnginePing::kPatience / 2);
    PingAnswers late(browser);
    // Each of the two failed calls left a ping in the queue, hence two late answers.
    ASSERT_TRUE(waitUntil([&] { return late.answered() == 2; }));
    EXPECT_TRUE(engine.sync()) << "waited for again once it answers";
  }
  host::xdisplay::closeDisplay(*input);
}

}  // namespace
