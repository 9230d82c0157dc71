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

std::string Title(const std::string& file, std::size_t records, double recordedSeconds) {
  char seconds[32];
  std::snprintf(seconds, sizeof(seconds), "%.1f", recordedSeconds);
  std::string name = file;
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) {
    name = name.substr(slash + 1);
  }
  return name + ": " + std::to_string(records) + " records, " + seconds + " s";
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
  RecordingFile recording(file);
  const PlotSurvey survey = Survey(recording);
  const std::string title = Title(file, survey.records, survey.Seconds());
  if (cueingView) {
    WritePicture(*out, png, kCueingPlotWidth, kCueingPlotHeight,
                 [&](Canvas& canvas) { DrawCueingPlot(recording, survey, title, canvas); });
    return kExitOk;
  }
  WritePicture(*out, png, kPlotWidth, PlotHeight(survey),
               [&](Canvas& canvas) { DrawPlot(recording, survey, title, canvas); });
  return kExitOk;
}

int RunExport(Arguments& args) {
  const bool csv = args.Flag("--csv");
  const std::string file = args.One("the recording FILE");
  if (!csv) {
    throw UsageError("say the format: --csv");
  }
  RecordingFile recording(file);
  WriteCsv(recording, std::cout);
  std::cout.flush();
  if (!std::cout) {
    throw Failure("cannot write the CSV to standard output");
  }
  return kExitOk;
}

}  // namespace kelmactl
