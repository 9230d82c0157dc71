#include "lan/lan_message.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include <picojson.h>

namespace KELMASDK {
namespace {

using Member = std::pair<const char*, float>;

// picojson's object is a sorted map, so the members come out in the order of their names.
// It writes numbers with snprintf and puts back a full stop where the host's locale wrote
// another decimal mark.
bool AddNumbers(picojson::object& object, std::initializer_list<Member> members) {
  for (const auto& [name, value] : members) {
    const double widened = value;
    if (!std::isfinite(widened)) {
      return false;
    }
    object.emplace(name, picojson::value(widened));
  }
  return true;
}

}  // namespace

std::optional<std::string> BuildFullMessage(const _kelma_data_packet& p, bool axisProcessing,
                                            bool originMode) {
  picojson::object object;
  if (!AddNumbers(object, {{"accelAxis123", p.accelAxis123},
                           {"accelAxis4", p.accelAxis4},
                           {"axis1", p.axis1},
                           {"axis2", p.axis2},
                           {"axis3", p.axis3},
                           {"axis4", p.axis4},
                           {"axis5", p.axis5},
                           {"axis6", p.axis6},
                           {"gravityMR", p.gravityMR},
                           {"heave", p.heave},
                           {"pitch", p.pitch},
                           {"roll", p.roll},
                           {"rotationMR", p.rotationMR},
                           {"speedAxis123", p.speedAxis123},
                           {"speedAxis4", p.speedAxis4},
                           {"surge", p.surge},
                           {"sway", p.sway},
                           {"yaw", p.yaw}})) {
    return std::nullopt;
  }
  object.emplace("axisProcesser", picojson::value(axisProcessing));
  object.emplace("isOrigin", picojson::value(originMode));
  return picojson::value(std::move(object)).serialize();
}

std::optional<std::string> BuildShortMessage(const _kelma_data_packet& p) {
  picojson::object object;
  if (!AddNumbers(
          object,
          {{"axis1", p.axis1}, {"axis2", p.axis2}, {"speed", p.speedAxis123}, {"vib", 0.0F}})) {
    return std::nullopt;
  }
  return picojson::value(std::move(object)).serialize();
}

}  // namespace KELMASDK
