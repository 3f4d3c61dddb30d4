#pragma once

// The frame benchmark's rows, the figures measured for each and the table they end in, with the
// targets the display source is held to.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

enum class Row { AppWindow, Screencast, Display };

const char* rowName(Row row);  // as the table shows it
const char* rowSlug(Row row);  // as --rows and file names spell it

struct Figures {
  std::string note;  // why figures are missing
  std::vector<double> clicks;
  int missedClicks = 0;
  std::optional<double> fps[2];      // at scale 1 and 2
  std::optional<double> pageFps[2];  // what the page drew meanwhile
  std::optional<double> cpuPercent;
  std::optional<double> memoryMiB;        // every process of the row
  std::optional<double> engineMemoryMiB;  // the engine and its X server, without the app itself
};

using Results = std::vector<std::pair<Row, Figures>>;

double median(std::vector<double> values);
double percentile(std::vector<double> values, double share);  // nearest rank, share in (0, 1]

void printTable(const Results& results);
// Each app row against the targets: click-to-photon and memory relative to the engine's window.
void printTargets(const Results& results);

}  // namespace bench
