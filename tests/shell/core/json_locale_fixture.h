#pragma once

#include <gtest/gtest.h>

#include "access/bson/RegionalFormat.h"

// A fixed regional format (month/day/year, 12-hour clock, decimal point) for
// the JSON window routines, which read numbers and date-times the user's way.
class JsonLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = regionalFormat();
    setRegionalFormat({"M/d/yyyy", "h:mm:ss AP", '.'});
  }
  void TearDown() override { setRegionalFormat(saved_); }

 private:
  RegionalFormat saved_;
};
