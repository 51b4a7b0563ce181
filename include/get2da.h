/* Routines of libget2da.so, for C and C++ callers, and the eight functions a
 * host provides to the entry g_get2da__.
 *
 * Every argument passes by reference. Each character argument is followed,
 * after all other arguments and in argument order, by its length as an int
 * passed by value. Character fields are blank-filled on the right and never
 * terminated: titles and user records are 80 characters, captions 40; the
 * data-set routines always use those lengths and ignore the ones passed, so
 * every field must provide at least that many characters. error_ and uopen_
 * use the lengths passed.
 *
 * Readers and writers work on a unit (0-99) that the caller has connected:
 * formatted for get2da_/put2da_, unformatted for get2db_/put2db_. uopen_ and
 * uclose_ connect and disconnect one (get2da_open_unit picks a free one).
 *
 * Threads: calls on different units may run at the same time from different
 * threads; calls on one unit are served one after the other, each routine
 * call whole. g_get2da__ serves one call at a time. Message lines, the
 * message sink and the report of the last call belong to the calling thread. */
#ifndef GET2DA_H
#define GET2DA_H

/* No routine throws, and a host function must not either. */
#ifdef __cplusplus
#define GET2DA_NOEXCEPT noexcept
extern "C" {
#else
#define GET2DA_NOEXCEPT
#endif

/* Status codes, stored into izcode (and 999 into ixcode or iycode for an axis
 * that cannot be read) over the code the file carries. */
enum {
  GET2DA_NO_MORE_DATA_SETS = 998, /* readers: the file holds no further data set */
  GET2DA_FAILED = 999             /* a read or write failed, or the data set is inconsistent */
};

/* Layout flags (iflag): how values and errors follow one another in a file. */
enum {
  GET2DA_VALUES_ONLY = 1,       /* values only; the readers set the errors to zero */
  GET2DA_PAIRS = 2,             /* value 1, error 1, value 2, error 2, ... */
  GET2DA_VALUES_THEN_ERRORS = 3 /* all values, then all errors from a record of their own */
};

/* The host entry: reads the first data set of the file named by the host's
 * string parameter "FILE" and hands sixteen results to the host. */
void g_get2da__(void* pars_get, void* pars_put) GET2DA_NOEXCEPT;

/* Readers: the next data set on the unit. On entry nxc, nyc and ndata hold
 * the capacities of x, y and of data and e; on return the counts read.
 * izcode comes back 998 when no data set is left and 999 on a failure. */
void get2da_(const int* ind, float* x, float* y, float* data, float* e, int* ndata, int* izcode,
             int* iflag, int* nxc, int* ixmode, int* ixcode, int* nyc, int* iymode, int* iycode,
             char* longtitle1, char* xcaption, char* xcaption2, char* ycaption, char* ycaption2,
             char* zcaption, char* zcaption2, int* nuserecs, char* longtitle2, char* longtitle3,
             int longtitle1_len, int xcaption_len, int xcaption2_len, int ycaption_len,
             int ycaption2_len, int zcaption_len, int zcaption2_len, int longtitle2_len,
             int longtitle3_len) GET2DA_NOEXCEPT;
void get2db_(const int* ind, float* x, float* y, float* data, float* e, int* ndata, int* izcode,
             int* iflag, int* nxc, int* ixmode, int* ixcode, int* nyc, int* iymode, int* iycode,
             char* longtitle1, char* xcaption, char* xcaption2, char* ycaption, char* ycaption2,
             char* zcaption, char* zcaption2, int* nuserecs, char* longtitle2, char* longtitle3,
             int longtitle1_len, int xcaption_len, int xcaption2_len, int ycaption_len,
             int ycaption2_len, int zcaption_len, int zcaption2_len, int longtitle2_len,
             int longtitle3_len) GET2DA_NOEXCEPT;

/* Axis readers: count (in-out, cut to capacity), status set to 999 when the
 * axis cannot be read, then the coordinates. */
void getaxis_(int* count, const int* capacity, int* status, const int* unit,
              float* coordinates) GET2DA_NOEXCEPT;
void getaxisb_(int* count, const int* capacity, int* status, const int* unit,
               float* coordinates) GET2DA_NOEXCEPT;

/* Writers: one data set on the unit; izcode becomes 999 on a failure, and a
 * scale below 1e-30 in magnitude is replaced by 1.0. */
void put2da_(const int* ind, const int* iflag, const float* x, const float* y, const float* data,
             const float* e, float* scale, const int* ndata, int* izcode, const int* nxc,
             const int* ixmode, const int* ixcode, const int* nyc, const int* iymode,
             const int* iycode, const char* longtitle1, const char* xcaption, const char* xcaption2,
             const char* ycaption, const char* ycaption2, const char* zcaption,
             const char* zcaption2, const int* nuserecs, const char* longtitle2,
             const char* longtitle3, int longtitle1_len, int xcaption_len, int xcaption2_len,
             int ycaption_len, int ycaption2_len, int zcaption_len, int zcaption2_len,
             int longtitle2_len, int longtitle3_len) GET2DA_NOEXCEPT;
void put2db_(const int* ind, const int* iflag, const float* x, const float* y, const float* data,
             const float* e, float* scale, const int* ndata, int* izcode, const int* nxc,
             const int* ixmode, const int* ixcode, const int* nyc, const int* iymode,
             const int* iycode, const char* longtitle1, const char* xcaption, const char* xcaption2,
             const char* ycaption, const char* ycaption2, const char* zcaption,
             const char* zcaption2, const int* nuserecs, const char* longtitle2,
             const char* longtitle3, int longtitle1_len, int xcaption_len, int xcaption2_len,
             int ycaption_len, int ycaption2_len, int zcaption_len, int zcaption2_len,
             int longtitle2_len, int longtitle3_len) GET2DA_NOEXCEPT;

/* One message line on standard output: a blank, then the text. */
void error_(const char* text, int text_len) GET2DA_NOEXCEPT;

/* Connects a unit to a file (trailing blanks of the name are dropped).
 * status: "OLD" (must exist), "NEW" (must not), "REPLACE" or "UNKNOWN";
 * form: "FORMATTED" or "UNFORMATTED". Both go by their first letter in either
 * case; a blank or empty text names none (no test; formatted). A status or
 * form of any other first letter is refused with 22 (invalid argument): no
 * file is touched and the unit stays as it was. iostat: 0 or an error number. */
void uopen_(const int* unit, const char* file, const char* status, const char* form, int* iostat,
            int file_len, int status_len, int form_len) GET2DA_NOEXCEPT;
/* Disconnects a unit, keeping its file. iostat: 0 or an error number. */
void uclose_(const int* unit, int* iostat) GET2DA_NOEXCEPT;

/* ------------------------------------------------------------------------
 * Results as data, for front ends. */

/* Message sink: the message lines of calls made on the calling thread go to
 * sink(context, text, length) instead of unit 6; text is the message without
 * the leading blank and without a line feed (not terminated). A NULL sink
 * sends them to unit 6 again (the default on every thread). The sink runs on
 * the calling thread during the call; it must not call the library. */
typedef void (*get2da_message_sink)(void* context, const char* text, int length);
void get2da_set_message_sink(get2da_message_sink sink, void* context) GET2DA_NOEXCEPT;

/* Where a unit stands: the byte offset of its next statement and, for a
 * formatted unit, the number (from 1) of the line that begins there (0 for
 * an unformatted unit). */
typedef struct get2da_position {
  long long offset;
  long long line;
} get2da_position;
/* iostat: 0, 101 (unit outside 0-99) or 114 (not connected). */
void get2da_unit_position(const int* unit, get2da_position* position, int* iostat) GET2DA_NOEXCEPT;
/* Returns the unit to a position it gave before and clears its end-of-file
 * state. iostat: 0, 101, 114, or the system's error number when the file
 * cannot be repositioned (29, a pipe: only positions still in its buffer
 * can be returned to); the unit then stays where it was. */
void get2da_unit_seek(const int* unit, const get2da_position* position,
                      int* iostat) GET2DA_NOEXCEPT;

/* Connects a unit the library picks among the free ones (the highest number
 * neither connected nor in use by another thread; never 0, 5, 6 or 52),
 * atomically with respect to other threads; otherwise as uopen_. unit
 * receives its number when iostat is 0; 114 when no unit is free. */
void get2da_open_unit(int* unit, const char* file, const char* status, const char* form,
                      int* iostat, int file_len, int status_len, int form_len) GET2DA_NOEXCEPT;

/* Passes over the next data set on the unit (text when the unit is
 * formatted, binary when unformatted) without storing anything: izcode
 * receives 0, 998 or 999, the status a read would store, and the report and
 * the message lines are those of a read with arrays as large as the file
 * declares (declared counts, positions). */
void get2da_pass_over(const int* unit, int* izcode) GET2DA_NOEXCEPT;

/* Format of a file from its first bytes, n of them: GET2DA_FORMAT_BINARY
 * when they begin the framing of a binary data-set file (a length word L of
 * 0 or more, little-endian, repeated after L further bytes), else
 * GET2DA_FORMAT_TEXT. Pure: reads only the n bytes, so 8 + L of them must
 * be given (88 for a file that PUT2DB wrote, whose first record is the
 * 80-byte title), or the whole file when it is shorter. */
enum { GET2DA_FORMAT_TEXT = 1, GET2DA_FORMAT_BINARY = 2 };
int get2da_detect_format(const char* bytes, long long n) GET2DA_NOEXCEPT;

/* The words for an outcome number (an iostat, the report's outcome): the
 * library's own texts for -1 and 100 and up, the system's for 1-99, and
 * "unknown error N" for any other. Copies at most size - 1 bytes of it and a
 * terminating NUL into text (nothing when size is 0 or less; text may then be
 * NULL) and returns the length of the whole text, as snprintf does. */
int get2da_outcome_text(int outcome, char* text, int size) GET2DA_NOEXCEPT;

/* The ranges the text format's integer fields hold: the codes and the
 * user-record count (3 columns), the axis counts (5) and the grid sizes (6).
 * PUT2DA fills a field with asterisks for a number outside its range, which
 * GET2DA then cannot read. */
#define GET2DA_TEXT_CODE_MIN (-99)
#define GET2DA_TEXT_CODE_MAX 999
#define GET2DA_TEXT_AXIS_COUNT_MIN (-9999)
#define GET2DA_TEXT_AXIS_COUNT_MAX 99999
#define GET2DA_TEXT_GRID_SIZE_MIN (-99999)
#define GET2DA_TEXT_GRID_SIZE_MAX 999999

/* How the last call met the end of its file. */
enum get2da_file_end {
  GET2DA_END_NOT_MET = 0,     /* the call did not meet the end of the file */
  GET2DA_END_AT_BOUNDARY = 1, /* at a data-set boundary: no further data set (998) */
  GET2DA_END_IN_FIRST_RECORD =
      2, /* inside the next data set's first record (998, bytes left over) */
  GET2DA_END_BETWEEN_RECORDS = 3, /* inside a data set, at a record boundary (999) */
  GET2DA_END_INSIDE_RECORD = 4    /* inside a record of the data set (999); see below */
};
/* A binary record whose end the file lacks (the rest of a payload left
 * unread, its trailing length word) is passed over as if whole, and the
 * unit then stands past the end of the file. The call that passed over it
 * reports GET2DA_END_INSIDE_RECORD with what it stored (0 when every value
 * was read: a cut trailing length word of the last record), and so does
 * the next call, which meets the end there: 998 or 999 as before, never
 * GET2DA_END_AT_BOUNDARY or GET2DA_END_BETWEEN_RECORDS. */
/* What became of an axis. */
enum get2da_axis_state {
  GET2DA_AXIS_NOT_READ = 0, /* not reached */
  GET2DA_AXIS_WHOLE = 1,    /* every coordinate the file declared was read */
  GET2DA_AXIS_CUT = 2,      /* the file declared more than the capacity */
  GET2DA_AXIS_FAILED = 3    /* its count or coordinates could not be read (999 in its code) */
};
/* The records of a data set, for the report of a failure. */
enum {
  GET2DA_RECORD_NONE = 0,
  GET2DA_RECORD_TITLE,
  GET2DA_RECORD_X_CODE,
  GET2DA_RECORD_Y_CODE,
  GET2DA_RECORD_Z_CODE,
  GET2DA_RECORD_USER_COUNT,
  GET2DA_RECORD_USER,
  GET2DA_RECORD_X_COUNT,
  GET2DA_RECORD_X_AXIS,
  GET2DA_RECORD_Y_COUNT,
  GET2DA_RECORD_Y_AXIS,
  GET2DA_RECORD_DIMENSIONS,
  GET2DA_RECORD_FLAG,
  GET2DA_RECORD_VALUES,
  GET2DA_RECORD_ERRORS
};

/* The report of the last data-set call (get2da_, get2db_, put2da_, put2db_,
 * get2da_pass_over; getaxis_ and getaxisb_ called alone report their axis as
 * X) on the calling thread. */
typedef struct get2da_report {
  int status;             /* 0, 998 or 999: what the call stored into izcode as a status */
  int file_end;           /* enum get2da_file_end */
  get2da_position start;  /* where the data set began */
  get2da_position values; /* where its first value record began (0/0 if not reached) */
  get2da_position end;    /* where the unit stands after the call */
  /* What the file declared (a writer: what it wrote), even where it was cut
   * to the capacities; -1 if not reached. */
  int nuserecs, x_count, y_count, nx, ny;
  int x_axis, y_axis; /* enum get2da_axis_state */
  int data_cut; /* 1: nx*ny exceeded ndata (a writer: the grid did, nothing after the user records)
                 */
  /* The failed statement, for status 999 from a read or write or a failed
   * axis (the last failure of the call); outcome 0 and record NONE otherwise. */
  int outcome;    /* the layer's outcome number (-1 end of file, 1-99 errno, 100+ own) */
  int record;     /* which record: GET2DA_RECORD_... */
  long long line; /* text: the line (from 1) where the statement stopped; binary: 0 */
  long long
      offset; /* byte offset where that line begins (binary: the record's leading length word) */
  int first_column, last_column; /* text: columns of the field, from 1; 0 when none */
  char field[84];                /* text of the field as found, terminated (cut to 83 bytes) */
  char descriptor[24]; /* the descriptor it was read under, e.g. "E12.4", "list", "I3"; "" for none
                        */
  /* The codes of the X, Y and Z code records as the file carries them (a
   * writer: as it wrote them), before any status replaced one in ixcode,
   * iycode or izcode; codes_read tells how many of the three records were
   * read (written) whole, in that order; a code not reached is 0. */
  int x_code, y_code, z_code;
  int codes_read;
} get2da_report;
void get2da_last_report(get2da_report* report) GET2DA_NOEXCEPT;

/* Functions the host provides, as g_get2da__ calls them. Only the return value
 * of module_version_ok__ is used: zero ends the call. module_get_string__ must
 * fill value_len characters of value, blank-filled. Arrays and strings are
 * references into the module's workspace, valid until its next call. The
 * module binds to these when its host defines them; without them (a program
 * that links the library only for its routines) g_get2da__ does nothing. */
int module_version_ok__(const int* module_version, const int* interface_version) GET2DA_NOEXCEPT;
void module_information__(const char* text, int text_len) GET2DA_NOEXCEPT;
void module_get_string__(void* pars_get, const char* name, char* value, int name_len,
                         int value_len) GET2DA_NOEXCEPT;
void module_error__(const char* routine, const char* message, const char* hint, int routine_len,
                    int message_len, int hint_len) GET2DA_NOEXCEPT;
void module_put_real_array__(void* pars_put, const char* name, const float* values,
                             const int* count, int name_len) GET2DA_NOEXCEPT;
void module_put_nd_real_array__(void* pars_put, const char* name, const float* values,
                                const int* dims, const int* rank, int name_len) GET2DA_NOEXCEPT;
void module_put_string__(void* pars_put, const char* name, const char* value, int name_len,
                         int value_len) GET2DA_NOEXCEPT;
void module_put_int__(void* pars_put, const char* name, const int* value,
                      int name_len) GET2DA_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* GET2DA_H */
