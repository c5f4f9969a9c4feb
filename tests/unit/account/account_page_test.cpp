// The time-left line of the built-in sign-in page, run in JavaScriptCore from the page's own
// source.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "assets/assets.h"
#include "platform/gobject.h"

namespace {

// Cuts one function out of the page's text by its layout: from "function name(" to the first line
// after it that starts with two spaces and a closing brace. Deeper-indented braces inside the body
// do not match. The four characters added at the end are the newline, the two spaces and the
// brace. The result is empty when either mark is not found.
std::string page_function(std::string_view name) {
  const std::string_view page = orlith::assets::account_html;
  const auto start = page.find("function " + std::string(name) + "(");
  const auto end = page.find("\n  }\n", start);
  if (start == std::string_view::npos || end == std::string_view::npos) return "";
  return std::string(page.substr(start, end + 4 - start));
}

// Minutes are rounded up: 61 seconds read as 2 minutes, 60 as 1. Zero and below count as run out.
TEST(AccountPage, TimeLeftText) {
  const std::string fn = page_function("timeLeftText");
  ASSERT_FALSE(fn.empty());
  auto context = platform::GObjectPtr<JSCContext>::adopt(jsc_context_new());
  struct Case {
    long long left;
    const char* want;
  } cases[] = {
      {90, "The code works for 2 more minutes."}, {61, "The code works for 2 more minutes."},
      {60, "The code works for 1 more minute."},  {30, "The code works for 1 more minute."},
      {1, "The code works for 1 more minute."},   {600, "The code works for 10 more minutes."},
      {0, "The code has run out."},               {-5, "The code has run out."},
  };
  const long long now = 1767225600;
  for (const auto& c : cases) {
    const std::string script = "(function(){" + fn + "\nreturn timeLeftText(" + std::to_string(now + c.left) + ", " +
                               std::to_string(now) + ");})()";
    // A script error would leave a value whose text matches no expected line, so the case fails.
    auto value = platform::GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), script.c_str(), -1));
    platform::GCharPtr text(jsc_value_to_string(value.get()));
    EXPECT_STREQ(text.get(), c.want) << c.left;
  }
}

}  // namespace
