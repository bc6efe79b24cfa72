// The playback pages' answers read as the pages read them: through the one answer parser
// (htm/answer.js) under node, with stub constructors of the given names and the pages' date
// function GetDisplayDate. Each answer gives its values as "name" -> JSON text and "skipped" ->
// the number of lines left out.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/process.h"
#include "tests/fakes/temp_dir.h"

namespace playbacktest {

using Values = std::map<std::string, std::string>;

inline std::vector<Values> ParseAnswers(const std::vector<std::string>& answers,
                                        const std::vector<std::string>& constructors = {}) {
  std::string script =
      "const vm = require('vm');\n"
      "const fs = require('fs');\n"
      "const ctx = {};\n"
      "vm.createContext(ctx);\n"
      "vm.runInContext(fs.readFileSync(process.argv[2], 'utf8') + '\\n;globalThis.parse = TAVAnswer.parse;', ctx);\n"
      "const constructors = {};\n";
  for (const auto& name : constructors)
    script += "constructors['" + name + "'] = function (...args) { this.args = args; };\n";
  script +=
      "const functions = { GetDisplayDate: (t) => String(t) };\n"
      "for (const file of process.argv.slice(3)) {\n"
      "  const { values, skipped } = ctx.parse(fs.readFileSync(file, 'utf8'), constructors, functions);\n"
      "  for (const k of Object.keys(values)) console.log(k + '=' + JSON.stringify(values[k]));\n"
      "  console.log('skipped=' + skipped.length);\n"
      "  console.log('--');\n"
      "}\n";
  tavtest::TempDir dir;
  std::vector<std::string> arguments{dir.Write("parse.js", script), std::string(TAV_SOURCE_DIR) + "/htm/answer.js"};
  for (size_t i = 0; i < answers.size(); ++i)
    arguments.push_back(dir.Write("answer" + std::to_string(i) + ".txt", answers[i]));
  const platform::process::RunResult run = platform::process::Run("node", arguments);
  EXPECT_TRUE(run.Succeeded()) << run.output;
  std::vector<Values> all(1);
  size_t start = 0;
  while (start < run.output.size()) {
    size_t end = run.output.find('\n', start);
    if (end == std::string::npos) end = run.output.size();
    const std::string line = run.output.substr(start, end - start);
    start = end + 1;
    if (line == "--") {
      all.emplace_back();
      continue;
    }
    const size_t eq = line.find('=');
    if (eq != std::string::npos) all.back()[line.substr(0, eq)] = line.substr(eq + 1);
  }
  all.pop_back();
  return all;
}

}  // namespace playbacktest
