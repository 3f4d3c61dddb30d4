// Download file names from untrusted suggestions, and the move into the download folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "host/frames/page_zoom.h"
#include "host/webview/download_names.h"
#include "host/webview/downloads.h"
#include "host/webview/pointer_input.h"

namespace {

// Walks the text one character at a time: the lead byte gives the length, and the bytes after it
// must be continuation bytes. Only this structure is checked. Empty text is valid.
bool isValidUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the length: 0xC3 shifted right by 5 is 6, so "é" takes
    // two bytes. Zero marks a byte that cannot start a character, such as 0x80.
    const std::size_t length = c < 0x80         ? 1
                               : (c >> 5) == 6  ? 2
                               : (c >> 4) == 14 ? 3
                               : (c >> 3) == 30 ? 4
                                                : 0;
    // The second check also keeps the loop below inside the text when the last character is cut
    // short.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(DownloadNames, SuggestedNamesBecomePlainNamesInTheFolder) {
  // Both kinds of slash separate folders and only what follows the last one counts, so "reports/"
  // leaves nothing and gets the fallback name, as dots alone do. The override's literal is split
  // because its hex escape would otherwise take the "f" of "fdp" as another digit.
  const struct {
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"payslip-2025-12.pdf", "payslip-2025-12.pdf"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\x.pdf", "x.pdf"},
      {"a/b\\c.pdf", "c.pdf"},
      {".hidden", "hidden"},
      {"...bashrc", "bashrc"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"reports/", "download"},
      {"pay\x01sl\nip\x7f\r.pdf", "payslip.pdf"},
      {"a:b*c?\"<d>|.csv", "abcd.csv"},
      {"invoice\xE2\x80\xAE"
       "fdp.exe",
       "invoicefdp.exe"},          // right-to-left override
      {"caf\xC3.pdf", "caf.pdf"},  // broken UTF-8
      {"  report.pdf. . ", "report.pdf"},
      {"\xC3\xA9t\xC3\xA9.pdf", "\xC3\xA9t\xC3\xA9.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::safeDownloadName(c.suggested), c.expected) << "suggested: " << c.suggested;
  }
}

TEST(DownloadNames, LongNamesAreCutOnCharactersKeepingTheExtension) {
  // Two-byte characters make an odd limit fall inside a character: 255 less 4 for ".pdf" leaves
  // 251, so the stem ends at 250 and the name has 254 bytes.
  std::string long400;
  for (int i = 0; i < 200; ++i) long400 += "\xC3\xA9";  // 400 bytes of "é"
  for (const std::string& suggested :
       {long400 + ".pdf", long400, std::string(300, 'a') + ".tar.gz"}) {
    const std::string name = host::safeDownloadName(suggested);
    EXPECT_LE(name.size(), 255u);
    EXPECT_GE(name.size(), 250u);
    EXPECT_TRUE(isValidUtf8(name)) << name;
  }
  EXPECT_EQ(host::safeDownloadName(long400 + ".pdf").substr(250), ".pdf");
  // Only the last extension is kept: 252 and 3 bytes make 255, and ".tar" goes with the part cut
  // off.
  EXPECT_EQ(host::safeDownloadName(std::string(300, 'a') + ".tar.gz"),
            std::string(252, 'a') + ".gz");
}

TEST(DownloadNames, NumberedNamesGoBeforeTheExtensionAndStayShort) {
  EXPECT_EQ(host::numberedName("payslip.pdf", 0), "payslip.pdf");
  EXPECT_EQ(host::numberedName("payslip.pdf", 1), "payslip (1).pdf");
  EXPECT_EQ(host::numberedName("payslip.pdf", 12), "payslip (12).pdf");
  EXPECT_EQ(host::numberedName("notes", 2), "notes (2)");
  // This name already has 255 bytes, so " (3)" must take its four bytes from the stem: 247 + 4 + 4
  // is 255 again.
  const std::string longest = host::safeDownloadName(std::string(251, 'x') + ".pdf");
  const std::string numbered = host::numberedName(longest, 3);
  EXPECT_EQ(numbered, std::string(247, 'x') + " (3).pdf");
}

class MoveWithoutReplacing : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's real name into this array, so it has to be writable.
    char pattern[] = "/tmp/downloads-unit-XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directory(root_ + "/staging");
    std::filesystem::create_directory(root_ + "/done");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static void write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::string root_;
};

TEST_F(MoveWithoutReplacing, TakesTheFirstFreeNameAndNeverWritesThroughWhatIsThere) {
  const std::string done = root_ + "/done";
  write(done + "/payslip.pdf", "older payslip");
  // A link left under the next name must not lead the download elsewhere.
  ASSERT_EQ(::symlink((root_ + "/elsewhere").c_str(), (done + "/payslip (1).pdf").c_str()), 0);

  // The cases share one folder and build on each other. The first finds the plain name and (1) in
  // use and takes (2); the second passes over (2) on disk and (3) held by another download; for
  // the third nothing is held, so (3) is free. Another order would change the expected names.
  const struct {
    std::set<std::string> taken;  // names other downloads hold
    std::string expected;
  } cases[] = {
      {{}, "payslip (2).pdf"},
      {{"payslip (3).pdf"}, "payslip (4).pdf"},
      {{}, "payslip (3).pdf"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string staged = root_ + "/staging/guid-" + std::to_string(n);
    const std::string content = "download " + std::to_string(n++);
    write(staged, content);
    const auto path = host::moveWithoutReplacing(staged, done, "payslip.pdf", c.taken);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, done + "/" + c.expected);
    EXPECT_EQ(read(*path), content);
    EXPECT_FALSE(std::filesystem::exists(staged));
  }
  EXPECT_EQ(read(done + "/payslip.pdf"), "older payslip");
  // The link had no target, so a write that followed it would have created this file.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/elsewhere"));
}

// The staging folder sits in the profile, the download folder may be on another file system.
TEST_F(MoveWithoutReplacing, CopiesAcrossFileSystems) {
  struct stat tmp {
  }, shm{};
  // Different device numbers mean different file systems, where a plain rename fails and the
  // content has to be copied.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(root_.c_str(), &tmp) != 0 ||
      tmp.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system to copy to";
  }
  char pattern[] = "/dev/shm/downloads-unit-XXXXXX";
  const std::string other = mkdtemp(pattern);
  write(other + "/report.csv", "taken");
  const std::string staged = root_ + "/staging/guid";
  const std::string content(200000, 'r');
  write(staged, content);
  ::chmod(staged.c_str(), 0600);
  const auto path = host::moveWithoutReplacing(staged, other, "report.csv", {});
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, other + "/report (1).csv");
  EXPECT_EQ(read(*path), content);
  struct stat info {};
  EXPECT_EQ(::stat(path->c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions, which the copy must take over
  // from the staged file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(staged));
  EXPECT_EQ(read(other + "/report.csv"), "taken");
  std::filesystem::remove_all(other);
}

TEST(PageZoom, PositionsFromTheSurfaceLandWhereThePageDrewThem) {
  const struct {
    double requested;
    double factor;
  } zooms[] = {{2.0, 2.0},
               {0.5, 0.5},
               {100, protocol::kMaxZoom},
               {0.01, protocol::kMinZoom},
               {-1, protocol::kMinZoom},
               {std::numeric_limits<double>::quiet_NaN(), 1.0}};
  // NaN compares false with both limits, so a plain clamp would let it through; it has to end as
  // 1.0.
  for (const auto& z : zooms) {
    const host::PageZoom zoom = host::PageZoom::clamped(z.requested);
    EXPECT_DOUBLE_EQ(zoom.factor, z.factor) << z.requested;
    const host::CursorPosition at = host::toPage(host::CursorPosition{300, 250}, zoom);
    // Multiplying back must give the surface position: at factor 2 the page gets 150 for 300.
    EXPECT_DOUBLE_EQ(at.x * zoom.factor, 300);
    EXPECT_DOUBLE_EQ(at.y * zoom.factor, 250);
    host::PointerUpdate touch;
    touch.x = 40;
    touch.y = 60;
    touch.size = 10;
    const host::PointerUpdate mapped = host::toPage(touch, zoom);
    EXPECT_DOUBLE_EQ(mapped.x * zoom.factor, 40);
    EXPECT_DOUBLE_EQ(mapped.size * zoom.factor, 10);
    // Frames keep the surface's physical size: CSS size times the device scale.
    EXPECT_DOUBLE_EQ(zoom.toCss(800) * zoom.deviceScale(1.5), 1200);
  }
}

}  // namespace
