// Outcomes of the record I/O layer's statements and connection requests, and
// their texts. Every routine of the layer that can fail returns one; a caller
// handles it or says why it may be dropped.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

namespace recio {

// Outcomes: 0 success, -1 end of file, 1-99 an errno, 100-129 the layer's own.
struct [[nodiscard]] Outcome {
  int code = 0;
  constexpr bool ok() const { return code == 0; }
  constexpr bool end_of_file() const { return code < 0; }
  constexpr bool error() const { return code > 0; }
  friend constexpr bool operator==(Outcome, Outcome) = default;
};

inline constexpr Outcome kSuccess{0};
inline constexpr Outcome kEndOfFile{-1};
inline constexpr Outcome kBadFormat{100};
inline constexpr Outcome kBadUnit{101};
inline constexpr Outcome kFormattedNotAllowed{102};
inline constexpr Outcome kUnformattedNotAllowed{103};
inline constexpr Outcome kCantBackspace{106};
inline constexpr Outcome kNullFileName{107};
inline constexpr Outcome kCantStat{108};
inline constexpr Outcome kOffEndOfRecord{110};
inline constexpr Outcome kTruncationFailed{111};
inline constexpr Outcome kBadListInput{112};
inline constexpr Outcome kOutOfSpace{113};
inline constexpr Outcome kNotConnected{114};
inline constexpr Outcome kUnexpectedChar{115};
inline constexpr Outcome kBadLogical{116};
inline constexpr Outcome kCantRead{126};
inline constexpr Outcome kCantWrite{127};
inline constexpr Outcome kFileExists{128};
// A text record longer than kMaxRecordLength bytes: the statement that meets
// it ends, so that a file without line feeds (a device, a binary file read
// as text) ends every statement in bounded time.
inline constexpr Outcome kRecordTooLong{129};
inline constexpr std::int64_t kMaxRecordLength = 2147483647;
inline constexpr Outcome kUnknownRequest{EINVAL};  // a connection request's status or form

// The text of an outcome ("end of file", "error in format", an errno's message).
std::string outcome_text(Outcome o);

}  // namespace recio
