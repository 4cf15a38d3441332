/*
 * Supplies project tests with CR LF text and with grid rows whose cells are filled from literals,
 * left to right from column 0.
 */
#pragma once

#include <string>

#include "projects/core/ProjectModel.h"

namespace project_test {

// CR LF in place of every LF.
inline std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline GridRow* addRow(GridModel& grid, std::initializer_list<const char*> cells, GridRow* parent = nullptr) {
  GridRow* row = grid.addRow(parent);
  int column = 0;
  for (const char* cell : cells) {
    // A nullptr cell becomes Null, not an empty string.
    grid.setValue(row, column++, cell ? Variant(std::string(cell)) : Variant::Null());
  }
  return row;
}

}  // namespace project_test
