// The host entry and its workspace: fetch "FILE", open it on unit 52, read the
// first data set with GET2DA and hand sixteen results to the host by name.
#include "module/entry.h"

#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <span>
#include <string_view>

#include "dataset/dataset.h"
#include "get2da.h"
#include "recio/recio.h"
#include "textfile/textfile.h"

// A program may link the library for its routines alone, without a host. The
// host functions are therefore weak references: they bind when the host
// defines them and stay null otherwise, and the entry then does nothing.
#pragma weak module_version_ok__
#pragma weak module_information__
#pragma weak module_get_string__
#pragma weak module_error__
#pragma weak module_put_real_array__
#pragma weak module_put_nd_real_array__
#pragma weak module_put_string__
#pragma weak module_put_int__

namespace entry {
namespace {

using dataset::kCaptionLen;
using dataset::kTitleLen;

inline constexpr int kAxisCapacity = dataset::kEntryAxisCapacity;  // 1000
inline constexpr int kDataCapacity = dataset::kEntryDataCapacity;  // 1001 x 1001
inline constexpr int kFileNameLen = 80;

inline constexpr std::string_view kInformation = "Executing GET2DA ...";
inline constexpr std::string_view kFileParameter = "FILE";
inline constexpr std::string_view kRoutine = "GET2DA";
inline constexpr std::string_view kCannotOpen = "Cannot open ";
inline constexpr std::string_view kHint = "Check file exists and is readable";
inline constexpr int kMessageLen = static_cast<int>(kCannotOpen.size()) + kFileNameLen;  // 92

// Both arguments of the version check refer to this one cell.
constexpr int kInterfaceVersion = 1;
// Rank of "E" and "DATA".
constexpr int kGridRank = 2;

// The entry's working storage: zero at load (about 8 MB in .bss), kept from
// call to call. A call overwrites only what it reads.
struct Workspace {
  std::array<float, kAxisCapacity> x;
  std::array<float, kAxisCapacity> y;
  std::array<float, kDataCapacity> e;
  std::array<float, kDataCapacity> data;
  int nxc, nyc, ndata, ind, stat;
  std::array<int, kGridRank> dims_array;
  int iflag, ixmode, iymode, ixcode, iycode, izcode, nuserecs;
  std::array<char, kFileNameLen> input_file;
  std::array<char, kTitleLen> longtitle1, longtitle2, longtitle3;
  std::array<char, kCaptionLen> xcaption, xcaption2;
  std::array<char, kCaptionLen> ycaption, ycaption2;
  std::array<char, kCaptionLen> zcaption, zcaption2;
};
constinit Workspace ws{};
// One call at a time uses the workspace.
std::mutex workspace_mutex;

bool host_present() {
  return module_version_ok__ != nullptr && module_information__ != nullptr &&
         module_get_string__ != nullptr && module_error__ != nullptr &&
         module_put_real_array__ != nullptr && module_put_nd_real_array__ != nullptr &&
         module_put_string__ != nullptr && module_put_int__ != nullptr;
}

constexpr int len_of(std::string_view s) { return static_cast<int>(s.size()); }

// A grid dimension, count - mode. The reader leaves the mode at 0 or 1, but the
// count may be any 32-bit value from the file, so the difference is formed in
// 64 bits and held to the 32-bit range.
constexpr int grid_dimension(int count, int mode) {
  const std::int64_t d = dataset::difference(count, mode);
  constexpr std::int64_t lo = std::numeric_limits<int>::min();
  constexpr std::int64_t hi = std::numeric_limits<int>::max();
  return static_cast<int>(d < lo ? lo : (d > hi ? hi : d));
}

void put_real_array(void* pars_put, std::string_view name, const float* values, const int& count) {
  module_put_real_array__(pars_put, name.data(), values, &count, len_of(name));
}
void put_grid(void* pars_put, std::string_view name, const float* values) {
  module_put_nd_real_array__(pars_put, name.data(), values, ws.dims_array.data(), &kGridRank,
                             len_of(name));
}
void put_string(void* pars_put, std::string_view name, std::span<const char> value) {
  module_put_string__(pars_put, name.data(), value.data(), len_of(name),
                      static_cast<int>(value.size()));
}
void put_int(void* pars_put, std::string_view name, const int& value) {
  module_put_int__(pars_put, name.data(), &value, len_of(name));
}

// "Cannot open " and all 80 characters of the name, its trailing blanks too.
void report_open_failure() {
  std::array<char, kMessageLen> message{};
  recio::concatenate(message,
                     {kCannotOpen, std::string_view(ws.input_file.data(), ws.input_file.size())});
  module_error__(kRoutine.data(), message.data(), kHint.data(), len_of(kRoutine), kMessageLen,
                 len_of(kHint));
}

void read_first_data_set() {
  dataset::Call report(ws.ind, dataset::Routine::Reader);
  dataset::ReaderArgs args{ws.ind,       ws.x.data(),  ws.y.data(),   ws.data.data(), ws.e.data(),
                           ws.ndata,     ws.izcode,    ws.iflag,      ws.nxc,         ws.ixmode,
                           ws.ixcode,    ws.nyc,       ws.iymode,     ws.iycode,      ws.longtitle1,
                           ws.xcaption,  ws.xcaption2, ws.ycaption,   ws.ycaption2,   ws.zcaption,
                           ws.zcaption2, ws.nuserecs,  ws.longtitle2, ws.longtitle3};
  textfile::get2da(args);
}

// The sixteen results, in the order the host expects them.
void hand_over(void* pars_put) {
  put_real_array(pars_put, "X", ws.x.data(), ws.nxc);
  put_real_array(pars_put, "Y", ws.y.data(), ws.nyc);
  put_grid(pars_put, "E", ws.e.data());
  put_grid(pars_put, "DATA", ws.data.data());
  put_string(pars_put, "xcaption", ws.xcaption);
  put_string(pars_put, "ycaption", ws.ycaption);
  put_string(pars_put, "xcaption2", ws.xcaption2);
  put_string(pars_put, "ycaption2", ws.ycaption2);
  put_string(pars_put, "zcaption", ws.zcaption);
  put_string(pars_put, "zcaption2", ws.zcaption2);
  put_string(pars_put, "longtitle1", ws.longtitle1);
  put_string(pars_put, "longtitle2", ws.longtitle2);
  put_string(pars_put, "longtitle3", ws.longtitle3);
  put_int(pars_put, "ixcode", ws.ixcode);
  put_int(pars_put, "iycode", ws.iycode);
  put_int(pars_put, "izcode", ws.izcode);
}

}  // namespace

void run(void* pars_get, void* pars_put) {
  const std::lock_guard<std::mutex> lock(workspace_mutex);
  ws.ndata = kDataCapacity;
  ws.nxc = kAxisCapacity;
  ws.nyc = kAxisCapacity;
  if (!host_present()) return;
  if (module_version_ok__(&kInterfaceVersion, &kInterfaceVersion) == 0) return;
  module_information__(kInformation.data(), len_of(kInformation));
  module_get_string__(pars_get, kFileParameter.data(), ws.input_file.data(), len_of(kFileParameter),
                      kFileNameLen);

  // Status old: the file must exist. Trailing blanks of the name are dropped.
  ws.ind = kEntryUnit;
  recio::ConnectRequest request;
  request.unit = ws.ind;
  request.file = ws.input_file.data();
  request.file_len = ws.input_file.size();
  request.status = "OLD";
  request.form = "FORMATTED";
  ws.stat = recio::connect(request).code;
  if (ws.stat != 0) {
    report_open_failure();
    return;
  }

  // The reader's outcome shows only in the codes it leaves; they go over as they are.
  read_first_data_set();
  ws.dims_array[0] = grid_dimension(ws.nxc, ws.ixmode);
  ws.dims_array[1] = grid_dimension(ws.nyc, ws.iymode);
  hand_over(pars_put);
  (void)recio::disconnect(ws.ind);
}

}  // namespace entry
