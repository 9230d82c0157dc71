// Writes a drawing to an SVG or PNG file: the one way every drawing command saves its picture.
#pragma once

#include <fstream>
#include <iostream>
#include <string>

#include "canvas.h"
#include "cli.h"
#include "console.h"

namespace kelmactl {

// Whether the picture named `path` is to be a PNG (else an SVG); throws UsageError for a name that
// ends in neither, and for a PNG where this kelmactl cannot write one.
inline bool PictureIsPng(const std::string& path) {
  const auto endsWith = [&path](const std::string& end) {
    return path.size() >= end.size() &&
           path.compare(path.size() - end.size(), end.size(), end) == 0;
  };
  const bool png = endsWith(".png");
  if (!png && !endsWith(".svg")) {
    throw UsageError("the output file must end in .svg or .png");
  }
  if (png && !PngAvailable()) {
    throw UsageError("PNG output is not built into this kelmactl (no cairo); use .svg");
  }
  return png;
}

// Draws with `draw` onto a canvas of the size, writes it to `path` (PNG when `png`, else SVG) and
// says so; throws Failure when the file cannot be written.
template <typename Draw>
void WritePicture(const std::string& path, bool png, int width, int height, Draw&& draw) {
  if (png) {
    std::string error;
    if (!WritePng(path, width, height, draw, error)) {
      throw Failure("cannot write " + path + ": " + error);
    }
  } else {
    SvgCanvas canvas(width, height);
    draw(canvas);
    std::ofstream svg(PathOf(path), std::ios::binary | std::ios::trunc);
    svg << canvas.Finish();
    svg.close();
    if (!svg) {
      throw Failure("cannot write " + path);
    }
  }
  std::cout << "wrote " << path << "\n";
}

}  // namespace kelmactl
