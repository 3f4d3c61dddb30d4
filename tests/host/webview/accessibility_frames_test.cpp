// The page's accessibility tree with frames of other sites, which the browser runs as targets of
// their own, and frames of the page's own process (of its site, or written by the page), which
// the engine's tree of the page leaves out: their nodes hang under their owner elements' nodes,
// in the page's coordinates, and take actions in their own documents.

#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "page_views.h"
#include "protocol/accessibility_protocol.h"
#include "shared_browser.h"
#include "webview/src/accessibility_model.h"

namespace webview_test {
namespace {

using Clock = std::chrono::steady_clock;
using webview::PageNode;

std::string encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

// The UI's copy of the tree, from the view's events.
class PageTree {
 public:
  explicit PageTree(View& view) : view_(view) {}

  // Takes the events that came until `done` holds.
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kWait) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      const std::vector<Value> events = view_.events().snapshot();
      for (; applied_ < events.size(); ++applied_) {
        const Map& event = events[applied_].asMap();
        if (*event.find("type") == Value(protocol::event::kAccessibilityChanged)) {
          model_.apply(*event.find("value"));
        }
      }
      if (done()) return true;
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The first node with this role and name reached from `from` (the root: 0), children in order.
  const PageNode* find(const std::string& role, const std::string& name,
                       std::int64_t from = 0) const {
    std::vector<std::int64_t> stack{from == 0 ? model_.root() : from};
    while (!stack.empty()) {
      const PageNode* node = model_.find(stack.back());
      stack.pop_back();
      if (node == nullptr) continue;
      if (node->role == role && node->name == name) return node;
      stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
    }
    return nullptr;
  }
  // The nodes the root reaches.
  std::size_t reachable() const {
    std::size_t count = 0;
    std::vector<std::int64_t> stack{model_.root()};
    while (!stack.empty()) {
      const PageNode* node = model_.find(stack.back());
      stack.pop_back();
      if (node == nullptr) continue;
      ++count;
      stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
    return count;
  }
  const PageNode* parentOf(const PageNode* node) const {
    return node ? model_.find(node->parent) : nullptr;
  }
  const webview::PageAccessibilityModel& model() const { return model_; }

 private:
  View& view_;
  webview::PageAccessibilityModel model_;
  std::size_t applied_ = 0;
};

bool pressed(View& view, std::int64_t id) {
  return view.ok(protocol::method::kAccessibilityAction,
                 Map{{"id", id}, {"action", protocol::accessibility_action::kPress}});
}

void expectBounds(const PageNode* node, std::array<double, 4> expected) {
  ASSERT_NE(node, nullptr);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(node->bounds[i], expected[i], 1.0) << node->name << ", bound " << i;
  }
}

// The page on 127.0.0.1, its frame on localhost, and within that a frame on 127.0.0.1 again:
// each a site of its own to its parent. Loaded, with both frames' documents there.
void loadFramedPage(View& view, const LocalPageServer& pages) {
  const std::string inner = pages.url("/accessible_frame.html?heading=Approvals&button=Approve");
  const std::string frame = pages.url(
      "/accessible_frame.html?heading=Leave%20balance&button=Book%20leave&memo=Carry%20over&"
      "nested=" +
          encoded(inner),
      "localhost");
  const std::size_t mark = view.events().size();
  ASSERT_TRUE(view.load(pages.url("/accessible_frames.html?frame=" + encoded(frame))));
  for (const char* heading : {"Leave balance", "Approvals"}) {
    ASSERT_TRUE(view.events().waitForMessage(
        [&](const Json& m) { return m.value("frameReady", "") == heading; }, mark));
  }
}

TEST(HostAccessibilityFrames, AFramesNodesHangUnderItsOwnerAndTakeActionsThere) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  HostHarness harness(testHostOptions({shared->pages.origin()}));
  auto view = openSizedView(harness);
  ASSERT_TRUE(view);
  ASSERT_NO_FATAL_FAILURE(loadFramedPage(*view, shared->pages));

  // Taken on while the frames are there.
  const auto asked = Clock::now();
  ASSERT_TRUE(view->ok(protocol::method::kSetAccessibilityActive, true));
  PageTree tree(*view);
  ASSERT_TRUE(tree.waitUntil([&] { return tree.find("button", "Approve") != nullptr; }))
      << "the nested frame's button never reached the UI";
  std::printf("frames' content in the UI %.0f ms after the tree was asked for\n",
              std::chrono::duration<double, std::milli>(Clock::now() - asked).count());

  const PageNode* owner = tree.find("Iframe", "Leave balance");
  ASSERT_NE(owner, nullptr);
  const PageNode* heading = tree.find("heading", "Leave balance", owner->id);
  const PageNode* book = tree.find("button", "Book leave", owner->id);
  ASSERT_NE(heading, nullptr);
  ASSERT_NE(book, nullptr);
  // The frame's document is the owner's last child; the page's own nodes are not within it.
  ASSERT_FALSE(owner->children.empty());
  const PageNode* frameRoot = tree.model().find(owner->children.back());
  ASSERT_NE(frameRoot, nullptr);
  EXPECT_EQ(frameRoot->role, "RootWebArea");
  EXPECT_EQ(tree.parentOf(frameRoot), owner);
  EXPECT_EQ(tree.find("heading", "Team calendar", owner->id), nullptr);
  EXPECT_NE(tree.find("heading", "Team calendar"), nullptr);
  // Boxes in the page's viewport: the frame's content box starts at 45, 125; the nested frame
  // is 200, 20 within that.
  expectBounds(owner, {40, 120, 410, 210});
  expectBounds(book, {55, 205, 120, 30});
  const PageNode* approve = tree.find("button", "Approve", owner->id);
  expectBounds(approve, {255, 225, 120, 30});
  // The frame's own srcdoc frame, run in the frame's process, at 200, 175 within it; its
  // heading within the body's 8 px margin.
  EXPECT_TRUE(tree.waitUntil([&] { return tree.find("heading", "Carry over", owner->id); }))
      << "the srcdoc frame within the frame of another site never reached the UI";
  const PageNode* memo = tree.find("heading", "Carry over", owner->id);
  ASSERT_NE(memo, nullptr);
  EXPECT_NEAR(memo->bounds[0], 253, 1.0);
  EXPECT_NEAR(memo->bounds[1], 308, 1.0);

  // Pressed through the tree, each button is pressed in its own frame.
  std::size_t before = view->events().size();
  ASSERT_TRUE(pressed(*view, book->id));
  EXPECT_TRUE(view->events().waitForMessage(
      [](const Json& m) { return m.value("pressed", "") == "Book leave"; }, before));
  const std::int64_t bookId = book->id;
  EXPECT_TRUE(tree.waitUntil([&] { return tree.model().focus() == bookId; }))
      << "the page's focus is not the frame's button";
  before = view->events().size();
  ASSERT_TRUE(pressed(*view, approve->id));
  EXPECT_TRUE(view->events().waitForMessage(
      [](const Json& m) { return m.value("pressed", "") == "Approve"; }, before));

  // Focus and text go to the frame's field.
  const PageNode* note = tree.find("textbox", "Note", owner->id);
  ASSERT_NE(note, nullptr);
  const std::int64_t noteId = note->id;
  ASSERT_TRUE(view->ok(protocol::method::kAccessibilityAction,
                       Map{{"id", noteId}, {"action", protocol::accessibility_action::kFocus}}));
  EXPECT_TRUE(tree.waitUntil([&] { return tree.model().focus() == noteId; }))
      << "focusing the frame's field did not move the page's focus there";
  before = view->events().size();
  ASSERT_TRUE(view->ok(protocol::method::kAccessibilityAction,
                       Map{{"id", noteId},
                           {"action", protocol::accessibility_action::kSetValue},
                           {"value", "Half day"}}));
  EXPECT_TRUE(view->events().waitForMessage(
      [](const Json& m) { return m.value("noted", "") == "Half day"; }, before));
  EXPECT_TRUE(tree.waitUntil([&] {
    const PageNode* field = tree.model().find(noteId);
    return field && field->value == "Half day";
  })) << "the frame's field's value did not reach the tree";

  // The user's own click in the frame moves the page's focus there too.
  view->click(book->bounds[0] + 10, book->bounds[1] + 10);
  EXPECT_TRUE(tree.waitUntil([&] { return tree.model().focus() == bookId; }))
      << "a click in the frame did not move the page's focus";

  const std::int64_t frameRootId = frameRoot->id;
  const std::int64_t approveId = approve->id;
  // The frame removed takes its nodes, and its nested frame's, with it.
  const PageNode* remove = tree.find("button", "Remove the frame");
  ASSERT_NE(remove, nullptr);
  ASSERT_TRUE(pressed(*view, remove->id));
  EXPECT_TRUE(tree.waitUntil([&] {
    return tree.model().find(bookId) == nullptr && tree.model().find(frameRootId) == nullptr &&
           tree.model().find(approveId) == nullptr &&
           tree.find("Iframe", "Leave balance") == nullptr;
  })) << "the removed frame's nodes stayed";

  // A frame that comes while the tree is followed joins it.
  const PageNode* again = tree.find("button", "Show the frame again");
  ASSERT_NE(again, nullptr);
  const auto shown = Clock::now();
  ASSERT_TRUE(pressed(*view, again->id));
  EXPECT_TRUE(tree.waitUntil([&] {
    const PageNode* owner = tree.find("Iframe", "Leave balance");
    const PageNode* approve = owner ? tree.find("button", "Approve", owner->id) : nullptr;
    return approve != nullptr && approve->bounds[0] > 250;
  })) << "the new frame's nodes never came";
  std::printf(
      "a new frame's content (and its nested frame's) in the UI %.0f ms after it was added\n",
      std::chrono::duration<double, std::milli>(Clock::now() - shown).count());

  // A new document in the frame (of its own site: the same target) replaces its nodes.
  const PageNode* shownAgain = tree.find("Iframe", "Leave balance");
  const PageNode* next = shownAgain ? tree.find("link", "Next month", shownAgain->id) : nullptr;
  const std::int64_t shownRoot = shownAgain ? shownAgain->children.back() : 0;
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(pressed(*view, next->id));
  EXPECT_TRUE(tree.waitUntil([&] {
    const PageNode* owner = tree.find("Iframe", "Leave balance");
    return owner && tree.find("heading", "Next month", owner->id) &&
           !tree.find("heading", "Leave balance", owner->id) && !tree.model().find(shownRoot) &&
           !tree.find("button", "Approve", owner->id);
  })) << "the frame's new document did not replace its nodes";

  ASSERT_TRUE(view->ok(protocol::method::kSetAccessibilityActive, false));
}

TEST(HostAccessibilityFrames, FramesOfThePagesOwnProcessHangUnderTheirOwnersAndFollowChanges) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  HostHarness harness(testHostOptions({shared->pages.origin()}));
  auto view = openSizedView(harness);
  ASSERT_TRUE(view);
  // A frame of the page's site holding a frame of another site, and a srcdoc frame.
  const std::string inner =
      shared->pages.url("/accessible_frame.html?heading=Approvals&button=Approve", "localhost");
  const std::string frame = shared->pages.url(
      "/accessible_frame.html?heading=Payslips&button=Download&nested=" + encoded(inner));
  const std::size_t mark = view->events().size();
  const std::string away =
      shared->pages.url("/accessible_frame.html?heading=Elsewhere&button=Leave", "localhost");
  const std::string back = shared->pages.url("/accessible_frame.html?heading=Returned&button=Stay");
  ASSERT_TRUE(
      view->load(shared->pages.url("/accessible_same_site_frames.html?frame=" + encoded(frame) +
                                   "&away=" + encoded(away) + "&back=" + encoded(back))));
  for (const char* heading : {"Payslips", "Approvals"}) {
    ASSERT_TRUE(view->events().waitForMessage(
        [&](const Json& m) { return m.value("frameReady", "") == heading; }, mark));
  }

  ASSERT_TRUE(view->ok(protocol::method::kSetAccessibilityActive, true));
  PageTree tree(*view);
  ASSERT_TRUE(tree.waitUntil([&] {
    return tree.find("button", "Approve") != nullptr &&
           tree.find("button", "Acknowledge") != nullptr;
  })) << "the frames' buttons never reached the UI";

  const PageNode* same = tree.find("Iframe", "Payslips");
  const PageNode* written = tree.find("Iframe", "Notices");
  ASSERT_NE(same, nullptr);
  ASSERT_NE(written, nullptr);
  for (const PageNode* owner : {same, written}) {
    ASSERT_FALSE(owner->children.empty());
    const PageNode* root = tree.model().find(owner->children.back());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->role, "RootWebArea") << owner->name;
  }
  EXPECT_NE(tree.find("heading", "Payslips", same->id), nullptr);
  EXPECT_NE(tree.find("heading", "Notices", written->id), nullptr);
  EXPECT_EQ(tree.find("heading", "Pay overview", same->id), nullptr);
  const PageNode* download = tree.find("button", "Download", same->id);
  const PageNode* approve = tree.find("button", "Approve", same->id);
  const PageNode* acknowledge = tree.find("button", "Acknowledge", written->id);
  // In the page's viewport: the first frame's content box starts at 45, 125, its nested frame
  // 200, 20 within that; the srcdoc frame's at 480, 120.
  expectBounds(download, {55, 205, 120, 30});
  expectBounds(approve, {255, 225, 120, 30});
  expectBounds(acknowledge, {490, 200, 120, 30});

  // Each press reaches its own frame.
  for (const PageNode* button : {download, approve, acknowledge}) {
    const std::size_t before = view->events().size();
    ASSERT_TRUE(pressed(*view, button->id)) << button->name;
    const std::string name = button->name;
    EXPECT_TRUE(view->events().waitForMessage(
        [&](const Json& m) { return m.value("pressed", "") == name; }, before))
        << name << " was not pressed in its frame";
  }
  const std::int64_t downloadId = download->id;
  const std::int64_t approveId = approve->id;
  const std::int64_t acknowledgeId = acknowledge->id;
  EXPECT_TRUE(tree.waitUntil([&] {
    // The last press moved the focus into the srcdoc frame.
    const PageNode* focused = tree.model().find(tree.model().focus());
    return focused && focused->name == "Acknowledge";
  })) << "the page's focus is not the srcdoc frame's button";

  // The page changes the srcdoc frame's text: that frame's tree follows.
  const PageNode* rename = tree.find("button", "Rename the notice");
  ASSERT_NE(rename, nullptr);
  ASSERT_TRUE(pressed(*view, rename->id));
  EXPECT_TRUE(tree.waitUntil([&] {
    const PageNode* owner = tree.find("Iframe", "Notices");
    return owner && tree.find("heading", "Notices (2)", owner->id);
  })) << "the change in the frame did not reach the tree";

  // A frame that comes while the tree is followed, its document written by the page.
  const PageNode* write = tree.find("button", "Write a frame");
  ASSERT_NE(write, nullptr);
  const auto asked = Clock::now();
  ASSERT_TRUE(pressed(*view, write->id));
  const PageNode* agree = nullptr;
  EXPECT_TRUE(tree.waitUntil([&] {
    const PageNode* owner = tree.find("Iframe", "Rules");
    agree = owner ? tree.find("button", "Agree", owner->id) : nullptr;
    return agree && tree.find("heading", "Leave rules", owner->id) && agree->bounds[1] > 380;
  })) << "the written frame's nodes never came";
  std::printf("a written frame's content in the UI %.0f ms after it was added\n",
              std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
  ASSERT_NE(agree, nullptr);
  expectBounds(agree, {50, 390, agree->bounds[2], agree->bounds[3]});
  const std::size_t before = view->events().size();
  ASSERT_TRUE(pressed(*view, agree->id));
  EXPECT_TRUE(view->events().waitForMessage(
      [](const Json& m) { return m.value("pressed", "") == "Agree"; }, before));
  const std::int64_t agreeId = agree->id;

  // A new document in the frame of the page's site replaces its nodes and its nested frame's.
  const PageNode* payslips = tree.find("Iframe", "Payslips");
  ASSERT_NE(payslips, nullptr);
  const PageNode* next = tree.find("link", "Next month", payslips->id);
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(pressed(*view, next->id));
  std::int64_t backId = 0;
  EXPECT_TRUE(tree.waitUntil([&] {
    const PageNode* owner = tree.find("Iframe", "Payslips");
    const PageNode* back = owner ? tree.find("button", "Back", owner->id) : nullptr;
    backId = back ? back->id : 0;
    return back && tree.find("heading", "Next month", owner->id) &&
           !tree.find("heading", "Payslips") && !tree.model().find(downloadId) &&
           !tree.model().find(approveId) && tree.model().size() == tree.reachable();
  })) << "the frame's new document did not replace its nodes";
  expectBounds(tree.model().find(backId), {55, 205, 120, 30});

  // The frame goes to another site (a target of its own) and comes back to the page's process:
  // each time its new document alone is under the owner, and a press reaches it.
  const std::array<std::array<const char*, 3>, 2> moves{
      {{"Move the frame away", "Elsewhere", "Leave"},
       {"Bring the frame back", "Returned", "Stay"}}};
  std::string previous = "Next month";
  for (const auto& [move, heading, name] : moves) {
    const PageNode* button = tree.find("button", move);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(pressed(*view, button->id));
    const PageNode* inFrame = nullptr;
    EXPECT_TRUE(tree.waitUntil([&] {
      const PageNode* owner = tree.find("Iframe", "Payslips");
      inFrame = owner ? tree.find("button", name, owner->id) : nullptr;
      return inFrame && tree.find("heading", heading, owner->id) &&
             !tree.find("heading", previous) && tree.model().size() == tree.reachable();
    })) << heading
        << ": the frame's new document is not alone under its owner";
    ASSERT_NE(inFrame, nullptr);
    expectBounds(inFrame, {55, 205, 120, 30});
    const std::size_t mark = view->events().size();
    ASSERT_TRUE(pressed(*view, inFrame->id));
    EXPECT_TRUE(view->events().waitForMessage(
        [&](const Json& m) { return m.value("pressed", "") == name; }, mark))
        << name << " was not pressed in the moved frame";
    previous = heading;
  }

  // Removed, the frames take their nodes with them.
  const PageNode* remove = tree.find("button", "Remove the frames");
  ASSERT_NE(remove, nullptr);
  ASSERT_TRUE(pressed(*view, remove->id));
  EXPECT_TRUE(tree.waitUntil([&] {
    return !tree.model().find(downloadId) && !tree.model().find(approveId) &&
           !tree.model().find(acknowledgeId) && !tree.model().find(agreeId) &&
           !tree.model().find(backId) && !tree.find("Iframe", "Payslips") &&
           !tree.find("Iframe", "Notices") && !tree.find("Iframe", "Rules") &&
           tree.model().size() == tree.reachable();
  })) << "the removed frames' nodes stayed";

  ASSERT_TRUE(view->ok(protocol::method::kSetAccessibilityActive, false));
}

// Every renderer of the harness's browser, the page's and its frames'.
void killRenderers(const HostHarness& harness) {
  for (int pid : processesWithArgument(harness.profileDir())) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string line((std::istreambuf_iterator<char>(file)), {});
    if (line.find("--type=renderer") != std::string::npos) kill(pid, SIGKILL);
  }
}

TEST(HostAccessibilityFrames, APageBackFromACrashHasItsNewFramesAloneInTheTree) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  HostHarness harness(testHostOptions({shared->pages.origin()}));
  auto view = openSizedView(harness);
  ASSERT_TRUE(view);
  ASSERT_NO_FATAL_FAILURE(loadFramedPage(*view, shared->pages));
  ASSERT_TRUE(view->ok(protocol::method::kSetAccessibilityActive, true));
  PageTree tree(*view);
  ASSERT_TRUE(tree.waitUntil([&] { return tree.find("button", "Approve") != nullptr; }));
  const std::int64_t approve = tree.find("button", "Approve")->id;

  killRenderers(harness);
  // The page comes back at its address, its frames attach again, and the tree follows: none of
  // the old frames' nodes is left over, reachable or not.
  EXPECT_TRUE(tree.waitUntil(
      [&] {
        const PageNode* again = tree.find("button", "Approve");
        return again != nullptr && again->id != approve && tree.model().find(approve) == nullptr &&
               tree.model().size() == tree.reachable();
      },
      std::chrono::seconds(30)))
      << "the page's frames did not come back into the tree alone";
}

}  // namespace
}  // namespace webview_test
