// A real third-party web application's pop-up windows: Django's admin site, whose "+" beside a
// select and magnifier beside an id field open windows that report back through window.opener.
// What the user does is checked where it ends up: in the application's own database.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "browser_ui_double.h"
#include "host_harness.h"
#include "page_views.h"
#include "protocol/browser_ui_protocol.h"
#include "shared_browser.h"
#include "tests/support/admin_site.h"

namespace webview_test {
namespace {

namespace ui_method = protocol::browser_ui::method;

// Waits for the end of a load that started after `mark`, and for the page to be able to take
// keys (with the display source only once it has been presented).
bool loadedSince(View& view, std::size_t mark) {
  const bool loaded =
      view.events()
          .waitFor(
              event::kLoadingStateChanged, [](const Value& v) { return v == Value(2); }, mark)
          .has_value();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return loaded;
}

bool urlChangedTo(View& view, const std::string& url, std::size_t mark) {
  return view.events()
      .waitFor(
          event::kUrlChanged, [&](const Value& v) { return v == Value(url); }, mark)
      .has_value();
}

// The window the host announced as the `count`th, as the UI would attach to it.
std::unique_ptr<View> openedWindow(HostHarness& harness, BrowserUiDouble& ui, std::size_t count) {
  const auto opened = ui.waitForCalls(ui_method::kWindowOpened, count);
  if (opened.size() < count) return nullptr;
  const Value* id = opened[count - 1].asMap().find("textureId");
  if (id == nullptr || !id->isInt()) return nullptr;
  auto window = std::make_unique<View>(harness.ui(), id->asInt());
  if (!window->ok(method::kSetSize, List{800.0, 500.0, 1.0})) return nullptr;
  return window;
}

// Signs in, types a name, adds a department in the "+" window, picks a manager in the lookup
// window and saves. The keys follow the admin's own focus order: the add form focuses the name,
// then department, "+", manager, magnifier.
TEST(HostAdminSite, ARecordIsSavedWithWhatItsPopUpWindowsChose) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  testing_support::AdminSite site;
  std::string error;
  ASSERT_TRUE(site.start(&error)) << error;
  BrowserUiDouble ui(shared->harness->ui());
  ui.answerWith(ui_method::kWindowOpened, {success()});
  ui.answerWith(ui_method::kWindowClosed, {success()});
  auto view = openSizedView(*shared->harness, 1000, 700);
  ASSERT_TRUE(view);

  const std::string addForm = site.url("/admin/staff/employee/add/");
  ASSERT_TRUE(view->load(site.url("/admin/login/?next=/admin/staff/employee/add/")));
  view->type(site.user());
  view->press("Tab");
  view->type(site.password());
  std::size_t mark = view->events().size();
  view->press("Enter");
  ASSERT_TRUE(urlChangedTo(*view, addForm, mark));
  ASSERT_TRUE(loadedSince(*view, mark));

  view->type("Grace Hopper");
  view->press("Tab");
  view->press("Tab");
  view->press("Enter");  // "+": a new department, in a window of its own
  auto addWindow = openedWindow(*shared->harness, ui, 1);
  ASSERT_TRUE(addWindow);
  ASSERT_TRUE(loadedSince(*addWindow, 0));
  addWindow->type("Research");
  addWindow->pressToClose("Enter");
  ASSERT_EQ(ui.waitForCalls(ui_method::kWindowClosed, 1).size(), 1u)
      << "the window did not close after saving";
  // The form takes keys again once its page has handled the window's answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // The "+" window's answer leaves the focus on the department: on past "+" and the manager's id.
  for (int i = 0; i < 3; ++i) view->press("Tab");
  view->press("Enter");  // the magnifier: the list of employees, in a window of its own
  auto lookup = openedWindow(*shared->harness, ui, 2);
  ASSERT_TRUE(lookup);
  ASSERT_TRUE(loadedSince(*lookup, 0));
  mark = lookup->events().size();
  lookup->type("Ada");  // into the search box, which has the focus
  lookup->press("Enter");
  ASSERT_TRUE(loadedSince(*lookup, mark));
  for (int i = 0; i < 5; ++i) lookup->press("Tab");  // past the box and the column headers
  lookup->pressToClose("Enter");                     // "Ada Okafor"
  ASSERT_EQ(ui.waitForCalls(ui_method::kWindowClosed, 2).size(), 2u)
      << "the lookup window did not close after the choice";

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  mark = view->events().size();
  view->press("Tab", protocol::kModifierShift);  // from the magnifier back to the manager's id
  view->press("Enter");                          // saves
  ASSERT_TRUE(urlChangedTo(*view, site.url("/admin/staff/employee/"), mark));

  testing_support::AdminSite::Rows rows;
  ASSERT_TRUE(
      site.query("SELECT e.name, d.name, m.name FROM staff_employee e "
                 "JOIN staff_department d ON d.id = e.department_id "
                 "LEFT JOIN staff_employee m ON m.id = e.manager_id WHERE e.name = ?",
                 {"Grace Hopper"}, &rows, &error))
      << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Grace Hopper", "Research", "Ada Okafor"}));
}

}  // namespace
}  // namespace webview_test
