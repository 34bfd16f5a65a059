// Readable C++ class names for dumps and the trace ("eng::Sprite", "GameMainLayer").
#pragma once

#include <string>
#include <typeinfo>

namespace eng {

std::string DemangledTypeName(const std::type_info& type);

}  // namespace eng
