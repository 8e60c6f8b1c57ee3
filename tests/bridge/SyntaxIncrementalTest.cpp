// The syntax engine across edits: incremental against fresh on real files of
// every grammar, the changed ranges against what the edits really changed,
// paging, and a parse stopped half way.
#include <gtest/gtest.h>

#include "SyntaxTestSupport.h"

namespace {

using namespace syntax_test;

}  // namespace
