/*
 * Turns the figures measured for each row into two printed reports: printTable lists them all, and
 * printTargets judges the screencast and display rows, partly against the app window's row. A
 * figure that wasn't measured stays an empty optional down to the output, where it reads "n/a" and
 * is neither a zero nor a missed target. Both reports take the click figures from median, and the
 * table adds percentile.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

const char* rowName(Row row) {
  switch (row) {
    case Row::AppWindow:
      return "app window";
    case Row::Screencast:
      return "screencast";
    case Row::Display:
      return "display";
  }
  return "";
}

const char* rowSlug(Row row) {
  switch (row) {
    case Row::AppWindow:
      return "app-window";
    case Row::Screencast:
      return "screencast";
    case Row::Display:
      return "display";
  }
  return "";
}

// Nearest rank, so the result is a measured value and not an interpolation: for 5 values and a
// share of 0.9, 4.5 rounds up to rank 5, the largest. A share of 0 is raised to rank 1. The values
// must not be empty.
double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::max<std::size_t>(rank, 1) - 1];
}

// An even count gives the mean of the middle two: 10, 20, 40, 50 gives 30. The values must not be
// empty, which both callers check first.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {

std::string cell(const std::optional<double>& value, int precision) {
  if (!value) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", precision, *value);
  return text;
}

}  // namespace

void printTable(const Results& results) {
  std::printf("\n%-12s %9s %7s %17s %7s %7s %9s %11s %11s\n", "", "click ms", "", "", "", "",
              "idle", "memory", "engine+X");
  std::printf("%-12s %9s %7s %17s %7s %7s %9s %11s %11s\n", "row", "median", "p90", "min-max",
              "fps@1", "fps@2", "CPU %", "PSS MiB", "PSS MiB");
  for (const auto& [row, f] : results) {
    std::optional<double> med, p90;
    std::string range = "n/a";
    if (!f.clicks.empty()) {
      med = median(f.clicks);
      p90 = percentile(f.clicks, 0.9);
      range = cell(*std::min_element(f.clicks.begin(), f.clicks.end()), 1) + "-" +
              cell(*std::max_element(f.clicks.begin(), f.clicks.end()), 1);
    }
    std::printf("%-12s %9s %7s %17s %7s %7s %9s %11s %11s\n", rowName(row), cell(med, 1).c_str(),
                cell(p90, 1).c_str(), range.c_str(), cell(f.fps[0], 1).c_str(),
                cell(f.fps[1], 1).c_str(), cell(f.cpuPercent, 2).c_str(),
                cell(f.memoryMiB, 1).c_str(), cell(f.engineMemoryMiB, 1).c_str());
    if (!f.note.empty()) std::printf("%-12s   (%s)\n", "", f.note.c_str());
  }
}

namespace {

// The pointer leads into results and is valid only as long as they are; null means the row wasn't
// measured.
const Figures* find(const Results& results, Row row) {
  for (const auto& [r, f] : results) {
    if (r == row) return &f;
  }
  return nullptr;
}

}  // namespace

void printTargets(const Results& results) {
  const Figures* window = find(results, Row::AppWindow);
  // Three outcomes: an empty optional means that a figure needed for the target is missing.
  const auto verdict = [](std::optional<bool> met) {
    return !met ? "n/a" : *met ? "met" : "MISSED";
  };
  std::printf("\ntargets\n");
  for (Row row : {Row::Screencast, Row::Display}) {
    const Figures* f = find(results, row);
    if (!f) continue;
    std::optional<bool> latency, fps, cpu, memory;
    std::string latencyText = "n/a", memoryText = "n/a";
    // The verdict uses the unrounded ratio: medians of 50 and 30 ms give 1.67x and "met", while
    // 2.004 prints as 2.00x but is "MISSED". Without the app window's clicks there is nothing to
    // compare with, though fps and CPU are still judged.
    if (window && !window->clicks.empty() && !f->clicks.empty()) {
      const double ratio = median(f->clicks) / median(window->clicks);
      latency = ratio <= 2.0;
      latencyText = cell(ratio, 2) + "x";
    }
    // Both scales must have been measured; with one missing the result is "n/a", even if the other
    // is below 30.
    if (f->fps[0] && f->fps[1]) fps = *f->fps[0] >= 30 && *f->fps[1] >= 30;
    if (f->cpuPercent) cpu = *f->cpuPercent < 1.0;
    // The engine with its X server against the engine's own window: the app's own share is
    // the same whichever source draws the page.
    if (window && window->engineMemoryMiB && f->engineMemoryMiB) {
      const double ratio = *f->engineMemoryMiB / *window->engineMemoryMiB;
      memory = ratio <= 1.2;
      memoryText = cell(ratio, 2) + "x";
    }
    std::printf("  %-10s click-to-photon median <= 2x app window's: %s (%s)\n", rowName(row),
                verdict(latency), latencyText.c_str());
    std::printf("  %-10s fps >= 30 at scale 1 and 2:                %s\n", rowName(row),
                verdict(fps));
    std::printf("  %-10s idle CPU < 1 %%:                            %s\n", rowName(row),
                verdict(cpu));
    std::printf("  %-10s engine+X memory <= 1.2x app window's:      %s (%s)\n", rowName(row),
                verdict(memory), memoryText.c_str());
  }
}

}  // namespace bench
