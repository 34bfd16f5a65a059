/*
 * Demangles a type's name, falling back to the raw name when that fails.
 */
#include "engine/base/TypeName.h"

#include <cxxabi.h>

#include <cstdlib>

namespace eng {

std::string DemangledTypeName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = (status == 0 && name) ? name : type.name();
    // The demangler allocates with malloc, and result already holds a copy.
    std::free(name);
    return result;
}

}  // namespace eng
