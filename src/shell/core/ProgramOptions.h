#pragma once

#include <map>
#include <string>
#include <vector>

// The rows of the options window and the conversion between the settings and
// the rows' texts, kept apart from the window so it is tested without one.

enum class TOptionEditor {
  Spin,     // whole number within [minimum, maximum]
  Check,    // "True" / "False"
  YesNo,    // check box whose values are "Y" / "N"
  SaveFile,  // file name with a "..." button that asks where to save
  OpenFile   // name of an existing file with a "..." button that asks for it
};

struct TOptionRow {
  std::string category;  // empty: a row outside the categories
  std::string caption;
  std::string setting;  // the setting's name
  TOptionEditor editor;
  long long minimum = 0;
  long long maximum = 0;
};

// The rows in display order.
const std::vector<TOptionRow>& optionRows();

// Row texts by setting name: integers as numbers, Booleans as "True" and
// "False", showJsonIcon as "Y" or "N", file names (the MongoDB shell's
// program among them) as they are.
using TOptionValues = std::map<std::string, std::string>;

TOptionValues optionValuesFromSettings();

// Takes the rows back into the settings: integers as numbers (a text that is
// no number keeps the setting; a number beyond the signed 32-bit range is
// clamped to it), a check row is True when its text is "True", file names
// trimmed, "Y"/"N" unchanged. Settings without a row stay as they are. The
// grid's fetch limit is cut to the max fetch limit.
void applyOptionValues(const TOptionValues& values);
