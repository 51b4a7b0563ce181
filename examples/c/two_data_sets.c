/* Writes two data sets to a text file (PUT2DA) and the same two to a binary
 * file (PUT2DB), reads each file back (GET2DA, GET2DB) until the reader
 * reports 998, and checks every field. Exit status 0 when all came back.
 *
 *   two_data_sets [TEXT_FILE [BINARY_FILE]]   (default two.dat, two.bin) */
#include <stdio.h>
#include <string.h>

#include "get2da.h"

enum { TITLE_LEN = 80, CAPTION_LEN = 40, MAX_COORDS = 8, MAX_VALUES = 32 };

/* One data set as the routines exchange it. Character fields are fixed
 * length, blank-filled and never terminated. */
struct data_set {
  int ixcode, iycode, izcode, nuserecs, nxc, ixmode, nyc, iymode, iflag, ndata;
  float scale;
  float x[MAX_COORDS], y[MAX_COORDS], data[MAX_VALUES], e[MAX_VALUES];
  char longtitle1[TITLE_LEN], longtitle2[TITLE_LEN], longtitle3[TITLE_LEN];
  char xcaption[CAPTION_LEN], xcaption2[CAPTION_LEN], ycaption[CAPTION_LEN],
      ycaption2[CAPTION_LEN], zcaption[CAPTION_LEN], zcaption2[CAPTION_LEN];
};

static int failures = 0;

/* Copies text into a field of len characters and fills the rest with blanks. */
static void set_field(char* field, size_t len, const char* text) {
  size_t n = strlen(text);
  if (n > len) n = len;
  memcpy(field, text, n);
  memset(field + n, ' ', len - n);
}

/* The first data set: 4 x 3 points, values and errors in pairs (iflag 2),
 * one user record, scale 1. The second: bin boundaries, 3 columns by 2 rows,
 * values then errors (iflag 3), two user records, scale 0.5. */
static void make(int which, struct data_set* d) {
  memset(d, 0, sizeof *d);
  d->ixcode = 1 + which;
  d->iycode = 2 + which;
  d->izcode = 3 + which;
  d->ixmode = which;
  d->iymode = which;
  d->nxc = (which == 0 ? 4 : 3) + d->ixmode;
  d->nyc = (which == 0 ? 3 : 2) + d->iymode;
  d->iflag = which == 0 ? GET2DA_PAIRS : GET2DA_VALUES_THEN_ERRORS;
  d->nuserecs = which == 0 ? 1 : 2;
  d->scale = which == 0 ? 1.0f : 0.5f;
  d->ndata = (d->nxc - d->ixmode) * (d->nyc - d->iymode);
  for (int i = 0; i < d->nxc; ++i) d->x[i] = 0.5f * (float)i - 1.0f;
  for (int j = 0; j < d->nyc; ++j) d->y[j] = 10.0f + 2.0f * (float)j;
  /* Values with at most five significant digits come back exactly from text. */
  for (int k = 0; k < d->ndata; ++k) {
    d->data[k] = 0.25f * (float)k - 1.5f;
    d->e[k] = 0.125f * (float)(k + 1);
  }
  set_field(d->longtitle1, TITLE_LEN, which == 0 ? "First data set: points" : "Second: bins");
  set_field(d->longtitle2, TITLE_LEN, "user record one");
  set_field(d->longtitle3, TITLE_LEN, which == 0 ? "" : "user record two");
  set_field(d->xcaption, CAPTION_LEN, "Energy");
  set_field(d->xcaption2, CAPTION_LEN, "meV");
  set_field(d->ycaption, CAPTION_LEN, "Q");
  set_field(d->ycaption2, CAPTION_LEN, "1/A");
  set_field(d->zcaption, CAPTION_LEN, "Intensity");
  set_field(d->zcaption2, CAPTION_LEN, "counts");
}

static void check_int(const char* what, int got, int want) {
  if (got != want) {
    printf("%s: %d, expected %d\n", what, got, want);
    ++failures;
  }
}

static void check_reals(const char* what, const float* got, const float* want, int n) {
  for (int i = 0; i < n; ++i) {
    if (got[i] != want[i]) {
      printf("%s[%d]: %g, expected %g\n", what, i, (double)got[i], (double)want[i]);
      ++failures;
    }
  }
}

static void check_field(const char* what, const char* got, const char* want, size_t len) {
  if (memcmp(got, want, len) != 0) {
    printf("%s: \"%.*s\", expected \"%.*s\"\n", what, (int)len, got, (int)len, want);
    ++failures;
  }
}

/* The reader hands back the values and errors multiplied by the file's scale
 * (unless it is 1), and zero errors for iflag 1. */
static void check(const struct data_set* got, const struct data_set* w) {
  float values[MAX_VALUES], errors[MAX_VALUES];
  for (int k = 0; k < w->ndata; ++k) {
    values[k] = w->scale != 1.0f ? w->data[k] * w->scale : w->data[k];
    errors[k] = w->iflag == GET2DA_VALUES_ONLY ? 0.0f : w->scale != 1.0f ? w->e[k] * w->scale : w->e[k];
  }
  check_int("ixcode", got->ixcode, w->ixcode);
  check_int("iycode", got->iycode, w->iycode);
  check_int("izcode", got->izcode, w->izcode);
  check_int("nuserecs", got->nuserecs, w->nuserecs);
  check_int("nxc", got->nxc, w->nxc);
  check_int("ixmode", got->ixmode, w->ixmode);
  check_int("nyc", got->nyc, w->nyc);
  check_int("iymode", got->iymode, w->iymode);
  check_int("iflag", got->iflag, w->iflag);
  check_int("ndata", got->ndata, w->ndata);
  check_reals("x", got->x, w->x, w->nxc);
  check_reals("y", got->y, w->y, w->nyc);
  check_reals("data", got->data, values, w->ndata);
  check_reals("e", got->e, errors, w->ndata);
  check_field("longtitle1", got->longtitle1, w->longtitle1, TITLE_LEN);
  check_field("longtitle2", got->longtitle2, w->longtitle2, TITLE_LEN);
  check_field("longtitle3", got->longtitle3, w->longtitle3, TITLE_LEN);
  check_field("xcaption", got->xcaption, w->xcaption, CAPTION_LEN);
  check_field("xcaption2", got->xcaption2, w->xcaption2, CAPTION_LEN);
  check_field("ycaption", got->ycaption, w->ycaption, CAPTION_LEN);
  check_field("ycaption2", got->ycaption2, w->ycaption2, CAPTION_LEN);
  check_field("zcaption", got->zcaption, w->zcaption, CAPTION_LEN);
  check_field("zcaption2", got->zcaption2, w->zcaption2, CAPTION_LEN);
}

typedef void (*writer)(const int*, const int*, const float*, const float*, const float*,
                       const float*, float*, const int*, int*, const int*, const int*, const int*,
                       const int*, const int*, const int*, const char*, const char*, const char*,
                       const char*, const char*, const char*, const char*, const int*,
                       const char*, const char*, int, int, int, int, int, int, int, int, int);
typedef void (*reader)(const int*, float*, float*, float*, float*, int*, int*, int*, int*, int*,
                       int*, int*, int*, int*, char*, char*, char*, char*, char*, char*, char*,
                       int*, char*, char*, int, int, int, int, int, int, int, int, int);

/* Connects unit to path; form is "FORMATTED" or "UNFORMATTED". */
static int connect(int unit, const char* path, const char* status, const char* form) {
  int iostat = 0;
  uopen_(&unit, path, status, form, &iostat, (int)strlen(path), (int)strlen(status),
         (int)strlen(form));
  if (iostat != 0) printf("cannot connect unit %d to %s: error %d\n", unit, path, iostat);
  return iostat == 0;
}

static void disconnect(int unit) {
  int iostat = 0;
  uclose_(&unit, &iostat);
  if (iostat != 0) printf("closing unit %d: error %d\n", unit, iostat);
}

static void round_trip(const char* path, const char* form, writer put, reader get) {
  const int unit = 10;
  struct data_set written[2];
  if (!connect(unit, path, "REPLACE", form)) {
    ++failures;
    return;
  }
  for (int which = 0; which < 2; ++which) {
    struct data_set* d = &written[which];
    make(which, d);
    int izcode = d->izcode;
    put(&unit, &d->iflag, d->x, d->y, d->data, d->e, &d->scale, &d->ndata, &izcode, &d->nxc,
        &d->ixmode, &d->ixcode, &d->nyc, &d->iymode, &d->iycode, d->longtitle1, d->xcaption,
        d->xcaption2, d->ycaption, d->ycaption2, d->zcaption, d->zcaption2, &d->nuserecs,
        d->longtitle2, d->longtitle3, TITLE_LEN, CAPTION_LEN, CAPTION_LEN, CAPTION_LEN,
        CAPTION_LEN, CAPTION_LEN, CAPTION_LEN, TITLE_LEN, TITLE_LEN);
    check_int("izcode after writing", izcode, d->izcode);
  }
  disconnect(unit);

  if (!connect(unit, path, "OLD", form)) {
    ++failures;
    return;
  }
  int count = 0;
  for (;;) {
    struct data_set r;
    memset(&r, 0, sizeof r);
    /* On entry the capacities, on return the counts read. */
    r.nxc = MAX_COORDS;
    r.nyc = MAX_COORDS;
    r.ndata = MAX_VALUES;
    get(&unit, r.x, r.y, r.data, r.e, &r.ndata, &r.izcode, &r.iflag, &r.nxc, &r.ixmode, &r.ixcode,
        &r.nyc, &r.iymode, &r.iycode, r.longtitle1, r.xcaption, r.xcaption2, r.ycaption,
        r.ycaption2, r.zcaption, r.zcaption2, &r.nuserecs, r.longtitle2, r.longtitle3, TITLE_LEN,
        CAPTION_LEN, CAPTION_LEN, CAPTION_LEN, CAPTION_LEN, CAPTION_LEN, CAPTION_LEN, TITLE_LEN,
        TITLE_LEN);
    if (r.izcode == GET2DA_NO_MORE_DATA_SETS) break;
    if (count == 2) {
      printf("%s: more than two data sets\n", path);
      ++failures;
      break;
    }
    check(&r, &written[count]);
    ++count;
  }
  disconnect(unit);
  check_int("data sets read", count, 2);
}

int main(int argc, char** argv) {
  const char* text_path = argc > 1 ? argv[1] : "two.dat";
  const char* binary_path = argc > 2 ? argv[2] : "two.bin";
  round_trip(text_path, "FORMATTED", put2da_, get2da_);
  round_trip(binary_path, "UNFORMATTED", put2db_, get2db_);
  if (failures != 0) {
    printf("C caller: %d fields differ\n", failures);
    return 1;
  }
  printf("C caller: every field came back\n");
  return 0;
}
