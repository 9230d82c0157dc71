// PNG through cairo.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include "canvas.h"

namespace kelmactl {

class PngCanvas final : public Canvas {
 public:
  PngCanvas(int width, int height)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
        cr_(cairo_create(surface_)) {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
  }
  ~PngCanvas() override {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  PngCanvas(const PngCanvas&) = delete;
  PngCanvas& operator=(const PngCanvas&) = delete;

  void BeginGroup(const std::string&, const std::string&) override {}
  void EndGroup() override {}

  void Rect(double x, double y, double w, double h, Color fill, double opacity) override {
    cairo_set_source_rgba(cr_, fill.r, fill.g, fill.b, opacity);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_fill(cr_);
  }

  void Frame(double x, double y, double w, double h, Color stroke, double width) override {
    cairo_set_source_rgb(cr_, stroke.r, stroke.g, stroke.b);
    cairo_set_line_width(cr_, width);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_stroke(cr_);
  }

  void Line(Point from, Point to, Color stroke, double width, bool dashed) override {
    const double dashes[] = {5.0, 4.0};
    cairo_set_dash(cr_, dashes, dashed ? 2 : 0, 0);
    cairo_set_source_rgb(cr_, stroke.r, stroke.g, stroke.b);
    cairo_set_line_width(cr_, width);
    cairo_move_to(cr_, from.x, from.y);
    cairo_line_to(cr_, to.x, to.y);
    cairo_stroke(cr_);
    cairo_set_dash(cr_, dashes, 0, 0);
  }

  void Polyline(const std::vector<Point>& points, Color stroke, double width,
                Dash dash = Dash::Solid) override {
    if (points.empty()) {
      return;
    }
    static const double kDashed[] = {7, 4};
    static const double kDotted[] = {2, 3};
    static const double kDashDot[] = {8, 3, 2, 3};
    switch (dash) {
      case Dash::Solid:
        cairo_set_dash(cr_, nullptr, 0, 0);
        break;
      case Dash::Dashed:
        cairo_set_dash(cr_, kDashed, 2, 0);
        break;
      case Dash::Dotted:
        cairo_set_dash(cr_, kDotted, 2, 0);
        break;
      case Dash::DashDot:
        cairo_set_dash(cr_, kDashDot, 4, 0);
        break;
    }
    cairo_set_source_rgb(cr_, stroke.r, stroke.g, stroke.b);
    cairo_set_line_width(cr_, width);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr_, points.front().x, points.front().y);
    for (const Point& p : points) {
      cairo_line_to(cr_, p.x, p.y);
    }
    cairo_stroke(cr_);
    cairo_set_dash(cr_, nullptr, 0, 0);
  }

  void Text(Point at, const std::string& text, double size, Color fill, Anchor anchor,
            bool bold) override {
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    double x = at.x;
    if (anchor == Anchor::Middle) {
      x -= extents.x_advance / 2;
    } else if (anchor == Anchor::End) {
      x -= extents.x_advance;
    }
    cairo_set_source_rgb(cr_, fill.r, fill.g, fill.b);
    cairo_move_to(cr_, x, at.y);
    cairo_show_text(cr_, text.c_str());
  }

  bool Save(const std::string& path, std::string& error) {
    cairo_surface_flush(surface_);
    const cairo_status_t status = cairo_surface_write_to_png(surface_, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
      error = cairo_status_to_string(status);
      return false;
    }
    return true;
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

bool PngAvailable() { return true; }
PngCanvas* NewPngCanvas(int width, int height) { return new PngCanvas(width, height); }
Canvas& AsCanvas(PngCanvas* canvas) { return *canvas; }
bool SavePng(PngCanvas* canvas, const std::string& path, std::string& error) {
  return canvas->Save(path, error);
}
void DeletePngCanvas(PngCanvas* canvas) {
  delete canvas;
  // One picture per run: cairo's and fontconfig's caches go with it, so that a leak check of
  // the program sees nothing left behind.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace kelmactl
