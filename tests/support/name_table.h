// Test support: checking a function that gives codes their log names.
//
// Several parts of the program name their codes in the install log (page
// codes, statuses, results, request codes) with a function from a code to
// a fixed name. ExpectOwnNames checks a table of codes against such a
// function: each code gets exactly its name (never a null pointer), and no
// two codes share one; the names seen are added to `names`, so that several
// tables can be checked for names distinct across all of them.
// ExpectFallbackNames checks codes outside the tables: each gets its
// fallback name, and that name is none of the codes' own names.
// Every check names its code in the failure message.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace dvtest {

struct CodeName {
  int code;
  const char* name;
};

using NameOf = std::function<const char*(int)>;

void ExpectOwnNames(const NameOf& nameOf, const std::vector<CodeName>& named,
                    std::set<std::string>* names);

void ExpectFallbackNames(const NameOf& nameOf, const std::vector<CodeName>& outside,
                         const std::set<std::string>& names);

}  // namespace dvtest
