/*
 * Supplies the written names of zone shapes, with "polygon" for a value outside the enum, and the
 * default zone type and colour.
 */
#include "brelmor/core/model/zone.h"

namespace brelmor::model {

std::string_view zone_shape_name(ZoneShape s) {
  switch (s) {
    case ZoneShape::circle: return "circle";
    case ZoneShape::rectangle: return "rectangle";
    case ZoneShape::polygon: return "polygon";
  }
  return "polygon";
}

std::string default_zone_type() { return "surveillance"; }
std::string default_zone_color() { return "#EF4444"; }

}  // namespace brelmor::model
