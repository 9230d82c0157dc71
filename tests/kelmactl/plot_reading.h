// Reading a kelmactl SVG plot back: its groups, the boxes of its shaded marks, the points of a
// series, and its labels.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace kelmactl_test {

struct Box {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool Inside(double at) const { return at > x + 1 && at < x + width - 1; }
};

struct XY {
  double x;
  double y;
};

// The text of each group `<g ... class="KIND">` (also with an id), up to its matching </g>.
inline std::vector<std::string> Groups(const std::string& svg, const std::string& kind,
                                       const std::string& id = "") {
  std::vector<std::string> groups;
  const std::string open = id.empty() ? std::string("class=\"") + kind + "\">"
                                      : "<g id=\"" + id + "\" class=\"" + kind + "\">";
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    int depth = 1;
    std::size_t end = at;
    while (depth > 0) {
      const std::size_t nextOpen = svg.find("<g", end + 1);
      const std::size_t nextClose = svg.find("</g>", end + 1);
      if (nextClose == std::string::npos) {
        break;
      }
      if (nextOpen < nextClose) {
        ++depth;
        end = nextOpen;
      } else {
        --depth;
        end = nextClose;
      }
    }
    groups.push_back(svg.substr(at, end - at));
  }
  return groups;
}

inline double Attribute(const std::string& element, const std::string& name) {
  std::smatch m;
  const std::regex pattern(" " + name + "=\"([-0-9.]+)\"");
  return std::regex_search(element, m, pattern) ? std::stod(m[1]) : -1.0;
}

// The first filled rectangle of a group.
inline Box FirstBox(const std::string& group) {
  std::smatch m;
  if (!std::regex_search(group, m, std::regex("<rect [^>]*/>"))) {
    return {};
  }
  const std::string rect = m[0];
  return {Attribute(rect, "x"), Attribute(rect, "y"), Attribute(rect, "width"),
          Attribute(rect, "height")};
}

// The panel's frame: its unfilled rectangle.
inline Box PanelFrame(const std::string& panel) {
  std::smatch m;
  if (!std::regex_search(panel, m, std::regex("<rect [^>]*fill=\"none\"[^>]*/>"))) {
    return {};
  }
  const std::string rect = m[0];
  return {Attribute(rect, "x"), Attribute(rect, "y"), Attribute(rect, "width"),
          Attribute(rect, "height")};
}

// Every polyline of a group, each as its points.
inline std::vector<std::vector<XY>> Polylines(const std::string& group) {
  std::vector<std::vector<XY>> lines;
  const std::regex polyline("<polyline points=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(group.begin(), group.end(), polyline);
       it != std::sregex_iterator(); ++it) {
    std::vector<XY> points;
    const std::string text = (*it)[1];
    const std::regex point("([-0-9.]+),([-0-9.]+)");
    for (auto p = std::sregex_iterator(text.begin(), text.end(), point);
         p != std::sregex_iterator(); ++p) {
      points.push_back({std::stod((*p)[1]), std::stod((*p)[2])});
    }
    lines.push_back(points);
  }
  return lines;
}

struct Label {
  double x;
  double y;
  std::string anchor;
  std::string text;
};

inline std::vector<Label> Labels(const std::string& group) {
  std::vector<Label> labels;
  const std::regex text(
      "<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"[^>]*text-anchor=\"([a-z]+)\"[^>]*>([^<]*)</text>");
  for (auto it = std::sregex_iterator(group.begin(), group.end(), text);
       it != std::sregex_iterator(); ++it) {
    labels.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3], (*it)[4]});
  }
  return labels;
}

// The y of a value axis' label (its grid line is 4 above the text's baseline).
inline double GridY(const std::string& panel, const std::string& label) {
  for (const Label& l : Labels(panel)) {
    if (l.text == label && l.anchor == "end") {
      return l.y - 4;
    }
  }
  return -1;
}

}  // namespace kelmactl_test
