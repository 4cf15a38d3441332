#pragma once

// Every class of the SQL syntax tree.

#include "sql/SQLConditionNodes.h"
#include "sql/SQLNodes.h"
#include "sql/SQLQueryNodes.h"
#include "sql/SQLStatementNodes.h"
#include "sql/SQLStructs.h"
#include "sql/SQLValueNodes.h"
