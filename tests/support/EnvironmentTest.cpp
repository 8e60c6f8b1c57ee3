/*
 * Checks ScopedEnv and currentEnvironment against getEnv, over every pairing of the unset, empty
 * and non-ASCII states and over repeated changes of one name within one scope.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Environment.h"

using testsupport::getEnv;
using testsupport::ScopedEnv;

namespace {

const char kName[] = "MORV_SUPPORT_SCOPED";

// Every state a variable can be in: unset, set empty, set to text beyond
// ASCII. Set and empty must not come back as unset, nor the other way round.
const std::optional<std::string> kStates[] = {std::nullopt, std::string(""),
                                              std::string("J\xC3\xBCrgen \xE4\xB8\xAD")};

std::string name(const std::optional<std::string> &state) {
  return state ? "'" + *state + "'" : "unset";
}

TEST(ScopedEnv, SetsForTheScopeAndRestoresEveryState) {
  // Nine pairs; inner is destroyed first, so the check after its block sees outer's value again.
  for (const auto &before : kStates) {
    for (const auto &during : kStates) {
      SCOPED_TRACE(name(before) + " -> " + name(during));
      ScopedEnv outer(kName, before);
      {
        ScopedEnv inner(kName, during);
        EXPECT_EQ(getEnv(kName), during);
        EXPECT_EQ(testsupport::currentEnvironment().count(kName), during ? 1u : 0u);
      }
      EXPECT_EQ(getEnv(kName), before);
    }
  }
  // This holds only if kName was unset when the test began, since every outer has been destroyed
  // by now.
  EXPECT_EQ(getEnv(kName), std::nullopt);
}

TEST(ScopedEnv, SeveralChangesOfOneNameRestoreTheFirstState) {
  ScopedEnv outer(kName, std::string("first"));
  {
    ScopedEnv env;
    // Four changes of kName in one ScopedEnv: its destructor replays them newest first, ending at
    // "first", and removes MORV_SUPPORT_OTHER, which was unset before.
    env.set(kName, std::nullopt)
        .set(kName, std::string("second"))
        .set("MORV_SUPPORT_OTHER", std::string("x"));
    env.set(kName, std::string(""));
    EXPECT_EQ(getEnv(kName), std::string(""));
    EXPECT_EQ(getEnv("MORV_SUPPORT_OTHER"), std::string("x"));
  }
  EXPECT_EQ(getEnv(kName), std::string("first"));
  EXPECT_EQ(getEnv("MORV_SUPPORT_OTHER"), std::nullopt);
}

TEST(CurrentEnvironment, HoldsTheVariablesWithTheirValues) {
  ScopedEnv env;
  // A value holding '=' and ';' must come back whole from the name=value entries.
  env.set(kName, std::string("a=b;c")).set("MORV_SUPPORT_EMPTY", std::string(""));
  const testsupport::Environment all = testsupport::currentEnvironment();
  ASSERT_EQ(all.count(kName), 1u);
  EXPECT_EQ(all.at(kName), "a=b;c");
  ASSERT_EQ(all.count("MORV_SUPPORT_EMPTY"), 1u);
  EXPECT_EQ(all.at("MORV_SUPPORT_EMPTY"), "");
  for (const auto &entry : all) {
    EXPECT_FALSE(entry.first.empty());
    EXPECT_EQ(entry.first.find('='), std::string::npos) << entry.first;
  }
}

} // namespace
