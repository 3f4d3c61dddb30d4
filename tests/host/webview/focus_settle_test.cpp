#include "host/webview/focus_settle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

// Delayed tasks wait until the test runs them: that is the patience running out.
class HeldRunner : public base::TaskRunner {
 public:
  void post(std::function<void()> task) override { held.push_back(std::move(task)); }
  void postDelayed(std::chrono::milliseconds, std::function<void()> task) override {
    held.push_back(std::move(task));
  }
  void runAll() {
    auto tasks = std::move(held);
    held.clear();
    for (auto& task : tasks) task();
  }
  std::vector<std::function<void()>> held;
};

// Each step is "<what>:<session>" as a frame tells it ("focus", "blur", "press"; the page's own
// session is empty), or "after press" (frames "f1" and "f2" attached), "gone:<session>" and
// "patience". `settledAt` is the step after which the keys may go first (-1: not by the end).
struct Case {
  const char* name;
  std::vector<std::string> steps;
  int settledAt;
};

TEST(FocusSettle, KeysWaitUntilTheFrameThatHadTheFocusHasLostIt) {
  const std::vector<Case> cases{
      {"a press where the focus already is", {"focus:", "blur:f1", "after press", "press:"}, 3},
      {"into the page from a frame: waits for the frame's blur",
       {"focus:f1", "blur:", "after press", "focus:", "press:", "blur:f1"},
       5},
      {"from the page into a frame", {"focus:", "after press", "focus:f1", "press:f1", "blur:"}, 4},
      {"the old frame let go before the press was told",
       {"focus:f1", "after press", "focus:", "blur:f1", "press:"},
       4},
      {"the page kept the focus where it was (its press did not move it)",
       {"focus:f1", "blur:", "after press", "press:"},
       3},
      {"between two frames: the page's own session does not count once it let go",
       {"focus:f1", "blur:", "blur:f2", "after press", "focus:f2", "press:f2", "blur:f1"},
       6},
      {"no frame tells of the press (the engine's pop-up took it)",
       {"focus:", "after press", "patience"},
       2},
      {"a stuck frame that had the focus",
       {"focus:f1", "after press", "focus:", "press:", "patience"},
       4},
      {"a word from before the wait settles nothing",
       {"focus:", "press:", "after press", "patience"},
       3},
      {"the frame that had the focus went",
       {"focus:f1", "after press", "focus:", "press:", "gone:f1"},
       4},
      {"a frame no longer attached is not waited for",
       {"focus:f9", "after press", "focus:", "press:"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto runner = std::make_shared<HeldRunner>();
    FocusSettle settle([runner] { return runner; });
    int settledAt = -1;
    int step = 0;
    for (; step < static_cast<int>(c.steps.size()); ++step) {
      const std::string& text = c.steps[step];
      const std::size_t colon = text.find(':');
      const std::string what = text.substr(0, colon);
      const std::string session = colon == std::string::npos ? "" : text.substr(colon + 1);
      if (what == "after press") {
        settle.afterPress({"f1", "f2"}, [&] {
          if (settledAt < 0) settledAt = step;
        });
      } else if (what == "patience") {
        runner->runAll();
      } else if (what == "gone") {
        settle.forget(session);
      } else {
        settle.reported(session, what);
      }
    }
    EXPECT_EQ(settledAt, c.settledAt);
  }
}

// The page went: a wait still open ends, and what its frames told is gone with it.
TEST(FocusSettle, ANewPageEndsTheWaitAndForgetsTheFrames) {
  auto runner = std::make_shared<HeldRunner>();
  FocusSettle settle([runner] { return runner; });
  int settled = 0;
  settle.reported("f1", "focus");
  settle.afterPress({"f1"}, [&] { ++settled; });
  settle.reported("", "focus");
  settle.reported("", "press");
  EXPECT_EQ(settled, 0);
  settle.reset();
  EXPECT_EQ(settled, 1);
  // The frame's focus of the old page holds nothing back now.
  settle.afterPress({"f1"}, [&] { ++settled; });
  settle.reported("", "focus");
  settle.reported("", "press");
  EXPECT_EQ(settled, 2);
  runner->runAll();  // the old waits' timers find nothing to end
  EXPECT_EQ(settled, 2);
}

}  // namespace
}  // namespace host
