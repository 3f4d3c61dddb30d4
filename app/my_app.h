#pragma once

#include <QWidget>
#include <memory>

namespace portal {

// The root of the program: applies the app-wide settings (light look whatever the desktop's
// colour scheme, English (United States)) and makes the home page, the portal page. Carries no
// fields; the window's title and size belong to the host process.
class MyApp {
 public:
  std::unique_ptr<QWidget> build() const;
};

}  // namespace portal
