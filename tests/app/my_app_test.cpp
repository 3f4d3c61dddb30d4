// The app's root: the window the host process makes, and the root settings MyApp applies.

#include <gtest/gtest.h>
#include <QApplication>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>

#include "app/host_window.h"
#include "app/light_theme.h"
#include "app/my_app.h"
#include "app/portal_main.h"
#include "page_fixture.h"

namespace testing_support {
namespace {

using RootApp = PageFixture;

// A dark desktop (dark palette, another style, another locale) changes nothing.
TEST_F(RootApp, IsLightAndAmericanEnglishWhateverTheDesktopSays) {
  // The desktop's settings must be in place before build() runs, since the checks below are about
  // build() overriding them.
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
  dark.setColor(QPalette::WindowText, Qt::white);
  QApplication::setPalette(dark);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

  std::unique_ptr<QWidget> home = portal::MyApp().build();
  auto* homePage = dynamic_cast<portal::WebViewPage*>(home.get());
  ASSERT_NE(homePage, nullptr);
  EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), portal::theme::kPageBackground);
  EXPECT_EQ(home->palette().color(QPalette::Window), portal::theme::kPageBackground);
  // Lightness runs from 0 to 255. The dark palette above has 32 for the window and 255 for its
  // text, so both bounds fail if it is still in force.
  EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 240);
  EXPECT_LT(QApplication::palette().color(QPalette::WindowText).lightness(), 60);
  // A default-constructed QLocale takes the application default, which was German until build().
  EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
  // The second build marks the end of the start-up sequence; waiting for it keeps `home` alive
  // until then.
  ASSERT_TRUE(runUntil([&] { return Access::buildCount(*homePage) == 2; }));
}

TEST_F(RootApp, MainShowsThePortalPageInTheHostsWindow) {
  // This has to come before any HostWindow exists, because the throw depends on there being none.
  EXPECT_THROW(portal::main(), std::logic_error) << "no window to run in";
  {
    // The inner scope destroys the window before the last check, which expects current() to be
    // null again.
    portal::HostWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tavrin Digital HRMS Portal"));
    EXPECT_EQ(window.size(), QSize(1280, 800));
    EXPECT_NE(window.minimumSize(), window.maximumSize()) << "resizable";
    portal::main();
    auto* content = dynamic_cast<portal::WebViewPage*>(window.content());
    ASSERT_NE(content, nullptr);
    window.show();
    EXPECT_EQ(content->geometry(), window.rect()) << "the page is the whole client area";
    window.resize(900, 500);
    drainEvents();
    EXPECT_EQ(content->size(), QSize(900, 500));
    // The surface keeps an inset of 6 on each side: 900 - 12 = 888 and 500 - 12 = 488.
    EXPECT_EQ(content->findChild<QWidget*>("surface")->geometry(), QRect(6, 6, 888, 488));
    ASSERT_TRUE(runUntil([&] { return Access::buildCount(*content) == 2; }));
  }
  EXPECT_EQ(portal::HostWindow::current(), nullptr);
}

}  // namespace
}  // namespace testing_support
