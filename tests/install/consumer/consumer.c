/* Built against an installed get2da: writes one data set with PUT2DB, reads
 * it back with GET2DB and prints a message line through ERROR. */
#include <stdio.h>
#include <string.h>

#include <get2da.h>

/* Writes two points to a binary file, reads them back through the installed library and compares a
   few of the results. The path comes from the first argument or defaults to a name in the working
   directory. Exit status 1 means the first open failed or a compared value differs. */
int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "consumer.bin";
  char titles[3][80], captions[6][40];
  /* The routines take blank-padded text with explicit lengths, so the buffers are filled with
     blanks and the title is copied without a terminator. */
  memset(titles, ' ', sizeof titles);
  memset(captions, ' ', sizeof captions);
  memcpy(titles[0], "installed", 9);
  float x[2] = {1.0f, 2.0f}, y[1] = {5.0f}, data[2] = {0.25f, -4.0f}, e[2] = {0.5f, 0.125f};
  float scale = 1.0f;
  int unit = 20, iostat = 0, iflag = 2, ndata = 2, izcode = 7, nxc = 2, ixmode = 0, ixcode = 1;
  int nyc = 1, iymode = 0, iycode = 2, nuserecs = 0;
  /* The trailing integers are the lengths of the path, "REPLACE" and "UNFORMATTED". */
  uopen_(&unit, path, "REPLACE", "UNFORMATTED", &iostat, (int)strlen(path), 7, 11);
  if (iostat != 0) return 1;
  put2db_(&unit, &iflag, x, y, data, e, &scale, &ndata, &izcode, &nxc, &ixmode, &ixcode, &nyc,
          &iymode, &iycode, titles[0], captions[0], captions[1], captions[2], captions[3],
          captions[4], captions[5], &nuserecs, titles[1], titles[2], 80, 40, 40, 40, 40, 40, 40,
          80, 80);
  uclose_(&unit, &iostat);
  uopen_(&unit, path, "OLD", "UNFORMATTED", &iostat, (int)strlen(path), 3, 11);
  float rx[4], ry[4], rdata[4], re[4];
  /* Counts go in as the room in the arrays, 4, and come back as the number read, 2. */
  int rndata = 4, rizcode = 0, riflag = 0, rnxc = 4, rixmode = 0, rixcode = 0, rnyc = 4;
  int riymode = 0, riycode = 0, rnuserecs = 0;
  char rtitles[3][80], rcaptions[6][40];
  get2db_(&unit, rx, ry, rdata, re, &rndata, &rizcode, &riflag, &rnxc, &rixmode, &rixcode, &rnyc,
          &riymode, &riycode, rtitles[0], rcaptions[0], rcaptions[1], rcaptions[2], rcaptions[3],
          rcaptions[4], rcaptions[5], &rnuserecs, rtitles[1], rtitles[2], 80, 40, 40, 40, 40, 40,
          40, 80, 80);
  uclose_(&unit, &iostat);
  if (rizcode != 7 || rndata != 2 || rdata[1] != -4.0f || re[1] != 0.125f ||
      memcmp(rtitles[0], titles[0], 80) != 0) {
    return 1;
  }
  error_("CONSUMER READ BACK", 18);
  return 0;
}
