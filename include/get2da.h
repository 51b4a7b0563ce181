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
 * uclose_ connect and disconnect one. None of the routines is re-entrant. */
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
