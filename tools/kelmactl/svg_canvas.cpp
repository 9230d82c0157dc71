#include <cstdio>

#include "canvas.h"

namespace kelmactl {
namespace {

std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", value);
  return text;
}

std::string Rgb(Color c) {
  char text[16];
  std::snprintf(text, sizeof(text), "#%02x%02x%02x", static_cast<int>(c.r * 255 + 0.5),
                static_cast<int>(c.g * 255 + 0.5), static_cast<int>(c.b * 255 + 0.5));
  return text;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control bytes are not allowed in XML text.
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
  }
  return out;
}

}  // namespace

SvgCanvas::SvgCanvas(double width, double height) {
  out_ =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"" +
      Num(width) + "\" height=\"" + Num(height) + "\" viewBox=\"0 0 " + Num(width) + " " +
      Num(height) + "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n";
  Rect(0, 0, width, height, Color{1, 1, 1}, 1.0);
}

void SvgCanvas::BeginGroup(const std::string& id, const std::string& kind) {
  out_ += std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "<g";
  if (!id.empty()) {
    out_ += " id=\"" + Escaped(id) + "\"";
  }
  out_ += " class=\"" + Escaped(kind) + "\">\n";
  ++depth_;
}

void SvgCanvas::EndGroup() {
  --depth_;
  out_ += std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "</g>\n";
}

void SvgCanvas::Rect(double x, double y, double w, double h, Color fill, double opacity) {
  out_ += std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "<rect x=\"" + Num(x) +
          "\" y=\"" + Num(y) + "\" width=\"" + Num(w) + "\" height=\"" + Num(h) + "\" fill=\"" +
          Rgb(fill) + "\"" + (opacity < 1.0 ? " fill-opacity=\"" + Num(opacity) + "\"" : "") +
          "/>\n";
}

void SvgCanvas::Frame(double x, double y, double w, double h, Color stroke, double width) {
  out_ += std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "<rect x=\"" + Num(x) +
          "\" y=\"" + Num(y) + "\" width=\"" + Num(w) + "\" height=\"" + Num(h) +
          "\" fill=\"none\" stroke=\"" + Rgb(stroke) + "\" stroke-width=\"" + Num(width) + "\"/>\n";
}

void SvgCanvas::Line(Point from, Point to, Color stroke, double width, bool dashed) {
  out_ += std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "<line x1=\"" + Num(from.x) +
          "\" y1=\"" + Num(from.y) + "\" x2=\"" + Num(to.x) + "\" y2=\"" + Num(to.y) +
          "\" stroke=\"" + Rgb(stroke) + "\" stroke-width=\"" + Num(width) + "\"" +
          (dashed ? " stroke-dasharray=\"5 4\"" : "") + "/>\n";
}

void SvgCanvas::Polyline(const std::vector<Point>& points, Color stroke, double width, Dash dash) {
  if (points.empty()) {
    return;  // a line broken right at its start draws nothing
  }
  out_ += std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "<polyline points=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    out_ += (i == 0 ? "" : " ") + Num(points[i].x) + "," + Num(points[i].y);
  }
  const char* const dashes[] = {"", " stroke-dasharray=\"7 4\"", " stroke-dasharray=\"2 3\"",
                                " stroke-dasharray=\"8 3 2 3\""};
  out_ += "\" fill=\"none\" stroke=\"" + Rgb(stroke) + "\" stroke-width=\"" + Num(width) +
          "\" stroke-linejoin=\"round\"" + dashes[static_cast<int>(dash)] + "/>\n";
}

void SvgCanvas::Text(Point at, const std::string& text, double size, Color fill, Anchor anchor,
                     bool bold) {
  const char* anchors[] = {"start", "middle", "end"};
  out_ += std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "<text x=\"" + Num(at.x) +
          "\" y=\"" + Num(at.y) + "\" font-size=\"" + Num(size) + "\" fill=\"" + Rgb(fill) +
          "\" text-anchor=\"" + anchors[static_cast<int>(anchor)] + "\"" +
          (bold ? " font-weight=\"bold\"" : "") + ">" + Escaped(text) + "</text>\n";
}

std::string SvgCanvas::Finish() { return out_ + "</svg>\n"; }

}  // namespace kelmactl
