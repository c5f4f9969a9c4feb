// A stand-in AppImage for the update tests: an ELF program with its settings appended, as a
// real AppImage is its runtime with the image appended. Like that runtime it sets APPIMAGE (its
// own file) and APPDIR (the folder it "mounted", here the folder of the program it starts), then
// runs the program with its own arguments in the same process.
//
// The settings are the file's last line, after a line "#orlith-stub": tab-separated RECORD
// PROGRAM [APP_ROOT]. RECORD gets this process's id and arguments, one a line; APP_ROOT, when
// given, is handed on as ORLITH_DESKTOP_ROOT.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> settings() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  in.seekg(0, std::ios::end);
  const auto size = static_cast<long long>(in.tellg());
  const long long tail = size < 65536 ? size : 65536;
  in.seekg(size - tail);
  std::string end(static_cast<std::size_t>(tail), '\0');
  in.read(end.data(), tail);
  const std::string marker = "\n#orlith-stub\n";
  const auto at = end.rfind(marker);
  if (at == std::string::npos) return {};
  std::string line = end.substr(at + marker.size());
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::vector<std::string> out;
  std::istringstream fields(line);
  for (std::string f; std::getline(fields, f, '\t');) out.push_back(f);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const auto s = settings();
  if (s.size() < 2) {
    std::fprintf(stderr, "appimage_stub: no settings at the end of the file\n");
    return 2;
  }
  if (std::FILE* record = std::fopen(s[0].c_str(), "w")) {
    std::fprintf(record, "%d\n", static_cast<int>(::getpid()));
    for (int i = 0; i < argc; ++i) std::fprintf(record, "%s\n", argv[i]);
    std::fclose(record);
  }
  char self[PATH_MAX];
  if (!::realpath("/proc/self/exe", self)) return 2;
  const std::string program = s[1];
  ::setenv("APPIMAGE", self, 1);
  ::setenv("APPDIR", program.substr(0, program.rfind('/')).c_str(), 1);
  if (s.size() > 2) ::setenv("ORLITH_DESKTOP_ROOT", s[2].c_str(), 1);
  std::vector<char*> args{const_cast<char*>(program.c_str())};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  std::perror("appimage_stub: exec");
  return 2;
}
