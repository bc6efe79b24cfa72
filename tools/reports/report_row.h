// What a report generator keeps for one configuration period of a device: the device key
// and eight texts, each "undefined" until the generator sets it. A value; generators keep
// rows in a vector in the order they read them, within one request.
#pragma once

#include <array>
#include <string>

class ReportRow {
 public:
  explicit ReportRow(std::string key) : m_strKey(std::move(key)) { m_strValues.fill("undefined"); }

  std::string m_strKey;
  std::array<std::string, 8> m_strValues;
};
