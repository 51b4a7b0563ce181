// libf2c's control blocks and the I/O entry points the comparisons with
// libf2c call (f2c.h carries only the control blocks). Include it after every
// other header: f2c.h defines abs, min, max and more as macros, and those
// that clash are undone here.
#pragma once

#include <cstdio>

// clang-format off
#include <f2c.h>
#undef abs
#undef min
#undef max
#undef dabs
#undef dmin
#undef dmax
// clang-format on

extern "C" {
integer f_open(olist*);
integer f_clos(cllist*);
// Formatted statements.
integer s_rsfe(cilist*);
integer s_wsfe(cilist*);
integer do_fio(ftnint* number, char* ptr, ftnlen len);
integer e_rsfe();
integer e_wsfe();
// List-directed input.
integer s_rsle(cilist*);
integer do_lio(ftnint* type, ftnint* number, char* ptr, ftnlen len);
integer e_rsle();
// Unformatted statements.
integer s_rsue(cilist*);
integer s_wsue(cilist*);
integer do_uio(ftnint* number, char* ptr, ftnlen len);
integer e_rsue();
integer e_wsue();
// The stream of the unit of libf2c's latest statement.
extern FILE* f__cf;
// Called by libf2c's main.o, which some builds pull in; each comparison has a
// main of its own. Defined in f2c_main.cpp.
int MAIN__();
}
