#include "console/catalogue.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

TEST(Catalogue, StatusLabelsTakeCountThenName) {
  for (const Locale* l : {&enUS, &zhCN}) {
    std::string_view label = l->StatusLabel;
    std::size_t d = label.find("%d"), s = label.find("%s");
    ASSERT_NE(d, std::string_view::npos);
    ASSERT_NE(s, std::string_view::npos);
    EXPECT_LT(d, s);
  }
}

// Each refusal of a task file says how to mend it, in one line: a text left
// out of an instance would shift every text after it.
TEST(Catalogue, RefusalsNameTheirMend) {
  for (const Locale* l : {&enUS, &zhCN}) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {l->ErrTasksOwner, "chown root tasks.txt"},
        {l->ErrTasksWritable, "chmod o-w tasks.txt"},
        {l->ErrFolderWritable, "chmod o-w"},
    };
    for (const auto& [text, mend] : cases) {
      EXPECT_NE(text.find(mend), std::string_view::npos) << text;
      EXPECT_EQ(text.find('\n'), std::string_view::npos) << text;
    }
    EXPECT_EQ(l->ConfigTemplate.substr(0, 2), "# ");
  }
}

}  // namespace
