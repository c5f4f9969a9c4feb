// The texts of the update dialogs.
#include <gtest/gtest.h>

#include "updates/check.h"

namespace {

// The texts are compared whole, so a change of wording, spacing or line break in the dialogs has
// to be made here too.
TEST(UpdateDialogs, TextsByteForByte) {
  auto none = updates::no_update_dialog("Orlith", "0.4.0");
  EXPECT_EQ(none.title, "No update");
  EXPECT_EQ(none.text, "Orlith 0.4.0 is the newest version.");
  EXPECT_TRUE(none.buttons.empty());  // the toolkit's own OK

  auto found = updates::update_available_dialog("Orlith", "0.5.0", "0.4.0");
  EXPECT_EQ(found.title, "Update available");
  EXPECT_EQ(found.text,
            "Orlith 0.5.0 is available (you have 0.4.0).\n\n"
            "Install it now? Orlith closes and opens again; save your work first.");
  // The size is asserted before the buttons are indexed. Their order counts as well: the accepting
  // button comes first, the cancelling one second.
  ASSERT_EQ(found.buttons.size(), 2u);
  EXPECT_EQ(found.buttons[0].label, "Install now");
  EXPECT_EQ(found.buttons[0].role, platform::MessageButton::Role::Accept);
  EXPECT_EQ(found.buttons[1].label, "Not now");
  EXPECT_EQ(found.buttons[1].role, platform::MessageButton::Role::Cancel);
}

}  // namespace
