/*
 * Runs a DevToolsConnection over a real pair of pipes, with the test playing the browser at the
 * far end. Commands leave through send() and are read back as JSON text ended by a NUL byte;
 * scripted replies and events travel the other way and surface as callbacks on a task runner.
 * Those callbacks append lines to a Recorder, so a test waits for a number of lines and then
 * compares them, order included. The replies can name fixed ids because a connection numbers its
 * commands from 1 in the order they are sent.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_task_runner.h"
#include "host/devtools/connection.h"
#include "tests/host/devtools/recorder.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing::ManualRunner;
using testing::Recorder;

// The browser's side of the pipe pair, scripted by the test.
class FakeBrowser {
 public:
  // Creates one pipe per direction and keeps the browser's two ends. The opposite ends are handed
  // to the connection; this class stores no copy of them and does not close them.
  explicit FakeBrowser(std::shared_ptr<base::TaskRunner> runner) {
    int toHost[2];
    int fromHost[2];
    // O_CLOEXEC keeps the ends out of any program started later. A write end inherited there would
    // hold the pipe open and delay the end of stream that closeWriteEnd() is meant to cause.
    EXPECT_EQ(::pipe2(toHost, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(fromHost, O_CLOEXEC), 0);
    writeFd_ = toHost[1];
    readFd_ = fromHost[0];
    connection = std::make_shared<DevToolsConnection>(fromHost[1], toHost[0], std::move(runner));
  }
  ~FakeBrowser() {
    // Released before the pipe ends close, so a connection whose last reference this is goes away
    // by destruction and not through an end of stream. The lifetime test expects exactly that
    // reason in its error text.
    connection.reset();
    closeWriteEnd();
    closeReadEnd();
  }

  void writeRaw(std::string_view bytes) {
    // write() may accept only part of the bytes, so the loop carries on with the rest. A failed
    // ASSERT leaves just this function; the calling test continues.
    while (!bytes.empty()) {
      const ssize_t put = ::write(writeFd_, bytes.data(), bytes.size());
      ASSERT_GT(put, 0) << std::strerror(errno);
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }
  // The terminator is built with an explicit length because a plain "\0" literal would convert to
  // an empty string. JSON text cannot contain a raw NUL, so the byte marks the end without
  // ambiguity.
  void sendMessage(const Json& message) { writeRaw(message.dump() + std::string(1, '\0')); }

  // The next command the connection wrote, parsed.
  Json readCommand() {
    // The buffer is searched before polling: one read can bring several commands, and waiting for
    // new bytes while a complete command is already held could time out.
    for (;;) {
      if (const auto end = received_.find('\0'); end != std::string::npos) {
        Json command = Json::parse(received_.substr(0, end));
        received_.erase(0, end + 1);
        return command;
      }
      pollfd readable{readFd_, POLLIN, 0};
      // Each wait is limited to 5 seconds, so a command that never comes fails the test instead of
      // hanging it.
      if (::poll(&readable, 1, 5000) != 1) {
        ADD_FAILURE() << "no command arrived";
        return Json();
      }
      char chunk[65536];
      const ssize_t got = ::read(readFd_, chunk, sizeof chunk);
      // End of stream makes poll() report the descriptor too, and then read() returns 0. The
      // caller gets a null Json with no failure recorded here.
      if (got <= 0) return Json();
      received_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  void closeWriteEnd() {
    // Tests close an end early and the destructor closes again, so the descriptor is set to -1
    // afterwards. Otherwise the second call could close an unrelated file that had been given the
    // same number.
    if (writeFd_ >= 0) ::close(writeFd_);
    writeFd_ = -1;
  }
  void closeReadEnd() {
    if (readFd_ >= 0) ::close(readFd_);
    readFd_ = -1;
  }

  std::shared_ptr<DevToolsConnection> connection;

 private:
  int writeFd_ = -1;
  int readFd_ = -1;
  // Bytes read but not yet returned by readCommand(): possibly several commands, the last of them
  // incomplete.
  std::string received_;
};

std::string codeName(base::ErrorCode code) {
  switch (code) {
    case base::ErrorCode::kInvalidArgument:
      return "invalid-argument";
    case base::ErrorCode::kClosed:
      return "closed";
    case base::ErrorCode::kTimeout:
      return "timeout";
    case base::ErrorCode::kRefused:
      return "refused";
    case base::ErrorCode::kSystem:
      return "system";
  }
  return "?";
}

// Formats a command's outcome as one line for comparison: "label ok RESULT" or
// "label error CODE [PROTOCOL-CODE] METHOD: MESSAGE".
CommandCallback recordTo(Recorder& recorder, std::string label) {
  // The label is copied because the callback runs after recordTo() has returned. The recorder is
  // held by reference and must outlive the callback.
  return [&recorder, label](base::Result<Json> reply) {
    if (reply) {
      recorder.add(label + " ok " + reply->dump());
      return;
    }
    const base::Error& error = reply.error();
    // A protocol code of 0 is left out along with its space: a timeout gives "slow error timeout
    // Runtime.evaluate: ...", a refusal "a error refused -32601 Foo.bar: ...".
    const std::string protocolCode =
        error.protocolCode != 0 ? std::to_string(error.protocolCode) + " " : "";
    recorder.add(label + " error " + codeName(error.code) + " " + protocolCode + error.describe());
  };
}

class ConnectionTest : public ::testing::Test {
 protected:
  // Declared first so that it outlives the callbacks the runner still runs at teardown.
  Recorder recorder;
  // Has to precede browser, whose initializer uses it. Members are destroyed in reverse order, so
  // the browser goes before this reference to the runner.
  std::shared_ptr<base::ThreadTaskRunner> runner = std::make_shared<base::ThreadTaskRunner>();
  FakeBrowser browser{runner};
};

TEST_F(ConnectionTest, CommandsCarryIncreasingIdsAndRepliesFindTheirCaller) {
  // Null params and an empty session id are left out of the command altogether, as the first
  // expected JSON shows.
  browser.connection->send("Browser.getVersion", nullptr, "", recordTo(recorder, "version"));
  browser.connection->send("Runtime.evaluate", {{"expression", "1+1"}}, "S1",
                           recordTo(recorder, "eval"));
  const Json first = browser.readCommand();
  const Json second = browser.readCommand();
  EXPECT_EQ(first, Json::parse(R"({"id":1,"method":"Browser.getVersion"})"));
  EXPECT_EQ(second, Json::parse(
                        R"({"id":2,"method":"Runtime.evaluate","params":{"expression":"1+1"},
                            "sessionId":"S1"})"));

  // Replies out of order; one without a result member at all.
  browser.sendMessage({{"id", 2}, {"result", {{"value", 2}}}, {"sessionId", "S1"}});
  // Counts as a success whose result is an empty object.
  browser.sendMessage({{"id", 1}});
  EXPECT_EQ(recorder.waitFor(2),
            (std::vector<std::string>{"eval ok {\"value\":2}", "version ok {}"}));
}

TEST_F(ConnectionTest, ErrorRepliesCarryTheMethodAndTheProtocolsCode) {
  browser.connection->send("Foo.bar", Json::object(), "", recordTo(recorder, "a"));
  browser.connection->send("Page.navigate", Json::object(), "", recordTo(recorder, "b"));
  browser.sendMessage(
      Json::parse(R"({"id":1,"error":{"code":-32601,"message":"'Foo.bar' wasn't found"}})"));
  browser.sendMessage(Json::parse(
      R"({"id":2,"error":{"code":-32602,"message":"Invalid parameters","data":"Failed to deserialize params.url"}})"));
  // Both codes map to refused. The second reply does not mention its method, so the name has to
  // come from the call remembered under id 2; the optional data is appended in parentheses.
  EXPECT_EQ(recorder.waitFor(2),
            (std::vector<std::string>{
                "a error refused -32601 Foo.bar: 'Foo.bar' wasn't found",
                "b error refused -32602 Page.navigate: Invalid parameters (Failed to deserialize "
                "params.url)"}));
}

TEST_F(ConnectionTest, CallsWithoutAnAnswerFailAtTheirDeadlineAndLateAnswersAreDroppedQuietly) {
  Recorder notes;
  browser.connection->setNoteHandler([&](const std::string& note) { notes.add(note); });
  browser.connection->send("Runtime.evaluate", nullptr, "S1", recordTo(recorder, "slow"), 50ms);
  browser.connection->send("Browser.getVersion", nullptr, "", recordTo(recorder, "patient"));
  browser.readCommand();
  browser.readCommand();
  // Waiting for the timeout line before any reply is sent guarantees that the reply to id 1 comes
  // too late.
  EXPECT_EQ(
      recorder.waitFor(1),
      (std::vector<std::string>{"slow error timeout Runtime.evaluate: no answer within 50 ms"}));

  // Too late for the first call; the one with the default deadline still gets its answer.
  browser.sendMessage({{"id", 1}, {"result", Json::object()}});
  browser.sendMessage({{"id", 2}, {"result", Json::object()}});
  browser.sendMessage({{"id", 99}, {"result", Json::object()}});
  EXPECT_EQ(recorder.waitFor(2).back(), "patient ok {}");
  // The reply to id 1 was sent before the one to id 99, so a note about it would stand first in
  // this list.
  EXPECT_EQ(notes.waitFor(1), (std::vector<std::string>{"dropped a reply to unknown id 99"}));
  // Still two lines: the late reply did not run the "slow" callback a second time.
  EXPECT_EQ(recorder.entries().size(), 2u);
}

TEST_F(ConnectionTest, ADetachedSessionFailsItsPendingCallsAndNoOtherSessions) {
  Recorder notes;
  browser.connection->setNoteHandler([&](const std::string& note) { notes.add(note); });
  browser.connection->subscribe("", [&](const std::string& method, const Json& params) {
    recorder.add("event " + method + " " + params["sessionId"].get<std::string>());
  });
  browser.connection->send("Page.navigate", nullptr, "S1", recordTo(recorder, "S1"));
  browser.connection->send("Runtime.evaluate", nullptr, "S2", recordTo(recorder, "S2"));
  browser.connection->send("DOM.enable", nullptr, "S3", recordTo(recorder, "S3"));
  browser.connection->send("Target.getTargets", nullptr, "", recordTo(recorder, "browser"));
  // The ids follow the order of the sends: 1 for S1, 2 for S2, 3 for S3 and 4 for the
  // browser-level call.
  for (int i = 0; i < 4; ++i) browser.readCommand();

  // S1 is a page's session, detached as the browser reports it; S3 a frame's inside S2,
  // reported on S2.
  browser.sendMessage(Json::parse(
      R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S1","targetId":"T1"}})"));
  browser.sendMessage(Json::parse(
      R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S3"},"sessionId":"S2"})"));
  browser.sendMessage({{"id", 2}, {"result", Json::object()}, {"sessionId", "S2"}});
  browser.sendMessage({{"id", 4}, {"result", Json::object()}});
  // The browser may still answer a call of the detached session: dropped without a note.
  browser.sendMessage(Json::parse(
      R"({"id":1,"error":{"code":-32001,"message":"Session with given id not found."}})"));
  browser.sendMessage({{"id", 99}, {"result", Json::object()}});
  // A detached session's calls fail before the event itself is delivered. The detach of S3 yields
  // no event line, because it arrived on S2 and the subscription is for the empty session id.
  EXPECT_EQ(recorder.waitFor(5),
            (std::vector<std::string>{"S1 error closed Page.navigate: the target was detached",
                                      "event Target.detachedFromTarget S1",
                                      "S3 error closed DOM.enable: the target was detached",
                                      "S2 ok {}", "browser ok {}"}));
  EXPECT_EQ(notes.waitFor(1), (std::vector<std::string>{"dropped a reply to unknown id 99"}));
  EXPECT_FALSE(browser.connection->isClosed());
}

TEST_F(ConnectionTest, EventsGoToTheirSessionInOrderAndRepliesKeepTheirPlace) {
  browser.connection->subscribe(
      "", [&](const std::string& method, const Json&) { recorder.add("browser " + method); });
  browser.connection->subscribe("S1", [&](const std::string& method, const Json& params) {
    recorder.add("S1 " + method + " " + params.dump());
  });
  // subscribe() returns a number that unsubscribe() takes. S2 events do arrive later, so a
  // "removed" line would show that the handler was still attached.
  const int removed = browser.connection->subscribe(
      "S2", [&](const std::string& method, const Json&) { recorder.add("removed " + method); });
  browser.connection->unsubscribe(removed);
  auto session = std::make_unique<DevToolsSession>(browser.connection, "S2");
  session->on("Page.loadEventFired",
              [&](const Json& params) { recorder.add("S2 load " + params.dump()); });
  // A second handler for the same method adds to the first; both run, in the order they were
  // registered.
  session->on("Page.loadEventFired", [&](const Json&) { recorder.add("S2 load again"); });
  session->send("Page.enable", Json::object(), recordTo(recorder, "S2 enable"));
  EXPECT_EQ(browser.readCommand()["sessionId"], "S2");

  // All in one write: the reader sees them in one read and must keep their order.
  std::string burst;
  // The last two messages match no handler, Page.other within S2 and S9 as a whole, so they leave
  // no line.
  for (const Json& message : {
           Json::parse(R"({"method":"Target.targetCreated","params":{}})"),
           Json::parse(R"({"method":"Page.frameNavigated","params":{"n":1},"sessionId":"S1"})"),
           Json::parse(R"({"id":1,"result":{},"sessionId":"S2"})"),
           Json::parse(R"({"method":"Page.loadEventFired","params":{"t":5},"sessionId":"S2"})"),
           Json::parse(R"({"method":"Page.frameNavigated","params":{"n":2},"sessionId":"S1"})"),
           Json::parse(R"({"method":"Page.other","sessionId":"S2"})"),
           Json::parse(R"({"method":"Page.frameNavigated","sessionId":"S9"})"),
       }) {
    burst += message.dump() + std::string(1, '\0');
  }
  browser.writeRaw(burst);
  const std::vector<std::string> expected = {"browser Target.targetCreated",
                                             "S1 Page.frameNavigated {\"n\":1}",
                                             "S2 enable ok {}",
                                             "S2 load {\"t\":5}",
                                             "S2 load again",
                                             "S1 Page.frameNavigated {\"n\":2}"};
  // The reply's line stands between events from other sessions, which shows that replies and
  // events are delivered in one common order.
  EXPECT_EQ(recorder.waitFor(expected.size()), expected);

  // A destroyed session hears nothing more.
  session.reset();
  browser.sendMessage(Json::parse(R"({"method":"Page.loadEventFired","sessionId":"S2"})"));
  // Sent after the S2 event, so once its line appears the S2 event has already been passed over
  // and no sleep is needed.
  browser.sendMessage(Json::parse(R"({"method":"Page.done","sessionId":"S1"})"));
  const auto after = recorder.waitFor(expected.size() + 1);
  ASSERT_EQ(after.size(), expected.size() + 1);
  // An event without params reaches its handler with an empty object.
  EXPECT_EQ(after.back(), "S1 Page.done {}");
}

TEST_F(ConnectionTest, MessagesSplitAcrossWritesAreReassembled) {
  browser.connection->send("A", nullptr, "", recordTo(recorder, "a"));
  const std::string reply = Json::parse(R"({"id":1,"result":{"text":"split me"}})").dump();
  // One byte per write. The text has three colons, so the reader gets three pauses in which to
  // find an unfinished message.
  for (char c : reply) {
    browser.writeRaw(std::string_view(&c, 1));
    if (c == ':') std::this_thread::sleep_for(2ms);  // let the reader see a partial message
  }
  browser.writeRaw(std::string_view("\0", 1));
  EXPECT_EQ(recorder.waitFor(1), (std::vector<std::string>{"a ok {\"text\":\"split me\"}"}));
}

TEST_F(ConnectionTest, TwentyMegabyteMessageArrivesWhole) {
  // 20 << 20 is 20,971,520 bytes.
  const std::string payload(20u << 20, 'q');
  std::string received;
  browser.connection->subscribe("", [&](const std::string& method, const Json& params) {
    // Stored before the line is added, so the payload is in place by the time the main thread has
    // seen both lines.
    if (method == "Page.screencastFrame") received = params["data"].get<std::string>();
    recorder.add(method);
  });
  // A pipe holds far less than 20 MB: the writer blocks until the reader drains it.
  std::thread writer([&] {
    // The explicit length of 4 covers the quote, two braces and the NUL; without it the string
    // would stop before the terminator.
    browser.writeRaw(R"({"method":"Page.screencastFrame","params":{"data":")" + payload +
                     std::string("\"}}\0", 4));
    browser.sendMessage({{"method", "Page.after"}});
  });
  EXPECT_EQ(recorder.waitFor(2, 30s),
            (std::vector<std::string>{"Page.screencastFrame", "Page.after"}));
  writer.join();
  // Compared inside EXPECT_TRUE so that a mismatch does not print both 20 MB strings.
  EXPECT_TRUE(received == payload);
}

TEST_F(ConnectionTest, BadMessagesAreDroppedWithANoteAndTheConnectionStaysUp) {
  Recorder notes;
  browser.connection->setNoteHandler([&](const std::string& note) { notes.add(note); });
  browser.connection->subscribe(
      "", [&](const std::string& method, const Json&) { recorder.add(method); });
  // The two objects around this value count towards the depth as well. With the limit of 512 the
  // message is 513 + 2 = 515 levels deep, while the accepted one below is 510 + 2 = 512.
  const std::string deep =
      std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  // Each entry must produce exactly one note, in this order, since the checks below pick notes by
  // index: noted[5] belongs to the reply with id 99.
  const std::vector<std::string> bad = {
      R"({"method":"Evil","params":{"x":)" + deep + "}}",
      std::string(1 << 20, '{'),  // deep enough to overflow a recursive parser's stack
      "{not json",
      "[1,2,3]",
      R"({"id":"7","result":{}})",
      R"({"id":99,"result":{}})",
      R"({"result":{}})",
  };
  for (const auto& message : bad) {
    browser.writeRaw(message + std::string(1, '\0'));
  }
  // Exactly at the limit is fine.
  const std::string deepest =
      std::string(kMaxJsonDepth - 2, '[') + std::string(kMaxJsonDepth - 2, ']');
  browser.writeRaw(R"({"method":"Deepest","params":{"x":)" + deepest + "}}" + std::string(1, '\0'));
  browser.sendMessage({{"method", "Still.alive"}});
  EXPECT_EQ(recorder.waitFor(2), (std::vector<std::string>{"Deepest", "Still.alive"}));
  const auto noted = notes.waitFor(bad.size());
  ASSERT_EQ(noted.size(), bad.size());
  EXPECT_NE(noted[0].find("deeper than 512"), std::string::npos) << noted[0];
  EXPECT_NE(noted[1].find("deeper than 512"), std::string::npos) << noted[1];
  EXPECT_NE(noted[5].find("unknown id 99"), std::string::npos) << noted[5];
  EXPECT_FALSE(browser.connection->isClosed());
}

TEST_F(ConnectionTest, EndOfStreamFailsPendingCallsOnceAndLaterSendsFailToo) {
  std::atomic<int> closeCalls = 0;
  browser.connection->setCloseHandler([&](const std::string& reason) {
    ++closeCalls;
    recorder.add("closed: " + reason);
  });
  browser.connection->send("A", nullptr, "", recordTo(recorder, "a"));
  browser.connection->send("B", nullptr, "", recordTo(recorder, "b"));
  browser.readCommand();
  browser.readCommand();
  // This is the only write end of that pipe, so closing it gives the connection an end of stream.
  browser.closeWriteEnd();
  const std::string closed = "Browser connection closed: pipe closed by the browser";
  // Pending calls fail in the order they were sent, and the close handler runs after them.
  EXPECT_EQ(recorder.waitFor(3),
            (std::vector<std::string>{"a error closed A: " + closed, "b error closed B: " + closed,
                                      "closed: pipe closed by the browser"}));
  EXPECT_TRUE(browser.connection->isClosed());

  // After the close the callback still fails on the runner, never inside send().
  std::atomic<bool> onCallerThread = false;
  const auto caller = std::this_thread::get_id();
  browser.connection->send("C", nullptr, "", [&](base::Result<Json> reply) {
    // Set before the line is recorded, so the flag is final once waitFor(4) has returned the
    // fourth entry.
    onCallerThread = std::this_thread::get_id() == caller;
    recordTo(recorder, "c")(std::move(reply));
  });
  // Closing again changes nothing: the handler installed at the end still receives the first
  // reason.
  browser.connection->close("again");
  browser.connection->close("and again");
  const auto entries = recorder.waitFor(4);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3], "c error closed C: " + closed);
  EXPECT_FALSE(onCallerThread);
  // Leaves time for a wrong second close call or duplicate failure to show up before the counts
  // are checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(closeCalls, 1);
  EXPECT_EQ(recorder.entries().size(), 4u);

  // A close handler installed after the close still learns about it, once.
  browser.connection->setCloseHandler(
      [&](const std::string& reason) { recorder.add("late " + reason); });
  EXPECT_EQ(recorder.waitFor(5).back(), "late pipe closed by the browser");
}

TEST_F(ConnectionTest, WriteFailureClosesInsteadOfRaisingSigpipe) {
  // Writing to a pipe without a reader raises SIGPIPE, which by default would end the whole test
  // program. The expected text is the message for EPIPE.
  browser.closeReadEnd();
  browser.connection->send("A", nullptr, "", recordTo(recorder, "a"));
  const auto entries = recorder.waitFor(1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0],
            "a error closed A: Browser connection closed: pipe write failed: Broken pipe");
}

TEST(ConnectionConcurrency, SendsFromManyThreadsAreNeverInterleaved) {
  auto runner = std::make_shared<base::ThreadTaskRunner>();
  FakeBrowser browser(runner);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  std::atomic<int> answered = 0;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Longer than PIPE_BUF, so writes from several threads could interleave.
        browser.connection->send("Echo", {{"thread", t}, {"padding", std::string(10000, 'p')}}, "",
                                 [&](base::Result<Json> reply) {
                                   if (reply) ++answered;
                                 });
      }
    });
  }
  std::set<int> ids;
  // Reading has to go on while the senders run: 400 commands of over 10,000 bytes come to about 4
  // MB, more than a pipe normally holds, so joining the threads first would leave them blocked in
  // their writes.
  for (int n = 0; n < kThreads * kPerThread; ++n) {
    const Json command = browser.readCommand();
    ASSERT_EQ(command["method"], "Echo");
    ids.insert(command["id"].get<int>());
    browser.sendMessage({{"id", command["id"]}, {"result", Json::object()}});
  }
  for (auto& sender : senders) sender.join();
  // 400 distinct ids with 1 as the smallest and 400 as the largest leave no room for a gap or a
  // repeat.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), kThreads * kPerThread);
  // Polls for up to 500 × 10 ms, or 5 seconds, as the last replies may still be on their way to
  // the callbacks.
  for (int wait = 0; wait < 500 && answered < kThreads * kPerThread; ++wait) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(answered, kThreads * kPerThread);
}

TEST(ConnectionLifetime, DestroyingWithCallbacksStillQueuedIsSafe) {
  Recorder recorder;
  auto runner = std::make_shared<ManualRunner>();
  auto browser = std::make_unique<FakeBrowser>(runner);
  auto session = std::make_unique<DevToolsSession>(browser->connection, "S");
  session->on("Page.event", [&](const Json&) { recorder.add("event"); });
  browser->connection->setCloseHandler([&](const std::string&) { recorder.add("close handler"); });
  browser->connection->send("Pending", nullptr, "", recordTo(recorder, "pending"));
  browser->connection->send("Answered", nullptr, "", recordTo(recorder, "answered"));
  browser->readCommand();
  browser->readCommand();
  // Answers only the second command; id 1 stays pending until the connection is destroyed.
  browser->sendMessage({{"id", 2}, {"result", Json::object()}});
  browser->sendMessage({{"method", "Page.event"}, {"sessionId", "S"}});
  // The two tasks are the reply and the event. Both must be queued before teardown, or the test
  // would not cover callbacks left waiting.
  ASSERT_TRUE(runner->waitForTasks(2));

  // Everything is queued on a runner that outlives the connection.
  session.reset();
  browser.reset();
  runner->runAll();
  // The reply and the pending call's failure are delivered; the event and the close handler
  // belonged to owners that are gone.
  EXPECT_EQ(recorder.entries(),
            (std::vector<std::string>{
                "answered ok {}",
                "pending error closed Pending: Browser connection closed: connection destroyed"}));
}

}  // namespace
}  // namespace host
