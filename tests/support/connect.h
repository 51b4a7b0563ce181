// A unit connected to a named file through a connection request.
#pragma once

#include <string_view>

#include "recio/recio.h"

namespace test_support {

// Connects `unit` to the file `name`, passed with its length as it stands
// (trailing blanks too); status and form as in the request, empty when unset.
// Returns 0 or an error number.
inline recio::Outcome connect_file(int unit, std::string_view name, std::string_view status = {},
                                   std::string_view form = {}) {
  recio::ConnectRequest request;
  request.unit = unit;
  request.file = name.data();
  request.file_len = name.size();
  request.status = status;
  request.form = form;
  return recio::connect(request);
}

}  // namespace test_support
