// Connecting units, the outcome texts, and caught message lines.
#include "units.h"

#include <cstring>

#include "get2da.h"

namespace ds2d {
namespace {

// Wraps the library's unit calls, which report through an iostat, so that the callers get that
// number back and can turn it into words. Catching message lines is independent of any unit: it
// registers an object as the context of the library's sink for as long as the object lives.
const char* form_of(Format f) { return f == Format::Text ? "FORMATTED" : "UNFORMATTED"; }

}  // namespace

int connect(int& unit, const std::string& path, const char* status, Format format) {
  int iostat = 0;
  const char* form = form_of(format);
  get2da_open_unit(&unit, path.c_str(), status, form, &iostat, static_cast<int>(path.size()),
                   static_cast<int>(std::strlen(status)), static_cast<int>(std::strlen(form)));
  return iostat;
}

int disconnect(int unit) {
  int iostat = 0;
  uclose_(&unit, &iostat);
  return iostat;
}

std::string outcome_text(int iostat) {
  // The first call has no buffer and serves only to learn the length; the second fills a string of
  // that size, its capacity counting the terminator as well.
  std::string text(static_cast<std::size_t>(get2da_outcome_text(iostat, nullptr, 0)), '\0');
  get2da_outcome_text(iostat, text.data(), static_cast<int>(text.size()) + 1);
  return text;
}

// The sink holds this object's address and `lines` is kept by reference, so the vector must
// outlive the object.
CaughtMessages::CaughtMessages(std::vector<std::string>& lines) : lines_(lines) {
  get2da_set_message_sink(&CaughtMessages::take, this);
}

// Clears the sink instead of restoring an earlier one, so these objects must not be nested on a
// thread.
CaughtMessages::~CaughtMessages() { get2da_set_message_sink(nullptr, nullptr); }

void CaughtMessages::take(void* context, const char* text, int length) {
  auto* self = static_cast<CaughtMessages*>(context);
  try {
    self->lines_.emplace_back(text, static_cast<std::size_t>(length > 0 ? length : 0));
  } catch (...) {  // no memory for a message: it is lost, the call goes on
  }
}

}  // namespace ds2d
