// How the page names a test's outcome: the class its rows and bars carry
// (their colour in the page's style sheet) and the word it shows.
#pragma once

#include "report/report.h"

namespace zu::report {

inline const char* OutcomeClass(Outcome o) {
  switch (o) {
    case Outcome::kPass: return "ok";
    case Outcome::kFail: return "ko";
    case Outcome::kSkip: return "sk";
    case Outcome::kUnfinished: return "nf";
  }
  return "nf";
}

inline const char* OutcomeWord(Outcome o) {
  switch (o) {
    case Outcome::kPass: return "passed";
    case Outcome::kFail: return "failed";
    case Outcome::kSkip: return "skipped";
    case Outcome::kUnfinished: return "did not finish";
  }
  return "";
}

}  // namespace zu::report
