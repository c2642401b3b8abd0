/*
 * Checks that a Result carries either a value or one named error, and that the error passes
 * unchanged through chained calls and VELL_TRY. Small helpers build the chains by halving a
 * number, which fails on odd input. Copying, reassignment from value to error and reading the
 * wrong side are covered as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/result.h"

namespace vell {
namespace {

Result<int> half(int value) {
  if (value % 2 != 0) return fail(Error::InvalidParams);
  return value / 2;
}

Result<int> quarter(int value) {
  auto first = half(value);
  if (!first) return fail(first.error());
  return half(*first);
}

Status checkEven(int value) {
  VELL_TRY(half(value));
  return {};
}

TEST(Result, CarriesAValueOrOneNamedError) {
  EXPECT_EQ(*quarter(8), 2);
  // 6 halves to 3 and the second call refuses the odd 3, so this error comes from the last step; 8
  // goes through 4 to 2.
  EXPECT_EQ(quarter(6).error(), Error::InvalidParams);
  EXPECT_TRUE(checkEven(2).ok());
  EXPECT_EQ(checkEven(3).error(), Error::InvalidParams);
  EXPECT_EQ(errorName(Error::InvalidParams), "InvalidParams");
  EXPECT_EQ(errorName(Error::D3D11InitFailed), "D3D11InitFailed");
}

TEST(Result, HoldsNonTrivialValues) {
  // A long string usually owns heap memory, so copying the result and then overwriting the copy
  // with an error exercises the held value's copy and destruction.
  Result<std::string> text = std::string(100, 'x');
  Result<std::string> copy = text;
  EXPECT_EQ(copy->size(), 100u);
  copy = fail(Error::NotFound);
  EXPECT_EQ(copy.error(), Error::NotFound);
}

TEST(ResultDeathTest, ReadingTheWrongSideIsADefect) {
  // This style re-executes the test binary for the dying child instead of merely forking it, which
  // matters once other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ (void)half(3).value(); }, "result holds an error");
}

}  // namespace
}  // namespace vell
