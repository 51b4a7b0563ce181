// Prints what get2da.h declares that the Python module restates, so that a
// test can check the module's ctypes copy against the header:
//   routine NAME SIGNATURE   for each name of src/module/exports.map, its
//                            prototype's types, e.g. "int32(int32, pointer)"
//   range NAME VALUE         the text format's ranges
// Types are named by what ctypes must pass: void, intN, uintN, floatN,
// pointer (any data pointer), and a function pointer as its own signature.
#include <cstdio>
#include <string>
#include <type_traits>

#include "get2da.h"

namespace {

template <class T>
std::string type_name();

template <class R, class... A>
std::string signature(R (*)(A...)) {
  std::string out = type_name<R>() + "(";
  const char* separator = "";
  ((out += separator, out += type_name<A>(), separator = ", "), ...);
  return out + ")";
}

template <class T>
std::string type_name() {
  if constexpr (std::is_void_v<T>) {
    return "void";
  } else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
    return signature(static_cast<T>(nullptr));
  } else if constexpr (std::is_pointer_v<T>) {
    return "pointer";
  } else if constexpr (std::is_integral_v<T>) {
    return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(8 * sizeof(T));
  } else {
    static_assert(std::is_floating_point_v<T>, "a parameter type ctypes is not told about");
    return "float" + std::to_string(8 * sizeof(T));
  }
}

}  // namespace

int main() {
// The declarations' types alone: nothing is linked.
#define GET2DA_EXPORTED(name) \
  std::printf("routine %s %s\n", #name, signature(static_cast<decltype(&::name)>(nullptr)).c_str());
  GET2DA_EXPORTED_ROUTINES  // GET2DA_EXPORTED(name) for each name, from the build
#undef GET2DA_EXPORTED
#define RANGE(name) std::printf("range %s %d\n", #name, name)
  RANGE(GET2DA_TEXT_CODE_MIN);
  RANGE(GET2DA_TEXT_CODE_MAX);
  RANGE(GET2DA_TEXT_AXIS_COUNT_MIN);
  RANGE(GET2DA_TEXT_AXIS_COUNT_MAX);
  RANGE(GET2DA_TEXT_GRID_SIZE_MIN);
  RANGE(GET2DA_TEXT_GRID_SIZE_MAX);
#undef RANGE
  return 0;
}
