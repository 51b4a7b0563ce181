/* Prints the layout of get2da_report as the C compiler lays it out, one
 * "name offset size" line a field and "sizeof N" last, so that the Python
 * module's ctypes copy of the struct can be checked against get2da.h. */
#include <stddef.h>
#include <stdio.h>

#include "get2da.h"

#define FIELD(name) \
  printf("%s %zu %zu\n", #name, offsetof(get2da_report, name), sizeof(((get2da_report*)0)->name))

int main(void) {
  FIELD(status);
  FIELD(file_end);
  FIELD(start);
  FIELD(values);
  FIELD(end);
  FIELD(nuserecs);
  FIELD(x_count);
  FIELD(y_count);
  FIELD(nx);
  FIELD(ny);
  FIELD(x_axis);
  FIELD(y_axis);
  FIELD(data_cut);
  FIELD(outcome);
  FIELD(record);
  FIELD(line);
  FIELD(offset);
  FIELD(first_column);
  FIELD(last_column);
  FIELD(field);
  FIELD(descriptor);
  FIELD(x_code);
  FIELD(y_code);
  FIELD(z_code);
  FIELD(codes_read);
  printf("sizeof %zu\n", sizeof(get2da_report));
  return 0;
}
