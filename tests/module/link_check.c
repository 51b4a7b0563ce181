/* A program that links the module for its routines and provides none of the
 * host functions: it must link and load, and the entry must do nothing. */
#include <stdio.h>

#include "get2da.h"

int main(void) {
  const char text[] = "LINKED WITHOUT A HOST";
  error_(text, (int)(sizeof text - 1));
  g_get2da__(NULL, NULL);
  fflush(stdout);
  return 0;
}
