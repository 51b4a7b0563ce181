// What the stand-in host shows of a call: a readable summary or JSON, and the
// exit status it stands for.
#pragma once

#include <cstdio>
#include <string>

#include "get2da.h"
#include "stores.h"

namespace host {

// Exit statuses, worst last; a run of several calls exits with the worst.
inline constexpr int kExitClean = 0;        // results handed over, no status code
inline constexpr int kExitStatusCode = 1;   // a code came back 998 or 999
inline constexpr int kExitModuleError = 2;  // the module reported an error
inline constexpr int kExitNothing = 3;      // the module handed nothing over
inline constexpr int kExitUsage = 64;       // bad arguments
inline constexpr int kExitCannotLoad = 69;  // the module could not be loaded

// Status codes the module stores over the file's codes.
inline constexpr int kNoDataSet = GET2DA_NO_MORE_DATA_SETS;
inline constexpr int kFailed = GET2DA_FAILED;

int exit_status_of(const CallRecord& call);

void print_summary(std::FILE* out, const std::string& file, int call_number, int calls,
                   const CallRecord& call);
// JSON goes out a call at a time: begin, one print_json_call per call, end.
void print_json_begin(std::FILE* out, const std::string& module, const std::string& file);
void print_json_call(std::FILE* out, int call_number, const CallRecord& call);
void print_json_end(std::FILE* out, int exit_status);

}  // namespace host
