#include "console/catalogue.h"

#include <gtest/gtest.h>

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

}  // namespace
