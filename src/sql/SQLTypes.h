/*
 * Gives the syntax tree's nodes small sets of choices, each stored in one byte. The enums are
 * unscoped, so their values share the global namespace, and a separate prefix per enum keeps names
 * such as sdsUndefined and sdbUndefined apart. Node fields start at the zero value of their enum.
 */
#pragma once

// The enumerations of the SQL syntax tree. Each one's first value
// (...Undefined) means "not given"; the order of the values is fixed.

#include <cstdint>

// Value expressions.
enum TSqlSpecialValueType : uint8_t {
  ssvUndefined, ssvUSER, ssvCURRENT_USER, ssvSESSION_USER, ssvSYSTEM_USER, ssvPI, ssvRAND,
  ssvGETDATE, ssvCURRENT_DATE, ssvCURRENT_TIME, ssvCURRENT_TIMESTAMP, ssvVALUE
};
// COUNT(*) has no value of its own here; TSqlSetFunctionExpression marks it with Wild.
enum TSqlComputationalOperation : uint8_t {
  scmUndefined, scmAVG, scmMAX, scmMIN, scmSUM, scmEVERY, scmANY, scmSOME, scmCOUNT,
  scmSTDDEV_POP, scmSTDDEV_SAMP, scmVAR_SAMP, scmVAR_POP, scmCOLLECT, scmFUSION, scmINTERSECTION
};
enum TSqlSetQuantifier : uint8_t { ssqUndefined, ssqNone, ssqDistinct, ssqAll };
enum TSqlCharacterFoldOperation : uint8_t { scfUndefined, scfUpper, scfLower };
enum TSqlTrimOperation : uint8_t { stoUndefined, stoLeading, stoTrailing, stoBoth };
enum TSqlSpecialDefaultOption : uint8_t {
  ssdUndefined, ssdUser, ssdCurrentUser, ssdSessionUser, ssdSystemUser, ssdNull
};

// Conditions.
enum TSqlComparisonOperator : uint8_t {
  scoUndefined, scoEqual, scoNotEqual, scoLess, scoGreater, scoLessOrEqual, scoGreaterOrEqual
};
enum TSqlComparisonQuantifier : uint8_t { scqUndefined, scqAll, scqSome, scqAny };
enum TSqlExistsStructureType : uint8_t {
  sesUndefined, sesTable, sesIndex, sesProcedure, sesDatabase, sesView
};
// stvUnknown is SQL's third truth value, not the same as stvUndefined, which says that none was
// given.
enum TSqlTruthValue : uint8_t { stvUndefined, stvTrue, stvFalse, stvUnknown };

// Queries.
enum TSqlJoinType : uint8_t {
  // NATURAL is no join type: TSqlJoinedQuery keeps it in FNatural, beside the type.
  sjtUndefined, sjtCross, sjtInner, sjtLeftOuter, sjtRightOuter, sjtFullOuter, sjtUnion
};
enum TSqlUnionType : uint8_t { sutUndefined, sutUnion, sutExcept };

// Statements.
enum TSqlUpdateStatementType : uint8_t { supUndefined, supSearched, supPositioned };
// The order differs from TSqlUpdateStatementType: searched is 2 here but 1 there, so a number must
// not be carried from one enum to the other.
enum TSqlDeleteStatementType : uint8_t {
  sdsUndefined, sdsPositioned, sdsSearched, sdsDynamicPositioned
};
enum TSqlTableScope : uint8_t { stsUndefined, stsGlobal, stsLocal };
enum TSqlTableCommitAction : uint8_t { stcUndefined, stcDeleteRows, stcPreserveRows };
enum TSqlUniqueSpecification : uint8_t { susUndefined, susUnique, susPrimaryKey };
enum TSqlConstraintDeferrable : uint8_t { scdUndefined, scdDeferrable, scdNotDeferrable };
enum TSqlConstraintCheckTime : uint8_t {
  sccUndefined, sccInitiallyDeferred, sccInitiallyImmediate
};
enum TSqlDropBehavior : uint8_t { sdbUndefined, sdbCascade, sdbRestrict };
enum TSqlDropType : uint8_t {
  sdtUndefined, sdtView, sdtDomain, sdtCharacterSet, sdtCollation, sdtTranslation,
  sdtAssertion, sdtSchema, sdtDatabase
};
enum TSqlAlterTableAction : uint8_t {
  satUndefined, satAddColumn, satAlterColumnSetDefault, satAlterColumnDropDefault,
  satDropColumn, satAddTableConstraint, satDropTableConstraint
};
// With sdoUndefined the object is named by ConnectionName instead of a keyword.
enum TSqlDisconnectObjectType : uint8_t { sdoUndefined, sdoAll, sdoCurrent, sdoDefault };

// Structures: no data type can be read, so a definition keeps the first value.
enum TSqlDataType : uint8_t { stUndefined };
// sosUndefined stays distinct from sosAscending, so an omitted direction can be told from a
// written one.
enum TSqlOrderSpecification : uint8_t { sosUndefined, sosAscending, sosDescending };
