// sameRun: two runs of the same keys on the same board are one run when
// their moments agree within the copy tolerance, shifted as a whole.
#include <gtest/gtest.h>

#include <limits>

#include "verify/sha256.h"
#include "verify/verifier.h"

namespace sq {
namespace {

std::vector<double> moved(std::vector<double> moments, double by, double eachBy = 0) {
  for (std::size_t i = 0; i < moments.size(); ++i) moments[i] += by + (i % 2 ? eachBy : -eachBy);
  return moments;
}

TEST(SameRun, ACopyIsTheSameRunAndAnotherPlayIsNot) {
  const std::vector<double> run = {0.8, 3.4, 3.9, 4.21, 4.5, 5.02, 5.3, 6.1, 6.45, 7.0};
  std::vector<double> lateEnd = run;
  lateEnd.back() += 2 * copyToleranceSeconds + 0.01;
  std::vector<double> nudgedEnd = run;
  nudgedEnd.back() += 2 * copyToleranceSeconds - 0.01;
  struct Case {
    const char* what;
    std::vector<double> other;
    bool same;
  };
  const Case cases[] = {
      {"the same moments", run, true},
      {"every moment 1 microsecond later", moved(run, 1e-6), true},
      {"every moment 10 s later (the start moved to match)", moved(run, 10), true},
      {"every moment nudged 0.2 s to and fro", moved(run, 0, 0.2), true},
      {"one key moved by just under the tolerance's span", nudgedEnd, true},
      {"one key moved by more", lateEnd, false},
      {"moments nudged 0.3 s to and fro", moved(run, 0, 0.3), false},
      {"a key fewer", std::vector<double>(run.begin(), run.end() - 1), false},
      {"a key moment that is no number", moved(run, std::numeric_limits<double>::quiet_NaN()), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameRun(run, c.other), c.same) << c.what;
    EXPECT_EQ(sameRun(c.other, run), c.same) << c.what;
  }
  EXPECT_TRUE(sameRun({}, {}));
}

TEST(Sha256, TheStandardsExamples) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace sq
