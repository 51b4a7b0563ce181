// The MAIN__ of a translated program, which libf2c's main.o calls: the
// comparisons with libf2c run from a main of their own, so it does nothing.
#include "support/f2c_io.h"

extern "C" int MAIN__() { return 0; }
