/*
 * Checks how errors are built, wrapped, joined and compared: NewError, Errorf and Join make them,
 * Mensaje shows the text and Is looks for a cause. The two sentinels are shared by the tests and
 * only read.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/formato.h"

namespace base {
namespace {

const Error ErrCentinela = NewError("centinela");
const Error ErrOtro = NewError("centinela");  // same text, different error

TEST(ErrorTest, SuccessIsEmptyAndFailureHoldsItsMessage) {
  const Error ok;
  EXPECT_FALSE(ok);
  EXPECT_EQ(ok.Mensaje(), "");
  const Error mal = NewError("algo falló");
  EXPECT_TRUE(mal);
  EXPECT_EQ(mal.Mensaje(), "algo falló");
}

TEST(ErrorTest, WrappingBuildsTheMessageAndKeepsIdentityAtAnyDepth) {
  const Error uno = Errorf("encolar: %w", ErrCentinela);
  const Error dos = Errorf("enviar (%d en cola): %w", 3, uno);
  const Error tres = Errorf("ciclo: %w", dos);
  EXPECT_EQ(tres.Mensaje(), "ciclo: enviar (3 en cola): encolar: centinela");
  EXPECT_TRUE(Is(tres, ErrCentinela));
  EXPECT_FALSE(Is(tres, ErrOtro)) << "identity, not text, decides";
}

TEST(ErrorTest, PlainVerbsDoNotWrap) {
  // %v copies the cause's text into the message but drops the link to it, so Is no longer finds
  // it.
  const Error v = Errorf("config dañada (%s): %v", "x.json", ErrCentinela);
  EXPECT_EQ(v.Mensaje(), "config dañada (x.json): centinela");
  EXPECT_FALSE(Is(v, ErrCentinela));
}

TEST(ErrorTest, JoinHasOneLinePerFailureAndKeepsEveryIdentity) {
  const Error a = Errorf("taller A: %w", ErrCentinela);
  const Error b = NewError("taller B: sin red");
  // The empty Error in the middle adds no blank line: three entries give two lines.
  const Error unidos = Join({a, Error{}, b});
  EXPECT_EQ(unidos.Mensaje(), "taller A: centinela\ntaller B: sin red");
  EXPECT_TRUE(Is(unidos, ErrCentinela));
  // b sits in the join's last branch, under one more %w, so Is has to search past the first
  // branch.
  EXPECT_TRUE(Is(Errorf("send: %w", unidos), b));
  EXPECT_FALSE(Join({Error{}, Error{}})) << "nothing failed: success";
}

TEST(ErrorTest, SeveralWrappedCausesAreAllFound) {
  const Error otro = NewError("otro");
  const Error ambos = Errorf("%w y %w", ErrCentinela, otro);
  EXPECT_EQ(ambos.Mensaje(), "centinela y otro");
  EXPECT_TRUE(Is(ambos, ErrCentinela));
  EXPECT_TRUE(Is(ambos, otro));
}

TEST(ErrorTest, IsWithSuccess) {
  // An empty target matches success alone, never a failure.
  EXPECT_TRUE(Is(Error{}, Error{}));
  EXPECT_FALSE(Is(Error{}, ErrCentinela));
  EXPECT_FALSE(Is(ErrCentinela, Error{}));
}

}  // namespace
}  // namespace base
