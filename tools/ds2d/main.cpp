// ds2d: look into, check, convert, dump and plot data-set files.
#include "ds2d.h"

int main(int argc, char** argv) { return ds2d::run(argc, argv); }
