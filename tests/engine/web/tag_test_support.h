// Support for the request-tag tests: answers of the engine's request table as text (served
// by the harness of web_test_support.h), evaluated by `node` (answer_evaluator.h). One test
// thread; the server's own threads run the handlers.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/web/web_test_support.h"
#include "tests/fakes/answer_evaluator.h"
#include "tests/fakes/http_test_client.h"
#include "tests/fakes/temp_dir.h"

namespace tagtest {

// The engine's table over HTTP (the one harness of these tests), answering bodies as text:
// "<no answer>" or "<status N>" when there was no good answer.
class TagServer : public tavtest::EngineWeb {
 public:
  std::string Get(const std::string& tagAndQuery) { return Body(Client().Get("/TAV/" + tagAndQuery)); }
  std::string Post(const std::string& tagAndQuery, const std::string& form) {
    return Body(Client().Post("/TAV/" + tagAndQuery, form, "application/x-www-form-urlencoded"));
  }

 private:
  static std::string Body(const httptest::Result& result) {
    if (!result) return "<no answer>";
    if (result->status != 200) return "<status " + std::to_string(result->status) + ">";
    EXPECT_EQ("text/plain; charset=utf-8", result->GetHeaderValue("Content-Type"));
    return result->body;
  }
};

using tavtest::Evaluate;
using tavtest::EvaluateAll;
using tavtest::HaveNode;
using tavtest::Json;

}  // namespace tagtest
