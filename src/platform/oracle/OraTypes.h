#pragma once

// Values, field and parameter types, errors and session settings of the
// Oracle layer (TOraSession, TOraQuery, TOraSQL). The layer talks to the
// database through a driver (OraDriver.h): the Oracle Call Interface loaded at
// run time, or a driver a test installs.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

// Data types of fields and parameters, as the load and the windows branch on
// them.
enum class TFieldType {
  ftUnknown,
  ftString,       // VARCHAR2, CHAR
  ftWideString,   // NVARCHAR2, NCHAR
  ftSmallint,     // 16-bit signed
  ftInteger,      // 32-bit signed
  ftLargeint,     // 64-bit signed
  ftShortint,     // 8-bit signed
  ftByte,         // 8-bit unsigned
  ftWord,         // 16-bit unsigned
  ftLongWord,     // 32-bit unsigned
  ftFloat,        // double
  ftExtended,
  ftSingle,
  ftBCD,
  ftFMTBcd,
  ftBoolean,
  ftDateTime,     // DATE
  ftOraTimeStamp, // TIMESTAMP [WITH [LOCAL] TIME ZONE]
  ftVarBytes,     // RAW
  ftBlob,         // LONG RAW
  ftMemo,         // LONG
  ftOraBlob,      // BLOB
  ftOraClob       // CLOB, NCLOB
};

// The name of a data type ("ftOraBlob", ...).
const char* fieldTypeName(TFieldType type);

// Signed and unsigned integers of any width and the floating-point types.
inline bool isOraNumberType(TFieldType t) {
  switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftShortint:
    case TFieldType::ftWord:
    case TFieldType::ftLongWord:
    case TFieldType::ftFloat:
    case TFieldType::ftExtended:
    case TFieldType::ftSingle:
      return true;
    default:
      return false;
  }
}

// The number types without the floating-point ones.
inline bool isOraIntegerType(TFieldType t) {
  return isOraNumberType(t) && t != TFieldType::ftFloat && t != TFieldType::ftExtended && t != TFieldType::ftSingle;
}

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput };

enum class TConnectMode { cmNormal, cmSysDBA, cmSysOper };

// An error of the Oracle layer or of the server (ORA-nnnnn in the code).
class EOraError : public std::runtime_error {
 public:
  explicit EOraError(const std::string& message, int errorCode = 0)
      : std::runtime_error(message), errorCode_(errorCode) {}
  int ErrorCode() const noexcept { return errorCode_; }

 private:
  int errorCode_;
};

// A call whose wait the user cancelled: it may still run on the server, so
// its outcome there is unknown.
class EOraCancelled : public EOraError {
 public:
  using EOraError::EOraError;
};

// A call refused because the session still runs a call whose wait was
// cancelled (one session serves one call at a time).
class EOraSessionBusy : public EOraError {
 public:
  using EOraError::EOraError;
};

// What an error says of the session's connection: it ended while a call
// waited for its answer (the call may have been carried out, its outcome is
// unknown), it had ended before the call (nothing was carried out), or
// neither (the server refused the call).
enum class TOraConnectionLoss { None, AnswerLost, NotConnected };
inline TOraConnectionLoss oraConnectionLoss(const EOraError& e) {
  switch (e.ErrorCode()) {
    case 3113:   // end-of-file on communication channel
    case 3135:   // connection lost contact
    case 12152:  // TNS: unable to send break message
    case 12537:  // TNS: connection closed
    case 12547:  // TNS: lost contact
    case 12570:  // TNS: packet reader failure
    case 12571:  // TNS: packet writer failure
      return TOraConnectionLoss::AnswerLost;
    case 28:    // your session has been killed (its call rolled back)
    case 1012:  // not logged on
    case 2396:  // exceeded maximum idle time
    case 3114:  // not connected to ORACLE
      return TOraConnectionLoss::NotConnected;
    default:
      return TOraConnectionLoss::None;
  }
}

// A statement given where only rows are read (a query being opened) that
// returns none: it is refused before it runs, so it has changed nothing.
class EOraNoRows : public EOraError {
 public:
  using EOraError::EOraError;
};

inline constexpr const char* kOraNoRowsText = "SQL statement doesn't return rows";

inline constexpr const char* kOraCancelledText = "Cancelled while waiting for the server's answer.";
inline constexpr const char* kOraSessionBusyText =
    "The Oracle session still waits for the server's answer to a cancelled request; it takes new requests once "
    "that answer has come.";

// One value of a field or parameter. Date-times count days since 1899-12-30
// (the fraction is the time of day); timestamps travel as their text; bytes
// (RAW, BLOB, LONG RAW) as a byte string; CLOB contents as UTF-8 text.
struct TOraDateTime {
  double days = 0;
  bool operator==(const TOraDateTime&) const = default;
};
struct TOraBytes {
  std::string bytes;
  bool operator==(const TOraBytes&) const = default;
};

using TOraValue = std::variant<std::monostate, std::int64_t, double, bool, std::string, TOraDateTime, TOraBytes>;

inline bool oraIsNull(const TOraValue& v) { return std::holds_alternative<std::monostate>(v); }

// Conversions shared by fields and parameters. Text of a date-time is
// "YYYY-MM-DD HH:MM:SS" (no time part when it is midnight); of a number the
// shortest text that reads back the same; of bytes the bytes themselves.
// Each raises EOraError when the value does not convert.
std::string oraValueText(const TOraValue& v);
std::int64_t oraValueInteger(const TOraValue& v);
double oraValueFloat(const TOraValue& v);
bool oraValueBoolean(const TOraValue& v);
double oraValueDateTime(const TOraValue& v);
std::string oraValueBytes(const TOraValue& v);

// The value of an Oracle NUMBER in its own form (the 1 to 21 bytes after the
// length byte of an OCINumber: the exponent byte, then base-100 digits): a
// whole number within 64 bits is that integer, every digit kept; any other
// the double nearest to its decimal value. Raises EOraError for bytes that
// are no number.
TOraValue oraNumberValue(const unsigned char* bytes, std::size_t length);

// The text of a date-time as a timestamp: "YYYY-MM-DD HH:MM:SS.fff", the
// form sessions read and write timestamps in (the seconds keep their
// milliseconds).
std::string oraTimeStampText(double days);

// Days since 1899-12-30 of a calendar date and time, and back.
double oraEncodeDateTime(int year, int month, int day, int hour, int minute, double second);
void oraDecodeDateTime(double days, int& year, int& month, int& day, int& hour, int& minute, double& second);
