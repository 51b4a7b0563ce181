// Compiled only, never run: a fixed layout is compiled while the program is
// built, so a bad text must stop the build. The tests compile this file once
// as it stands (it must build) and once with BAD_LAYOUT (it must not).
#include "recio/recio.h"

#ifdef BAD_LAYOUT
constexpr recio::FormatProgram kLayout = recio::compile_fixed("(I3,2A40");
#else
constexpr recio::FormatProgram kLayout = recio::compile_fixed("(I3,2A40)");
#endif

int main() { return kLayout.size == 4 ? 0 : 1; }
