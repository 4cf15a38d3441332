#pragma once

#include <cstdint>

// The part of a long command that is done, in whole percent (0 to 100,
// truncated): records done of records expected, or a file position of the
// file's size. Nothing expected counts as not started.
int progressPercent(std::int64_t done, std::int64_t expected);
