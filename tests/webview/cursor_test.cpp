// Cursor kinds by name, checked against the table of names the host sends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "protocol/cursor_names.h"
#include "webview/src/cursor.h"

namespace {

using protocol::kCursorNames;
using webview::CursorKind;

TEST(CursorByName, EveryNameTheHostSendsRoundTripsToItsOwnKind) {
  ASSERT_EQ(kCursorNames.size(), webview::kCursorKindCount);
  for (std::size_t i = 0; i < kCursorNames.size(); ++i) {
    const std::string_view name = kCursorNames[i];
    SCOPED_TRACE(name);
    const CursorKind kind = webview::getCursorByName(name);
    EXPECT_EQ(kind, static_cast<CursorKind>(i)) << "kinds follow the table's order";
    EXPECT_EQ(webview::cursorName(kind), name);
    // Only "basic" itself may come out as the fallback kind.
    EXPECT_EQ(kind == CursorKind::basic, name == "basic");
  }
}

TEST(CursorByName, NamesMatchExactlyOrFallBackToBasic) {
  for (const std::string_view tableName : kCursorNames) {
    const std::string name(tableName);
    std::string upper = name;
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    for (const std::string& variant : {upper, name + " ", " " + name, name + std::string(1, '\0'),
                                       name.substr(0, name.size() - 1)}) {
      SCOPED_TRACE("'" + variant + "'");
      if (std::find(kCursorNames.begin(), kCursorNames.end(), variant) != kCursorNames.end()) {
        continue;  // another name of the table
      }
      EXPECT_EQ(webview::getCursorByName(variant), CursorKind::basic);
    }
  }
  // CSS keywords are the host's to translate.
  for (std::string_view name : {"", "pointer", "default", "zoom", "resizeupdown", "ew-resize"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(webview::getCursorByName(name), CursorKind::basic);
  }
}

TEST(CursorByName, AKindOutsideTheTableHasNoName) {
  EXPECT_EQ(webview::cursorName(static_cast<CursorKind>(webview::kCursorKindCount)), "");
}

}  // namespace
