// Grants: grants.json reads to lists of normalised paths only, which are written back and read
// to the same lists; a path is granted exactly as given (trailing "/" aside) or not at all; a
// folder grant covers that folder and what lies below it, and nothing beside it.
#include "files/grants.h"
#include "fuzz_check.h"
#include "platform/text.h"

namespace {

void check_normalized(std::string_view text) {
  FUZZ_CHECK(!text.empty() && text.front() == '/' && text.back() != '/');
  FUZZ_CHECK(platform::utf8_lossy(text) == text);  // UTF-8, NUL bytes included
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    FUZZ_CHECK(text.substr(start, end - start) != "..");
    start = end + 1;
  }
  FUZZ_CHECK(files::normalize_path(text) == std::string(text));
}

bool covered(std::string_view dir, std::string_view text) {
  return text == dir || (text.starts_with(dir) && text[dir.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view whole = fuzz::text(data, size);
  const files::GrantList lists = files::parse_grants_json(whole);
  FUZZ_CHECK(files::parse_grants_json(files::grants_json(lists)) == lists);
  for (const auto* list : {&lists.files, &lists.dirs})
    for (const std::string& entry : *list) check_normalized(entry);

  // The same bytes cut into three paths: a folder grant, a file grant and a path to test.
  fuzz::Reader input(data, size);
  const std::string dir(input.part()), file(input.part()), probe(input.rest());
  for (const std::string* path : {&dir, &file, &probe}) {
    const auto text = files::normalize_path(*path);
    if (!text) continue;
    check_normalized(*text);
    FUZZ_CHECK(path->starts_with(*text) && path->find_first_not_of('/', text->size()) == std::string::npos);
  }

  files::Grants grants(std::nullopt);
  grants.add_folder_grant(dir);
  grants.add_file_grant(file);
  const auto dir_text = files::normalize_path(dir), file_text = files::normalize_path(file),
             probe_text = files::normalize_path(probe);
  FUZZ_CHECK(grants.is_allowed(file) == file_text.has_value());
  FUZZ_CHECK(grants.is_allowed(dir) == dir_text.has_value());
  if (grants.is_allowed(probe)) {
    FUZZ_CHECK(probe_text);
    FUZZ_CHECK(*probe_text == file_text || (dir_text && covered(*dir_text, *probe_text)));
    FUZZ_CHECK(grants.check_allowed(probe).value() == probe);
  } else {
    FUZZ_CHECK(grants.check_allowed(probe).error().message == files::kNotAllowed);
  }
  const auto snapshot = grants.snapshot();
  FUZZ_CHECK(snapshot.files.size() == (file_text ? 1u : 0u) && snapshot.dirs.size() == (dir_text ? 1u : 0u));
  return 0;
}
