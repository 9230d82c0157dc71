// kelmactl plot and export: a recording as a picture or as CSV.
#include <fstream>
#include <iostream>

#include "commands.h"
#include "export_csv.h"
#include "picture_file.h"
#include "plot.h"
#include "plot_cueing.h"
#include "recording_file.h"

namespace kelmactl {
namespace {

std::string Title(const std::string& file,
                  const std::vector<KELMASDK::recording::Record>& records) {
  char seconds[32];
  std::snprintf(seconds, sizeof(seconds), "%.1f", SecondsSinceStart(records, records.size() - 1));
  std::string name = file;
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) {
    name = name.substr(slash + 1);
  }
  return name + ": " + std::to_string(records.size()) + " records, " + seconds + " s";
}

// The cueing view (plot --cueing), to SVG or PNG.
int WriteCueingPlot(const std::vector<KELMASDK::recording::Record>& records,
                    const std::string& title, const std::string& out, bool png) {
  WritePicture(out, png, kCueingPlotWidth, kCueingPlotHeight,
               [&](Canvas& canvas) { DrawCueingPlot(records, title, canvas); });
  return kExitOk;
}

}  // namespace

int RunPlot(Arguments& args) {
  const bool cueingView = args.Flag("--cueing");
  const std::optional<std::string> out = args.Option("-o");
  const std::string file = args.One("the recording FILE");
  if (!out) {
    throw UsageError("-o OUT.svg or -o OUT.png is missing");
  }
  const bool png = PictureIsPng(*out);
  const auto records = LoadRecording(file);
  const std::string title = Title(file, records);
  if (cueingView) {
    return WriteCueingPlot(records, title, *out, png);
  }
  WritePicture(*out, png, kPlotWidth, PlotHeight(records),
               [&](Canvas& canvas) { DrawPlot(records, title, canvas); });
  return kExitOk;
}

int RunExport(Arguments& args) {
  const bool csv = args.Flag("--csv");
  const std::string file = args.One("the recording FILE");
  if (!csv) {
    throw UsageError("say the format: --csv");
  }
  WriteCsv(LoadRecording(file), std::cout);
  std::cout.flush();
  if (!std::cout) {
    throw Failure("cannot write the CSV to standard output");
  }
  return kExitOk;
}

}  // namespace kelmactl
