// The page's accessibility tree under the surface: nothing is followed until Qt's accessibility
// is active; then the host's tree is the surface's accessible children, and their actions go
// to the host.

#include <QAccessible>

#include "protocol/accessibility_protocol.h"
#include "protocol/webview_protocol.h"
#include "surface_fixture.h"

namespace surface_testing {
namespace {

using messaging::List;
using messaging::Map;
using messaging::Value;
using testing_support::drainEvents;
using testing_support::runUntil;

Value node(std::int64_t id, const char* role, const char* name, List children = {},
           List bounds = {0, 0, 0, 0}, std::int64_t states = 0) {
  return Map{{"id", id},
             {"role", role},
             {"name", name},
             {"description", ""},
             {"value", ""},
             {"states", states},
             {"level", 0},
             {"children", std::move(children)},
             {"bounds", std::move(bounds)}};
}

Value tree(bool reset, std::int64_t focus, List nodes, List removed = {}) {
  return Map{{"reset", reset},
             {"root", 1},
             {"focus", focus},
             {"nodes", std::move(nodes)},
             {"removed", std::move(removed)}};
}

class SurfaceAccessibility : public SurfaceFixture {
 protected:
  void TearDown() override {
    QAccessible::setActive(false);
    SurfaceFixture::TearDown();
  }
  std::vector<messaging::MethodCall> activations() const {
    return commandsNamed(protocol::method::kSetAccessibilityActive);
  }
  // The page's document: the surface's last accessible child once the tree is there.
  QAccessibleInterface* document() const {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(surface.get());
    if (iface == nullptr || iface->childCount() == 0) return nullptr;
    QAccessibleInterface* last = iface->child(iface->childCount() - 1);
    return last && last->role() == QAccessible::WebDocument ? last : nullptr;
  }
};

TEST_F(SurfaceAccessibility, FollowsThePageOnlyWhileAccessibilityIsActive) {
  initializeController();
  showSurface({400, 300});
  // Qt makes the surface's interface before the desktop says accessibility is on.
  ASSERT_NE(QAccessible::queryAccessibleInterface(surface.get()), nullptr);
  drainEvents();
  EXPECT_TRUE(activations().empty());

  QAccessible::setActive(true);
  ASSERT_TRUE(runUntil([&] { return activations().size() == 1; }));
  EXPECT_EQ(activations()[0].arguments, Value(true));

  host.sendEvent(protocol::event::kAccessibilityChanged,
                 tree(true, 3,
                      {node(1, "RootWebArea", "Sign in", {2, 3}), node(2, "heading", "Sign in"),
                       node(3, "textbox", "Username", {}, {10, 20.5, 200, 30},
                            protocol::accessibility_state::kFocused |
                                protocol::accessibility_state::kFocusable)}));
  ASSERT_TRUE(runUntil([&] { return document() != nullptr; }));
  QAccessibleInterface* page = document();
  EXPECT_EQ(page->text(QAccessible::Name), "Sign in");
  EXPECT_EQ(page->parent(), QAccessible::queryAccessibleInterface(surface.get()));
  ASSERT_EQ(page->childCount(), 2);
  QAccessibleInterface* heading = page->child(0);
  QAccessibleInterface* field = page->child(1);
  EXPECT_EQ(heading->role(), QAccessible::Heading);
  EXPECT_EQ(field->role(), QAccessible::EditableText);
  EXPECT_EQ(field->parent(), page);
  EXPECT_EQ(page->indexOfChild(field), 1);
  EXPECT_TRUE(field->state().focused);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(surface.get())->focusChild(), field);
  // Bounds in CSS pixels of the viewport, on screen.
  EXPECT_EQ(field->rect(), QRect(surface->mapToGlobal(QPoint(10, 20)), QSize(200, 31)));
  EXPECT_EQ(page->childAt(field->rect().center().x(), field->rect().center().y()), field);
  // Zoomed, a CSS pixel is larger on screen.
  (void)controller.setZoom(2);
  EXPECT_EQ(field->rect(), QRect(surface->mapToGlobal(QPoint(20, 41)), QSize(400, 60)));
  (void)controller.setZoom(1);

  // Actions reach the host with the node's id.
  field->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
  field->editableTextInterface()->insertText(0, "demo");
  ASSERT_TRUE(
      runUntil([&] { return commandsNamed(protocol::method::kAccessibilityAction).size() == 2; }));
  const auto actions = commandsNamed(protocol::method::kAccessibilityAction);
  EXPECT_EQ(*actions[0].arguments.asMap().find("id"), Value(3));
  EXPECT_EQ(*actions[0].arguments.asMap().find("action"), Value("focus"));
  EXPECT_EQ(*actions[1].arguments.asMap().find("action"), Value("setValue"));
  EXPECT_EQ(*actions[1].arguments.asMap().find("value"), Value("demo"));

  // A node that goes leaves an interface that says so.
  host.sendEvent(protocol::event::kAccessibilityChanged,
                 tree(false, 3, {node(1, "RootWebArea", "Sign in", {3})}, {2}));
  ASSERT_TRUE(runUntil([&] { return document() && document()->childCount() == 1; }));
  EXPECT_EQ(document()->child(0)->role(), QAccessible::EditableText);

  // A slider's number and bounds, and a new number for the page.
  Value slider = node(4, "slider", "Days");
  slider.asMap().set("value", Value("3"));
  slider.asMap().set("range", List{0.0, 10.0});
  host.sendEvent(protocol::event::kAccessibilityChanged,
                 tree(false, 3, {node(1, "RootWebArea", "Sign in", {3, 4}), slider}));
  ASSERT_TRUE(runUntil([&] { return document() && document()->childCount() == 2; }));
  QAccessibleValueInterface* range = document()->child(1)->valueInterface();
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->currentValue().toDouble(), 3);
  EXPECT_EQ(range->minimumValue().toDouble(), 0);
  EXPECT_EQ(range->maximumValue().toDouble(), 10);
  range->setCurrentValue(5);
  ASSERT_TRUE(
      runUntil([&] { return commandsNamed(protocol::method::kAccessibilityAction).size() == 3; }));
  EXPECT_EQ(
      *commandsNamed(protocol::method::kAccessibilityAction)[2].arguments.asMap().find("value"),
      Value("5"));

  // A browser that runs again (after failing, it refused) is asked again.
  host.sendEvent(protocol::event::kBrowserStateChanged, Value(protocol::browser_state::kRunning));
  ASSERT_TRUE(runUntil([&] { return activations().size() == 2; }));
  EXPECT_EQ(activations()[1].arguments, Value(true));

  QAccessible::setActive(false);
  ASSERT_TRUE(runUntil([&] { return activations().size() == 3; }));
  EXPECT_EQ(activations()[2].arguments, Value(false));
  EXPECT_EQ(document(), nullptr);
}

}  // namespace
}  // namespace surface_testing
