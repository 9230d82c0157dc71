// Builds without cairo (the Windows build): no PNG output; SVG still works.
#include <stdexcept>

#include "canvas.h"

namespace kelmactl {

class PngCanvas {};

bool PngAvailable() { return false; }
PngCanvas* NewPngCanvas(int, int) { return nullptr; }
Canvas& AsCanvas(PngCanvas*) { throw std::logic_error("no PNG canvas"); }
bool SavePng(PngCanvas*, const std::string&, std::string& error) {
  error = "PNG output is not built into this kelmactl";
  return false;
}
void DeletePngCanvas(PngCanvas*) {}

}  // namespace kelmactl
