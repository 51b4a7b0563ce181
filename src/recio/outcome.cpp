// The texts of the layer's outcomes.
#include <cstring>
#include <string>

#include "recio/outcome.h"

namespace recio {

// The layer's own codes are matched as literals, so a constant added to outcome.h without a case
// here comes out as "unknown error N".
std::string outcome_text(Outcome o) {
  switch (o.code) {
    case 0: return "success";
    case -1: return "end of file";
    case 100: return "error in format";
    case 101: return "illegal unit number";
    case 102: return "formatted io not allowed";
    case 103: return "unformatted io not allowed";
    case 106: return "can't backspace file";
    case 107: return "null file name";
    case 108: return "can't stat file";
    case 110: return "off end of record";
    case 111: return "truncation failed in endfile";
    case 112: return "incomprehensible list input";
    case 113: return "out of free space";
    case 114: return "unit not connected";
    case 115: return "read unexpected character";
    case 116: return "bad logical input field";
    case 126: return "can't read file";
    case 127: return "can't write file";
    case 128: return "'new' file exists";
    case 129:
      return "record too long";
    default: break;
  }
  // Errno values take the system's message, kUnknownRequest (EINVAL) among them; the returned
  // string holds a copy of strerror's text.
  if (o.code > 0 && o.code < 100) return std::strerror(o.code);
  // Reached by gaps in the layer's range, codes above 129 and negatives other than -1: 104 gives
  // "unknown error 104".
  return "unknown error " + std::to_string(o.code);
}

}  // namespace recio
