// The evaluation of request-tag answers by `node`, as the pages run them: each answer runs
// against stub constructors and the pages' arrays, and what it leaves behind is read back by
// name. Used by the tag tests of the engine and of the Tools service; one test thread.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/process.h"
#include "tests/fakes/temp_dir.h"

namespace tavtest {

// Stub constructors that keep their arguments, the pages' arrays, a GetDisplayDate that
// answers "date(<its argument>)", and a flat listing of every value the answer left behind:
// "name=json" per line, arrays as name[i] (constructed objects as the list of their
// arguments) with name.length; a bare word stands for "<word>". An answer that does not run
// gives one line "error=...".
inline constexpr const char* kEvaluator = R"JS(
const vm = require('vm');
const fs = require('fs');
function evaluate(src) {
  // The tree lines name each node's type as a bare word (the page defines them); a bare
  // word the answer uses stands for its own name here.
  const words = {};
  let ctx;
  for (let round = 0; ; round++) {
    ctx = { Tree: [], TreeArray: [], Inventory: [], CfgInventory: [], Status: [], Graph: [], GraphValues: [], SAData: [] };
    for (const name of ['TreeDetails', 'TreeStatus', 'StatusDetails', 'GraphDetails'])
      ctx[name] = function (...args) { this.args = args; };
    ctx.GetDisplayDate = (d) => 'date(' + d + ')';
    Object.assign(ctx, words);
    vm.createContext(ctx);
    try {
      vm.runInContext(src, ctx);
      break;
    } catch (e) {
      const m = /^(\w+) is not defined$/.exec(e.message);
      if (e.name === 'ReferenceError' && m && round < 100) { words[m[1]] = '<' + m[1] + '>'; continue; }
      return ['error=' + JSON.stringify(e.name + ': ' + e.message)];
    }
  }
  const out = [];
  function flat(prefix, v) {
    if (v && typeof v === 'object' && Array.isArray(v.args)) v = v.args;
    if (Array.isArray(v)) {
      out.push(prefix + '.length=' + v.length);
      v.forEach((x, i) => flat(prefix + '[' + i + ']', x));
    } else {
      out.push(prefix + '=' + JSON.stringify(v));
    }
  }
  for (const k of Object.keys(ctx)) if (typeof ctx[k] !== 'function' && !(k in words)) flat(k, ctx[k]);
  return out;
}
for (const file of process.argv.slice(2)) {
  console.log(evaluate(fs.readFileSync(file, 'utf8')).join('\n'));
  console.log('--');
}
)JS";

// The values each answer leaves behind, by name, in one run of node; empty maps (and a
// failure) when node cannot be run.
inline std::vector<std::map<std::string, std::string>> EvaluateAll(const std::vector<std::string>& answers) {
  static TempDir dir;
  static const std::string script = dir.Write("evaluate.js", kEvaluator);
  std::vector<std::string> arguments{script};
  for (size_t i = 0; i < answers.size(); ++i)
    arguments.push_back(dir.Write("answer" + std::to_string(i) + ".js", answers[i]));
  platform::process::RunResult run = platform::process::Run("node", arguments);
  std::vector<std::map<std::string, std::string>> all(answers.size());
  EXPECT_TRUE(run.Succeeded()) << run.output;
  size_t which = 0;
  size_t start = 0;
  while (start < run.output.size() && which < all.size()) {
    size_t end = run.output.find('\n', start);
    if (end == std::string::npos) end = run.output.size();
    std::string line = run.output.substr(start, end - start);
    start = end + 1;
    if (line == "--") {
      ++which;
      continue;
    }
    size_t eq = line.find('=');
    if (eq != std::string::npos) all[which][line.substr(0, eq)] = line.substr(eq + 1);
  }
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(0u, all[i].count("error")) << all[i]["error"] << "\n" << answers[i];
  return all;
}

inline std::map<std::string, std::string> Evaluate(const std::string& answer) { return EvaluateAll({answer})[0]; }

inline bool HaveNode() { return platform::process::Run("node", {"--version"}).Succeeded(); }

// A text as JSON.stringify writes it.
inline std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace tavtest
