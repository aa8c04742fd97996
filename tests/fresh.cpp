// Every in-process test starts from the state a fresh process has, whatever
// ran before it in the binary: the editor's and the host layer's globals are
// put back (dalmo_reset) before each test, so that the tests pass whole and
// in any order, as ctest's one process per test has them.
#include <gtest/gtest.h>

#include "dalmo.h"

namespace {

struct Fresh : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { dalmo_reset(); }
};

const int installed = (::testing::UnitTest::GetInstance()->listeners().Append(new Fresh), 0);

}  // namespace
