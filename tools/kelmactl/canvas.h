// A small drawing surface for the plot: the SVG writer and, where cairo is built in, PNG.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelmactl {

struct Color {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
};

enum class Anchor { Start, Middle, End };

// How a line is drawn, so that lines on top of each other stay told apart.
enum class Dash { Solid, Dashed, Dotted, DashDot };

struct Point {
  double x = 0.0;
  double y = 0.0;
};

class Canvas {
 public:
  virtual ~Canvas() = default;
  // Named groups: in SVG they become <g id=... class=...>, so a reader can find each panel.
  virtual void BeginGroup(const std::string& id, const std::string& kind) = 0;
  virtual void EndGroup() = 0;
  virtual void Rect(double x, double y, double w, double h, Color fill, double opacity) = 0;
  virtual void Frame(double x, double y, double w, double h, Color stroke, double width) = 0;
  virtual void Line(Point from, Point to, Color stroke, double width, bool dashed) = 0;
  virtual void Polyline(const std::vector<Point>& points, Color stroke, double width,
                        Dash dash = Dash::Solid) = 0;
  virtual void Text(Point at, const std::string& text, double size, Color fill, Anchor anchor,
                    bool bold) = 0;
};

// Collects SVG text.
class SvgCanvas final : public Canvas {
 public:
  SvgCanvas(double width, double height);
  void BeginGroup(const std::string& id, const std::string& kind) override;
  void EndGroup() override;
  void Rect(double x, double y, double w, double h, Color fill, double opacity) override;
  void Frame(double x, double y, double w, double h, Color stroke, double width) override;
  void Line(Point from, Point to, Color stroke, double width, bool dashed) override;
  void Polyline(const std::vector<Point>& points, Color stroke, double width,
                Dash dash = Dash::Solid) override;
  void Text(Point at, const std::string& text, double size, Color fill, Anchor anchor,
            bool bold) override;
  // The whole document.
  std::string Finish();

 private:
  std::string out_;
  int depth_ = 1;
};

// True when this kelmactl can write PNG files.
bool PngAvailable();
// Draws with `draw` onto a PNG of the size and writes it; false with a reason when it cannot.
template <typename Draw>
bool WritePng(const std::string& path, int width, int height, Draw&& draw, std::string& error);

// The PNG side behind the template: a canvas that the caller draws on, then saves.
class PngCanvas;
PngCanvas* NewPngCanvas(int width, int height);
Canvas& AsCanvas(PngCanvas* canvas);
bool SavePng(PngCanvas* canvas, const std::string& path, std::string& error);
void DeletePngCanvas(PngCanvas* canvas);

template <typename Draw>
bool WritePng(const std::string& path, int width, int height, Draw&& draw, std::string& error) {
  PngCanvas* canvas = NewPngCanvas(width, height);
  if (canvas == nullptr) {
    error = "PNG output is not built into this kelmactl";
    return false;
  }
  draw(AsCanvas(canvas));
  const bool saved = SavePng(canvas, path, error);
  DeletePngCanvas(canvas);
  return saved;
}

}  // namespace kelmactl
