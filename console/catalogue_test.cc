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

// Each refusal of a task file says how to mend it, in one line, with the
// operands its caller fills: a text left out of an instance would shift every
// text after it.
TEST(Catalogue, RefusalsNameTheirMendAndTakeTheirOperands) {
  for (const Locale* l : {&enUS, &zhCN}) {
    struct Case {
      std::string_view Text;
      std::string_view Mend;
      int Operands;
    };
    const Case cases[] = {
        {l->ErrTrustOwner, "sudo chown root %s", 2},
        {l->ErrTrustLinkOwner, "sudo chown -h root %s", 2},
        {l->ErrTrustOthers, "chmod o-w %s", 2},
        {l->ErrTrustGroup, "chmod g-w %s", 2},
        {l->ErrTrustAcl, "setfacl -b %s", 2},
        {l->ErrTrustWindows, "icacls %s /inheritance:d /remove:g *%s", 3},
        {l->ErrTrustChanged, "tasks.txt", 0},
        {l->ErrTrustUnchecked, "tasks.txt", 2},
    };
    for (const Case& c : cases) {
      EXPECT_NE(c.Text.find(c.Mend), std::string_view::npos) << c.Text;
      EXPECT_EQ(c.Text.find('\n'), std::string_view::npos) << c.Text;
      int operands = 0;
      for (std::size_t at = c.Text.find('%'); at != std::string_view::npos;
           at = c.Text.find('%', at + 1))
        ++operands;
      EXPECT_EQ(operands, c.Operands) << c.Text;
    }
    EXPECT_EQ(l->ConfigTemplate.substr(0, 2), "# ");
  }
}

}  // namespace
