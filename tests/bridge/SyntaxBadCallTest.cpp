// The syntax exports with arguments they must refuse, and inputs that must
// not hurt: each with its documented result and nothing corrupted.
#include <gtest/gtest.h>

#include "SyntaxTestSupport.h"

namespace {

using namespace syntax_test;

}  // namespace
