/*
 * Presents the page's accessibility tree to assistive technology through Qt, below the widget that
 * shows the page. A factory gives a surface its interface and a bridge; while accessibility is on,
 * the bridge applies the host's updates to its model and raises the matching Qt events. Node
 * interfaces are made when first needed, hold an id and read the model when asked. Requests go the
 * other way: an interface sends an action through the bridge, and the model changes when the page
 * reports the result. installPageAccessibility has to run before Qt first asks for a surface's
 * interface.
 */
#include "webview/src/surface/accessible_page.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <QWindow>
#include <cstring>
#include <set>

#include "protocol/accessibility_protocol.h"
#include "webview/src/surface/accessible_roles.h"
#include "webview/src/surface/webview.h"
#include "webview/src/webview_controller.h"

namespace webview {

namespace {

namespace a = protocol::accessibility_action;

constexpr const char* kBridgeName = "tavrin-page-accessibility";

std::set<PageAccessibilityBridge*>& liveBridges() {
  static std::set<PageAccessibilityBridge*> bridges;
  return bridges;
}

// fromStdString reads UTF-8 and yields UTF-16, so text offsets and lengths here count UTF-16
// units: "é" is two bytes but one position.
QString qText(const std::string& text) { return QString::fromStdString(text); }

// One node of the page's tree. It holds the node's id only: what it says is the model's at the
// time of asking, and it is invalid once the node has gone.
class AccessibleNodeInterface : public QAccessibleInterface,
                                public QAccessibleActionInterface,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface,
                                public QAccessibleValueInterface {
 public:
  AccessibleNodeInterface(PageAccessibilityBridge& bridge, std::int64_t id)
      : bridge_(&bridge), id_(id) {}

  const PageNode* node() const { return bridge_ ? bridge_->model().find(id_) : nullptr; }

  bool isValid() const override { return node() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return bridge_ ? bridge_->surface().window()->windowHandle() : nullptr;
  }

  // The root, and a node whose parent is not in the model, hang under the surface. This matches
  // AccessibleSurface, which lists the root as its child.
  QAccessibleInterface* parent() const override {
    const PageNode* n = node();
    if (n == nullptr) return nullptr;
    if (n->parent == 0 || bridge_->model().find(n->parent) == nullptr) {
      return QAccessible::queryAccessibleInterface(&bridge_->surface());
    }
    return bridge_->interfaceFor(n->parent);
  }
  QAccessibleInterface* child(int index) const override {
    const PageNode* n = node();
    if (n == nullptr || index < 0 || index >= static_cast<int>(n->children.size())) return nullptr;
    return bridge_->interfaceFor(n->children[index]);
  }
  int childCount() const override {
    const PageNode* n = node();
    return n ? static_cast<int>(n->children.size()) : 0;
  }
  // Comparing pointers works because the bridge keeps one interface per id.
  int indexOfChild(const QAccessibleInterface* child) const override {
    const PageNode* n = node();
    if (n == nullptr || child == nullptr) return -1;
    for (int i = 0; i < static_cast<int>(n->children.size()); ++i) {
      if (bridge_->interfaceFor(n->children[i]) == child) return i;
    }
    return -1;
  }
  // Looks at the direct children in list order and returns the first that contains the screen
  // point; a deeper hit takes a further call on that child.
  QAccessibleInterface* childAt(int x, int y) const override {
    const PageNode* n = node();
    if (n == nullptr) return nullptr;
    for (std::int64_t id : n->children) {
      const PageNode* c = bridge_->model().find(id);
      if (c && bridge_->screenRect(c->bounds).contains(x, y)) return bridge_->interfaceFor(id);
    }
    return nullptr;
  }

  QString text(QAccessible::Text t) const override {
    const PageNode* n = node();
    if (n == nullptr) return {};
    switch (t) {
      case QAccessible::Name:
        return qText(n->name);
      case QAccessible::Description:
        return qText(describedWithStates(n->description, n->states));
      case QAccessible::Value:
        return qText(n->value);
      default:
        return {};
    }
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t == QAccessible::Value) setValue(text);
  }
  QRect rect() const override {
    const PageNode* n = node();
    return n ? bridge_->screenRect(n->bounds) : QRect();
  }
  QAccessible::Role role() const override {
    const PageNode* n = node();
    return n ? accessibleRole(n->role) : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    const PageNode* n = node();
    if (n == nullptr) {
      QAccessible::State gone;
      gone.invisible = true;
      return gone;
    }
    QAccessible::State state = accessibleState(n->states, accessibleRole(n->role));
    // Replaces whatever the mapping said: a node counts as invisible when it has no size, no
    // children and no name. One of size 0 by 0 named "Save" stays visible.
    state.invisible =
        n->bounds[2] <= 0 && n->bounds[3] <= 0 && n->children.empty() && n->name.empty();
    return state;
  }

  // The bases lie at different offsets in the object, so the pointer must be cast to the right
  // base before it becomes void*; a plain this would give Qt the wrong address. Which interfaces
  // are offered depends on the role, so a client sees no text editing on a button.
  void* interface_cast(QAccessible::InterfaceType type) override {
    const QAccessible::Role r = role();
    switch (type) {
      case QAccessible::ActionInterface:
        return static_cast<QAccessibleActionInterface*>(this);
      case QAccessible::TextInterface:
        if (isTextField(r) || r == QAccessible::StaticText) {
          return static_cast<QAccessibleTextInterface*>(this);
        }
        return nullptr;
      case QAccessible::EditableTextInterface:
        if (isTextField(r)) return static_cast<QAccessibleEditableTextInterface*>(this);
        return nullptr;
      case QAccessible::ValueInterface:
        if (isRange(r)) return static_cast<QAccessibleValueInterface*>(this);
        return nullptr;
      default:
        return nullptr;
    }
  }

  // --- actions ---
  QStringList actionNames() const override {
    QStringList names;
    const PageNode* n = node();
    if (n == nullptr) return names;
    const QAccessible::Role r = accessibleRole(n->role);
    if (isPressable(r)) names << pressAction();
    if (r == QAccessible::CheckBox) names << toggleAction();
    if (n->states & protocol::accessibility_state::kFocusable) names << setFocusAction();
    return names;
  }
  void doAction(const QString& name) override {
    // Toggling has no action of its own here: it is sent as a press.
    if (name == pressAction() || name == toggleAction()) {
      bridge_->act(id_, a::kPress);
    } else if (name == setFocusAction()) {
      bridge_->act(id_, a::kFocus);
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // --- text: a field's value, a text's name ---
  QString content() const {
    const PageNode* n = node();
    if (n == nullptr) return {};
    return qText(isTextField(accessibleRole(n->role)) ? n->value : n->name);
  }
  // The page's selection in the field, once the focus has been there.
  bool selected(int* start, int* end) const {
    const PageNode* n = node();
    if (n == nullptr || n->selection[0] < 0 || n->selection[1] <= n->selection[0]) return false;
    *start = static_cast<int>(std::min<std::int64_t>(n->selection[0], characterCount()));
    *end = static_cast<int>(std::min<std::int64_t>(n->selection[1], characterCount()));
    // Clamping can empty the selection: 8 to 12 in a text of 5 units becomes 5 to 5.
    return *start < *end;
  }
  void selection(int, int* startOffset, int* endOffset) const override {
    if (!selected(startOffset, endOffset)) *startOffset = *endOffset = cursorPosition();
  }
  int selectionCount() const override {
    int start = 0, end = 0;
    return selected(&start, &end) ? 1 : 0;
  }
  void addSelection(int startOffset, int endOffset) override {
    setSelection(0, startOffset, endOffset);
  }
  void removeSelection(int) override { setCursorPosition(cursorPosition()); }
  // The end offset is taken as the caret, so equal offsets just move it; setCursorPosition relies
  // on that. The model keeps its old selection until the page reports the new one.
  void setSelection(int, int startOffset, int endOffset) override {
    if (!bridge_) return;
    bridge_->setCaret(id_, endOffset);
    bridge_->act(id_, a::kSetSelection, {}, startOffset, endOffset);
  }
  // The page's own selection end comes first. Until the page has reported one, the bridge's caret
  // is used. Both are limited to the length of the text, which may have shrunk since.
  int cursorPosition() const override {
    const PageNode* n = node();
    if (n == nullptr) return 0;
    if (n->selection[1] >= 0)
      return static_cast<int>(std::min<std::int64_t>(n->selection[1], characterCount()));
    return std::min(bridge_->caret(id_), characterCount());
  }
  void setCursorPosition(int position) override { setSelection(0, position, position); }
  // A negative end means the end of the text. The start is clamped first, as it is the lower limit
  // for the end: in "hello", 1 and -1 give "ello", while 3 and 1 give an empty string.
  QString text(int startOffset, int endOffset) const override {
    const QString all = content();
    startOffset = std::clamp(startOffset, 0, static_cast<int>(all.size()));
    endOffset = endOffset < 0 ? static_cast<int>(all.size())
                              : std::clamp(endOffset, startOffset, static_cast<int>(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(content().size()); }
  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {
    if (bridge_) bridge_->act(id_, a::kScrollIntoView);
  }
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

  // --- a range widget's number ---
  QVariant currentValue() const override {
    const PageNode* n = node();
    // Text that is not wholly a number, such as "50%", gives an invalid QVariant rather than 0.
    bool number = false;
    const double value = n ? QString::fromStdString(n->value).toDouble(&number) : 0;
    return number ? QVariant(value) : QVariant();
  }
  void setCurrentValue(const QVariant& value) override {
    if (bridge_ && value.canConvert<double>()) {
      bridge_->act(id_, a::kSetValue, QString::number(value.toDouble()).toStdString());
    }
  }
  QVariant maximumValue() const override {
    const PageNode* n = node();
    return n ? QVariant(n->range[1]) : QVariant();
  }
  QVariant minimumValue() const override {
    const PageNode* n = node();
    return n ? QVariant(n->range[0]) : QVariant();
  }
  QVariant minimumStepSize() const override { return QVariant(); }

  // --- editing: the whole new value goes to the page ---
  void deleteText(int startOffset, int endOffset) override {
    // Works on a copy: in "hello", 1 to 3 leaves "hlo". An end before the start removes nothing.
    QString value = content();
    startOffset = std::clamp(startOffset, 0, static_cast<int>(value.size()));
    endOffset = std::clamp(endOffset, startOffset, static_cast<int>(value.size()));
    value.remove(startOffset, endOffset - startOffset);
    setValue(value);
  }
  void insertText(int offset, const QString& text) override {
    QString value = content();
    value.insert(std::clamp(offset, 0, static_cast<int>(value.size())), text);
    setValue(value);
  }
  void replaceText(int startOffset, int endOffset, const QString& text) override {
    QString value = content();
    startOffset = std::clamp(startOffset, 0, static_cast<int>(value.size()));
    endOffset = std::clamp(endOffset, startOffset, static_cast<int>(value.size()));
    value.replace(startOffset, endOffset - startOffset, text);
    setValue(value);
  }

 private:
  // The text edits and setText meet here. The caret is put at the end of the new value, since the
  // old position may lie beyond it.
  void setValue(const QString& value) {
    if (!bridge_) return;
    bridge_->setCaret(id_, static_cast<int>(value.size()));
    bridge_->act(id_, a::kSetValue, value.toStdString());
  }

  QPointer<PageAccessibilityBridge> bridge_;
  std::int64_t id_;
};

// The surface: its own child widgets (the failure notice) first, then the page's document.
class AccessibleSurface : public QAccessibleWidget {
 public:
  explicit AccessibleSurface(Webview& surface)
      : QAccessibleWidget(&surface, QAccessible::Client), surface_(&surface) {}

  PageAccessibilityBridge* bridge() const {
    return surface_ ? &PageAccessibilityBridge::of(*surface_) : nullptr;
  }
  QAccessibleInterface* document() const {
    PageAccessibilityBridge* b = bridge();
    if (b == nullptr || !b->started()) return nullptr;
    return b->interfaceFor(b->model().root());
  }

  // The document stands last, so the indices of the widget's own children do not shift when it
  // appears: with one own child it is at index 1 and the count is 2.
  int childCount() const override { return QAccessibleWidget::childCount() + (document() ? 1 : 0); }
  QAccessibleInterface* child(int index) const override {
    const int own = QAccessibleWidget::childCount();
    if (index < own) return QAccessibleWidget::child(index);
    return index == own ? document() : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child != nullptr && child == document()) return QAccessibleWidget::childCount();
    return QAccessibleWidget::indexOfChild(child);
  }
  QAccessibleInterface* focusChild() const override {
    PageAccessibilityBridge* b = bridge();
    if (b && b->started() && b->model().focus() != 0) return b->interfaceFor(b->model().focus());
    return QAccessibleWidget::focusChild();
  }

 private:
  QPointer<Webview> surface_;
};

// Returning null for another kind of object lets Qt go on to its other factories. Qt's cache owns
// the interface that is returned.
QAccessibleInterface* surfaceFactory(const QString&, QObject* object) {
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  auto* surface = dynamic_cast<Webview*>(object);
  if (surface == nullptr) return nullptr;
  // Asked while accessibility is still off (Qt asks before the desktop has answered whether it
  // is on): the bridge waits for the activation observer.
  PageAccessibilityBridge& bridge = PageAccessibilityBridge::of(*surface);
  if (QAccessible::isActive()) bridge.start();
  return new AccessibleSurface(*surface);
}

class ActivationObserver : public QAccessible::ActivationObserver {
 public:
  void accessibilityActiveChanged(bool active) override {
    // Runs over a copy, because a bridge that is created or destroyed during start or stop changes
    // the live set.
    for (PageAccessibilityBridge* bridge : std::set(liveBridges())) {
      if (active) {
        bridge->start();
      } else {
        bridge->stop();
      }
    }
  }
};

void sendEvent(QAccessibleInterface* iface, QAccessible::Event type) {
  if (iface == nullptr) return;
  QAccessibleEvent event(iface, type);
  QAccessible::updateAccessibility(&event);
}

// QAccessible::State is a struct of bit fields without bitwise operators; as integers, two states
// can be compared with XOR. The assertion makes sure that the copy covers the struct exactly.
quint64 stateBits(const QAccessible::State& state) {
  quint64 bits = 0;
  static_assert(sizeof(QAccessible::State) == sizeof(bits));
  std::memcpy(&bits, static_cast<const void*>(&state), sizeof bits);
  return bits;
}

}  // namespace

void installPageAccessibility() {
  // The initializer of the static runs once, so further calls install nothing. The observer is
  // static too, as Qt keeps its address.
  static const bool installed = [] {
    QAccessible::installFactory(surfaceFactory);
    static ActivationObserver observer;
    QAccessible::installActivationObserver(&observer);
    return true;
  }();
  (void)installed;
}

// Finds the surface's bridge or creates it. A new one is parented to the surface in its
// constructor, so the surface deletes it and the next call finds it among the children. The name
// narrows the search and the cast confirms the type.
PageAccessibilityBridge& PageAccessibilityBridge::of(Webview& surface) {
  for (QObject* child : surface.children()) {
    if (child->objectName() == QLatin1String(kBridgeName)) {
      if (auto* bridge = dynamic_cast<PageAccessibilityBridge*>(child)) return *bridge;
    }
  }
  return *new PageAccessibilityBridge(surface);
}

PageAccessibilityBridge::PageAccessibilityBridge(Webview& surface)
    : QObject(&surface), surface_(surface) {
  setObjectName(QLatin1String(kBridgeName));
  liveBridges().insert(this);
}

// The callbacks capture this, so they are cancelled before the members go. The interfaces are
// registered with Qt and would otherwise outlive the bridge.
PageAccessibilityBridge::~PageAccessibilityBridge() {
  liveBridges().erase(this);
  subscription_.cancel();
  browserStates_.cancel();
  if (initializedListener_ != 0) surface_.controller().removeListener(initializedListener_);
  dropAllInterfaces();
}

void PageAccessibilityBridge::start() {
  if (started_) return;
  started_ = true;
  WebviewController& controller = surface_.controller();
  // Listening begins before the request goes out, so the first update finds a listener.
  subscription_ = controller.accessibilityStream().listen(
      [this](const messaging::Value& update) { onUpdate(update); });
  // A browser that failed refused the request; once it runs again, ask again.
  browserStates_ = controller.browserStateStream().listen([this](BrowserState state) {
    if (state == BrowserState::running && surface_.controller().value()->initialized()) {
      sendActive();
    }
  });
  if (controller.value()->initialized()) return sendActive();
  // Before the view exists: once it does.
  initializedListener_ = controller.addListener([this] {
    if (!surface_.controller().value()->initialized() || initializedListener_ == 0) return;
    // The id is zeroed before the removal, so neither stop nor the destructor removes the listener
    // a second time.
    surface_.controller().removeListener(std::exchange(initializedListener_, 0));
    if (started_) sendActive();
  });
}

void PageAccessibilityBridge::sendActive() {
  surface_.controller().setAccessibilityActive(true).listen([] {}, [](std::exception_ptr) {});
}

void PageAccessibilityBridge::stop() {
  if (!started_) return;
  // Cleared first, so onUpdate and act do nothing while the rest is taken down.
  started_ = false;
  subscription_.cancel();
  browserStates_.cancel();
  if (initializedListener_ != 0) {
    surface_.controller().removeListener(std::exchange(initializedListener_, 0));
  }
  if (surface_.controller().value()->initialized()) {
    surface_.controller().setAccessibilityActive(false).listen([] {}, [](std::exception_ptr) {});
  }
  // The interfaces go before the model is emptied, so Qt is not left with one whose node is gone.
  // A later start begins with an empty model.
  dropAllInterfaces();
  model_.clear();
  carets_.clear();
}

// Gives null for 0 and for an id the model does not hold. Otherwise there is one interface per id,
// made on first use. Registering hands it to Qt's cache, which owns it from then on, while
// interfaces_ keeps a plain pointer.
QAccessibleInterface* PageAccessibilityBridge::interfaceFor(std::int64_t id) {
  if (id == 0 || model_.find(id) == nullptr) return nullptr;
  if (auto found = interfaces_.find(id); found != interfaces_.end()) return found->second;
  auto* iface = new AccessibleNodeInterface(*this, id);
  QAccessible::registerAccessibleInterface(iface);
  interfaces_.emplace(id, iface);
  return iface;
}

void PageAccessibilityBridge::dropInterface(std::int64_t id) {
  const auto found = interfaces_.find(id);
  if (found == interfaces_.end()) return;
  QAccessibleInterface* iface = found->second;
  // Taken out of the table before Qt deletes it, so that no lookup returns the dying interface.
  interfaces_.erase(found);
  QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void PageAccessibilityBridge::dropAllInterfaces() {
  while (!interfaces_.empty()) dropInterface(interfaces_.begin()->first);
}

// Bounds are x, y, width and height, and zoom applies to position and size alike. With zoom 1.5,
// {10, 20, 100, 30} lies at (15, 30) in the surface and measures 150 by 45; mapToGlobal then moves
// it to the screen. toAlignedRect rounds outwards, so no edge is cut off.
QRect PageAccessibilityBridge::screenRect(const std::array<double, 4>& bounds) const {
  if (bounds[2] <= 0 && bounds[3] <= 0) return QRect();
  const double zoom = surface_.controller().zoomFactor();
  const QPointF topLeft = surface_.mapToGlobal(QPointF(bounds[0] * zoom, bounds[1] * zoom));
  return QRectF(topLeft, QSizeF(bounds[2] * zoom, bounds[3] * zoom)).toAlignedRect();
}

void PageAccessibilityBridge::act(std::int64_t id, const char* action, const std::string& value,
                                  std::int64_t start, std::int64_t end) {
  if (!started_) return;
  // A node that went meanwhile, or an element that refused: nothing to tell.
  surface_.controller()
      .accessibilityAction(id, action, value, start, end)
      .listen([] {}, [](std::exception_ptr) {});
}

int PageAccessibilityBridge::caret(std::int64_t id) const {
  if (auto found = carets_.find(id); found != carets_.end()) return found->second;
  const PageNode* node = model_.find(id);
  return node ? static_cast<int>(QString::fromStdString(node->value).size()) : 0;
}

// The order matters: departures are announced, the model is updated, interfaces of removed nodes
// are dropped, and then events are sent that read the new contents. An update of the wrong shape
// throws from apply, and no later step runs.
void PageAccessibilityBridge::onUpdate(const messaging::Value& update) {
  if (!started_) return;
  // Nodes that go are told of while their interfaces still answer, then dropped.
  if (update.isMap()) {
    const messaging::Value* reset = update.asMap().find("reset");
    const messaging::Value* removed = update.asMap().find("removed");
    if (reset && reset->isBool() && reset->asBool()) {
      for (const auto& [id, iface] : interfaces_) sendEvent(iface, QAccessible::ObjectDestroyed);
    } else if (removed && removed->isList()) {
      for (const messaging::Value& id : removed->asList()) {
        if (!id.isInt()) continue;
        // A node without an interface has not been handed out, so its departure needs no event.
        // That is why the table is searched instead of calling interfaceFor, which would create
        // one.
        if (auto found = interfaces_.find(id.asInt()); found != interfaces_.end()) {
          sendEvent(found->second, QAccessible::ObjectDestroyed);
        }
      }
    }
  }
  const PageNodeChanges changes = model_.apply(update);
  for (std::int64_t id : changes.removed) {
    dropInterface(id);
    carets_.erase(id);
  }
  QAccessibleInterface* surfaceIface = QAccessible::queryAccessibleInterface(&surface_);
  if (changes.reset) {
    // A new document: the surface's child is another one.
    sendEvent(surfaceIface, QAccessible::ObjectReorder);
    sendEvent(interfaceFor(model_.root()), QAccessible::ObjectCreated);
  } else {
    // New subtrees, each announced at its top.
    for (std::int64_t id : changes.added) {
      const PageNode* node = model_.find(id);
      if (node == nullptr) continue;
      const PageNode* parent = model_.find(node->parent);
      // If 10 arrives under the known node 4, and 11 under 10, just 10 is announced, because the
      // parent of 11 is itself new.
      const bool parentNew =
          parent != nullptr &&
          std::find(changes.added.begin(), changes.added.end(), parent->id) != changes.added.end();
      if (!parentNew) sendEvent(interfaceFor(id), QAccessible::ObjectCreated);
    }
  }
  for (std::int64_t id : changes.reordered) {
    // Without an interface the node has not been handed out yet, so no event is due; names and
    // descriptions below follow the same rule.
    if (interfaces_.contains(id)) sendEvent(interfaces_.at(id), QAccessible::ObjectReorder);
  }
  for (std::int64_t id : changes.reselected) {
    QAccessibleInterface* iface = interfaceFor(id);
    const PageNode* node = model_.find(id);
    if (iface == nullptr || node->selection[1] < 0) continue;
    carets_.erase(id);
    QAccessibleTextCursorEvent caret(iface, static_cast<int>(node->selection[1]));
    QAccessible::updateAccessibility(&caret);
    // A selection of {2, 5} sends the caret event at 5 and then this one; {5, 5} is a bare caret
    // and stops at the first.
    if (node->selection[0] < node->selection[1]) {
      QAccessibleTextSelectionEvent selection(iface, static_cast<int>(node->selection[0]),
                                              static_cast<int>(node->selection[1]));
      QAccessible::updateAccessibility(&selection);
    }
  }
  for (std::int64_t id : changes.renamed) {
    if (interfaces_.contains(id)) sendEvent(interfaces_.at(id), QAccessible::NameChanged);
  }
  for (std::int64_t id : changes.described) {
    if (interfaces_.contains(id)) sendEvent(interfaces_.at(id), QAccessible::DescriptionChanged);
  }
  for (const auto& change : changes.revalued) {
    QAccessibleInterface* iface = interfaceFor(change.id);
    if (iface == nullptr) continue;
    const PageNode* node = model_.find(change.id);
    // A text field reports old and new text as a replacement from offset 0; other widgets report
    // the new value. A range whose limits changed arrives here as well.
    if (isTextField(accessibleRole(node->role))) {
      QAccessibleTextUpdateEvent event(iface, 0, QString::fromStdString(change.before),
                                       QString::fromStdString(node->value));
      QAccessible::updateAccessibility(&event);
    } else {
      QAccessibleValueChangeEvent event(iface, QString::fromStdString(node->value));
      QAccessible::updateAccessibility(&event);
    }
  }
  for (const auto& change : changes.restated) {
    QAccessibleInterface* iface = interfaceFor(change.id);
    if (iface == nullptr) continue;
    const PageNode* node = model_.find(change.id);
    const QAccessible::Role role = accessibleRole(node->role);
    // The page's bits are mapped to Qt states before the XOR, which leaves the Qt states that
    // differ: focusable and checked turning into focusable leaves checked. A page bit that makes
    // no difference to the mapping sends nothing. The old bits are mapped with the current role,
    // as the old role is not kept.
    const quint64 changed = stateBits(accessibleState(change.before, role)) ^
                            stateBits(accessibleState(node->states, role));
    QAccessible::State states;
    // In the event a set field means that this state changed, not that it is on now.
    std::memcpy(static_cast<void*>(&states), &changed, sizeof states);
    // Focus is told of with its own event below.
    states.focused = false;
    if (stateBits(states) == 0) continue;
    QAccessibleStateChangeEvent event(iface, states);
    QAccessible::updateAccessibility(&event);
  }
  // Id 0 means no focus. Focus on the root raises no event, and for a node the model does not
  // hold, sendEvent gets null and does nothing.
  if (changes.focusChanged && model_.focus() != 0 && model_.focus() != model_.root()) {
    sendEvent(interfaceFor(model_.focus()), QAccessible::Focus);
  }
}

}  // namespace webview
