// Conventions of the exported routines: Fortran names, every argument by
// pointer, character lengths by value after all other arguments.
#pragma once

#define EXPORT __attribute__((visibility("default")))

// Hidden length of a character argument: a 32-bit integer passed by value.
using CharLen = int;
