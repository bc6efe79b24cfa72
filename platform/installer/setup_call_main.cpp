// The installer's side of a set-up library, for a shell: loads the library, calls one export
// by name with the arguments given and prints its answer.
//   setup-call [--expect N] LIBRARY EXPORT [ARGUMENT...]
// An argument "int:N" is the 32-bit integer N, "null" an absent text, any other a text
// (UTF-8, as given). Every export answers one 32-bit integer: it is printed as
// "EXPORT answered N". Exit status 0, or 1 when --expect was given and the answer differs,
// 2 when the library or the export cannot be found or the arguments cannot be read. The
// call goes through libffi with the argument types given, in the platform's C convention.
#include <dlfcn.h>
#include <ffi.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/file/whole_file_writer.h"

namespace {

int Usage(const std::string& why) {
  std::cerr << "setup-call: " << why << "\n"
            << "usage: setup-call [--expect N] LIBRARY EXPORT [ARGUMENT...]   (int:N a number, null an absent text)\n";
  return 2;
}

bool ReadInteger(const std::string& text, int32_t* pValue) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
  *pValue = static_cast<int32_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  std::vector<std::string> args(argv + 1, argv + argc);
  bool expect = false;
  int32_t expected = 0;
  if (!args.empty() && args[0] == "--expect") {
    if (args.size() < 2 || !ReadInteger(args[1], &expected)) return Usage("--expect needs a number");
    expect = true;
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2) return Usage("a library and an export are needed");
  const std::string& library = args[0];
  const std::string& name = args[1];

  // Each argument's type and value; texts point into `args`, which outlives the call.
  std::vector<ffi_type*> types;
  std::vector<int32_t> numbers(args.size());
  std::vector<const char*> texts(args.size());
  std::vector<void*> values;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("int:", 0) == 0) {
      if (!ReadInteger(a.substr(4), &numbers[i])) return Usage("not a 32-bit number: " + a);
      types.push_back(&ffi_type_sint32);
      values.push_back(&numbers[i]);
    } else {
      texts[i] = a == "null" ? nullptr : a.c_str();
      types.push_back(&ffi_type_pointer);
      values.push_back(&texts[i]);
    }
  }

  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Usage(std::string("cannot load the library: ") + dlerror());
  void* function = dlsym(handle, name.c_str());
  if (function == nullptr) return Usage("the library has no export " + name);

  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(types.size()), &ffi_type_sint32, types.data()) != FFI_OK)
    return Usage("the call cannot be prepared");
  ffi_sarg answer = 0;  // an integer result comes back widened to a whole register
  ffi_call(&cif, FFI_FN(function), &answer, values.data());
  const int32_t result = static_cast<int32_t>(answer);
  std::cout << name << " answered " << result << std::endl;
  if (expect && result != expected) {
    std::cerr << "setup-call: " << name << " was expected to answer " << expected << "\n";
    return 1;
  }
  return 0;
}
