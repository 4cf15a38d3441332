#pragma once

// The generated Cassandra client and its types under the names the rest of the
// program uses.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "cassandra/Cassandra.h"

namespace cassandra = ::org::apache::cassandra;

// A consistency level of the Cassandra service (ONE 1 ... LOCAL_SERIAL 10).
using TConsistencyLevel = cassandra::ConsistencyLevel::type;

// The generated client interface every CQL call goes through.
using TCassandraIface = cassandra::CassandraIf;

// One row of a CQL result.
using ICqlRow = cassandra::CqlRow;

// Row key -> column family -> mutations, as batch_mutate takes it.
using TMutationMap = std::map<std::string, std::map<std::string, std::vector<cassandra::Mutation>>>;

// A programming error of a caller (an argument the class cannot work with).
class EAssertionFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};
