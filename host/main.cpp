// get2da-host: loads a module, sets "FILE" from its argument, calls the
// module's entry and shows what it handed over.
#include <dlfcn.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "detection_bytes.h"
#include "report.h"
#include "stores.h"

namespace {

// dlsym looks for this exact spelling, trailing underscores included.
constexpr const char* kEntryName = "g_get2da__";
constexpr const char* kModuleFile = "libget2da.so";
constexpr int kMaxCalls = 1000000;

using Entry = void (*)(void*, void*);

constexpr const char* kUsage =
    "usage: get2da-host [--module PATH] [--json] [--calls N] FILE\n"
    "       get2da-host --version\n"
    "\n"
    "Loads the module (by default libget2da.so beside this program, or the one\n"
    "installed with it), sets the string parameter FILE, calls the module's entry\n"
    "and shows its results. The entry reads the first data set of a text data-set\n"
    "file; the summary shows only what that read gave.\n"
    "\n"
    "  --module PATH  the module to load\n"
    "  --json         every result in full, as JSON\n"
    "  --calls N      call the entry N times (the module keeps its workspace)\n"
    "  --version      prints the version of get2da and exits\n"
    "\n"
    "Exit status: 0 results without a status code; 1 a code came back 998 or 999;\n"
    "2 the module reported an error; 3 the module handed nothing over;\n"
    "64 bad arguments; 69 the module could not be loaded. Of several calls, the\n"
    "highest.\n";

struct Options {
  // Empty stands for the default module, so an empty --module value selects that as well.
  std::string module;
  std::string file;
  bool json = false;
  int calls = 1;
};

// Returns the status so that parse can report and leave in one statement.
int usage_error(const std::string& text) {
  std::fprintf(stderr, "get2da-host: %s\n%s", text.c_str(), kUsage);
  return host::kExitUsage;
}

// Returns -1 when the options are good, else the exit status.
int parse(int argc, char** argv, Options& options) {
  // A separate flag is needed because an empty FILE argument is accepted, so an empty options.file
  // does not show that none was given.
  bool have_file = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Arguments are taken from left to right: --help or --version ends parsing at once, but an
    // error in an earlier argument comes first.
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return host::kExitClean;
    }
    if (a == "--version") {
      std::puts("get2da-host " GET2DA_VERSION);
      return host::kExitClean;
    }
    if (a == "--json") {
      options.json = true;
    } else if (a == "--module" || a == "--calls") {
      if (i + 1 >= argc) return usage_error(std::string(a) + " needs a value");
      // The next argument is taken as the value whatever it looks like, even if it starts with a
      // dash.
      const std::string_view v = argv[++i];
      if (a == "--module") {
        options.module = v;
        continue;
      }
      int n = 0;
      const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
      // from_chars stops at the first character that is no digit, so the pointer test refuses
      // "12x"; the error code covers text without a number and numbers too large for an int.
      if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < 1 || n > kMaxCalls) {
        return usage_error("--calls takes a number from 1 to " + std::to_string(kMaxCalls));
      }
      options.calls = n;
    } else if (a.size() > 1 && a[0] == '-' && a != "--") {
      return usage_error("unknown option " + std::string(a));
    } else {
      // After "--" the next argument is the FILE even if it starts with a dash, as in "-- -x.dat".
      // This holds for that one argument; later ones are parsed as usual. A lone "-" also arrives
      // here as a file name.
      if (a == "--") {
        if (++i >= argc) break;
      }
      if (have_file) return usage_error("one FILE only");
      options.file = argv[i];
      have_file = true;
    }
  }
  if (!have_file) return usage_error("FILE is missing");
  // The module takes the name as an 80-character field: a longer one would be
  // cut, and trailing blanks would be dropped, so neither is passed on.
  if (options.file.size() > host::kMaxParameterLen) {
    std::fprintf(stderr,
                 "get2da-host: the file name is %zu characters long; the module takes at most "
                 "%zu, and a longer name is not cut\n",
                 options.file.size(), host::kMaxParameterLen);
    return host::kExitUsage;
  }
  if (!options.file.empty() && options.file.back() == ' ') {
    std::fprintf(stderr, "get2da-host: the file name ends with a blank, which the module drops\n");
    return host::kExitUsage;
  }
  // Exit statuses are 0 or more, so -1 cannot be mistaken for one.
  return -1;
}

// libget2da.so beside the executable, or where an install or the build tree
// puts it relative to the executable's folder.
std::string default_module() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return kModuleFile;
  const std::filesystem::path dir = exe.parent_path();
  for (const auto& candidate :
       {dir / kModuleFile, dir / INSTALLED_MODULE, dir / ".." / "src" / "module" / kModuleFile}) {
    if (std::filesystem::exists(candidate, ec)) return candidate.lexically_normal().string();
  }
  return (dir / kModuleFile).string();
}

// The module's message sink and report, when it exports them.
struct ModuleData {
  void (*set_sink)(get2da_message_sink, void*) = nullptr;
  void (*last_report)(get2da_report*) = nullptr;
  int (*detect_format)(const char*, long long) = nullptr;
};

template <typename F>
F symbol_of(void* module, const char* name) {
  void* p = ::dlsym(module, name);
  F f = nullptr;
  static_assert(sizeof f == sizeof p);
  if (p != nullptr) std::memcpy(&f, &p, sizeof f);
  return f;
}

// Whether a regular file is a binary data-set file by the module's rule
// (get2da_detect_format), given the bytes it needs: the first length word L
// and the 4 + L bytes after it.
bool binary_data_set_file(const ModuleData& data, const std::string& path) {
  std::error_code ec;
  if (data.detect_format == nullptr || !std::filesystem::is_regular_file(path, ec)) return false;
  const std::vector<char> bytes = programs::detection_bytes(path);
  return data.detect_format(bytes.data(), static_cast<long long>(bytes.size())) ==
         GET2DA_FORMAT_BINARY;
}

// The module's message lines of one call, as unit 6 would show them: the
// leading blank, the text. They go into the call's record.
void take_message(void* context, const char* text, int length) {
  auto* lines = static_cast<std::vector<std::string>*>(context);
  try {
    lines->push_back(" " + std::string(text, static_cast<std::size_t>(length > 0 ? length : 0)));
  } catch (...) {
  }
}

// Loads the module and finds its entry and the routines it may export;
// -1 when loaded, else the exit status.
int load_module(const std::string& path, void*& module, Entry& entry, ModuleData& data) {
  module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "get2da-host: cannot load %s: %s\n", path.c_str(), ::dlerror());
    return host::kExitCannotLoad;
  }
  void* symbol = ::dlsym(module, kEntryName);
  if (symbol == nullptr) {
    std::fprintf(stderr, "get2da-host: %s has no %s\n", path.c_str(), kEntryName);
    ::dlclose(module);
    return host::kExitCannotLoad;
  }
  static_assert(sizeof entry == sizeof symbol);
  std::memcpy(&entry, &symbol, sizeof entry);
  data.set_sink = symbol_of<decltype(data.set_sink)>(module, "get2da_set_message_sink");
  data.last_report = symbol_of<decltype(data.last_report)>(module, "get2da_last_report");
  data.detect_format = symbol_of<decltype(data.detect_format)>(module, "get2da_detect_format");
  return -1;
}

// One call of the entry: what the module handed over, its lines, its report,
// and the host's notes on it.
void call_entry(Entry entry, const ModuleData& data, host::ParameterStore& parameters,
                const std::string& file, host::CallRecord& call) {
  host::current_call() = &call;
  // Without a sink in the module its lines go to standard output as they come.
  if (data.set_sink) data.set_sink(&take_message, &call.messages);
  entry(&parameters, &call);
  if (data.set_sink) data.set_sink(nullptr, nullptr);
  if (data.last_report && !call.results.empty()) {
    get2da_report report{};
    data.last_report(&report);
    call.report = report;
  }
  if (const host::Result* x = call.find("X"), *y = call.find("Y");
      x != nullptr && y != nullptr && (x->count < 0 || y->count < 0))
    call.notes.push_back("negative coordinate counts (X " + std::to_string(x->count) + ", Y " +
                         std::to_string(y->count) +
                         "), which the reader takes as given but no data set means");
  if (!call.results.empty() && binary_data_set_file(data, file))
    call.notes.push_back(
        "FILE is a binary data-set file, and the host entry reads text data-set files "
        "only (ds2d reads both)");
  host::current_call() = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = parse(argc, argv, options); status >= 0) return status;
  if (options.module.empty()) options.module = default_module();
  // A bare name would send dlopen through the library search path.
  if (options.module.find('/') == std::string::npos) options.module = "./" + options.module;

  void* module = nullptr;
  Entry entry = nullptr;
  ModuleData data;
  if (const int status = load_module(options.module, module, entry, data); status >= 0)
    return status;

  host::ParameterStore parameters;
  parameters.set("FILE", options.file);
  if (options.json) host::print_json_begin(stdout, options.module, options.file);
  int exit_status = host::kExitClean;
  for (int i = 1; i <= options.calls; ++i) {
    host::CallRecord call;
    call_entry(entry, data, parameters, options.file, call);
    const int status = host::exit_status_of(call);
    if (status > exit_status) exit_status = status;
    if (options.json) {
      host::print_json_call(stdout, i, call);
    } else {
      for (const std::string& line : call.messages) std::printf("%s\n", line.c_str());
      host::print_summary(stdout, options.file, i, options.calls, call);
    }
  }
  if (options.json) host::print_json_end(stdout, exit_status);
  std::fflush(stdout);
  ::dlclose(module);
  return exit_status;
}
