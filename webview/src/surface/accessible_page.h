#pragma once

// The page's accessibility tree as Qt accessible objects under the surface widget, so that the
// desktop's assistive technology (AT-SPI on Linux) reads and works the page as it would a
// browser's. The surface's accessible interface comes from a factory; a bridge per surface
// follows the host's tree (accessibility_model.h) only while Qt reports accessibility active,
// and turns each change into the events a screen reader listens for. Actions (press, focus,
// text) go back to the page through the controller.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "async/stream.h"
#include "webview/src/accessibility_model.h"

class QAccessibleInterface;

namespace webview {

class Webview;

// Installs the factory and the activation observer, once per process.
void installPageAccessibility();

class PageAccessibilityBridge : public QObject {
 public:
  // The surface's bridge, made on first use as a child of the surface.
  static PageAccessibilityBridge& of(Webview& surface);
  ~PageAccessibilityBridge() override;

  // Follows the page (Qt's accessibility became active, or asked for the surface while it is);
  // stop() lets go of the tree.
  void start();
  void stop();
  bool started() const { return started_; }

  Webview& surface() const { return surface_; }
  const PageAccessibilityModel& model() const { return model_; }
  // The interface of a node, made and registered with Qt on first use; nullptr for no node.
  QAccessibleInterface* interfaceFor(std::int64_t id);
  // A node's bounds on screen, in Qt's logical pixels.
  QRect screenRect(const std::array<double, 4>& bounds) const;

  // Actions (protocol::accessibility_action) for the node interfaces.
  void act(std::int64_t id, const char* action, const std::string& value = {},
           std::int64_t start = 0, std::int64_t end = 0);
  // Where assistive technology last put a field's caret; the field's end before that.
  int caret(std::int64_t id) const;
  void setCaret(std::int64_t id, int position) { carets_[id] = position; }

 private:
  explicit PageAccessibilityBridge(Webview& surface);
  void sendActive();
  void onUpdate(const messaging::Value& update);
  void dropInterface(std::int64_t id);
  void dropAllInterfaces();

  Webview& surface_;
  PageAccessibilityModel model_;
  std::unordered_map<std::int64_t, QAccessibleInterface*> interfaces_;  // owned by Qt's cache
  std::unordered_map<std::int64_t, int> carets_;
  async::StreamSubscription subscription_;
  async::StreamSubscription browserStates_;
  int initializedListener_ = 0;
  bool started_ = false;
};

}  // namespace webview
