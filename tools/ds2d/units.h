// Units the library picks, connected to a file and disconnected, the
// library's words for their outcomes, and the message lines of one call
// caught through the calling thread's sink.
#pragma once

#include <string>
#include <vector>

#include "format_detection.h"

namespace ds2d {

// The text for an outcome number of uopen_/uclose_: the operating system's
// message for 1-99, the record I/O layer's own text above.
std::string outcome_text(int iostat);

// Connects a unit the library picks, FORMATTED for text and UNFORMATTED for
// binary; returns uopen_'s outcome and the unit.
int connect(int& unit, const std::string& path, const char* status, Format format);
// Disconnects; returns uclose_'s outcome.
int disconnect(int unit);

// The calling thread's message lines, caught in `lines` from construction
// until destruction, which sends them to unit 6 again.
class CaughtMessages {
 public:
  explicit CaughtMessages(std::vector<std::string>& lines);
  ~CaughtMessages();
  CaughtMessages(const CaughtMessages&) = delete;
  CaughtMessages& operator=(const CaughtMessages&) = delete;

 private:
  static void take(void* context, const char* text, int length);
  std::vector<std::string>& lines_;
};

}  // namespace ds2d
