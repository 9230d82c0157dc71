// Writes a drawing to an SVG or PNG file: the one way every drawing command saves its picture.
#pragma once

#include <fstream>
#include <iostream>
#include <string>

#include "canvas.h"
#include "cli.h"

namespace kelmactl {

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
    std::ofstream svg(path, std::ios::binary | std::ios::trunc);
    svg << canvas.Finish();
    svg.close();
    if (!svg) {
      throw Failure("cannot write " + path);
    }
  }
  std::cout << "wrote " << path << "\n";
}

}  // namespace kelmactl
