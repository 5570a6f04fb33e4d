// Test support: checking a function that gives codes their log names.
#include "tests/support/name_table.h"

#include <gtest/gtest.h>

namespace dvtest {

void ExpectOwnNames(const NameOf& nameOf, const std::vector<CodeName>& named,
                    std::set<std::string>* names) {
  for (const CodeName& c : named) {
    // SCOPED_TRACE adds the code to every failure reported during this iteration.
    SCOPED_TRACE(c.code);
    const char* name = nameOf(c.code);
    // ASSERT_NE returns from the function on null, so the remaining codes go unchecked and
    // EXPECT_STREQ never sees null.
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
    // insert's second is false when an earlier code or table already used this name.
    EXPECT_TRUE(names->insert(name).second) << "shared name";
  }
}

void ExpectFallbackNames(const NameOf& nameOf, const std::vector<CodeName>& outside,
                         const std::set<std::string>& names) {
  for (const CodeName& c : outside) {
    SCOPED_TRACE(c.code);
    const char* name = nameOf(c.code);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
    // The fallback must differ from every own name collected so far.
    EXPECT_EQ(names.count(name), 0u);
  }
}

}  // namespace dvtest
