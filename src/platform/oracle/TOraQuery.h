#pragma once

// A query (or any statement) on a session, read forward only: rows come from
// the server in blocks of FetchRows and the query moves through them with
// Next until Eof.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/oracle/OraDriver.h"
#include "platform/oracle/TOraField.h"
#include "platform/oracle/TOraParam.h"

class TOraSession;

enum class TCompressBlobMode { cbNone, cbClient, cbServer, cbClientServer };

// Fetch and LOB settings. Rows are always read forward only with their LOB
// contents; the flags are kept for callers that state them.
struct TOraQueryOptions {
  bool DeferredLobRead = false;
  bool CacheLobs = true;
  bool ScrollableCursor = false;
  bool QueryRecCount = false;
  bool LongStrings = true;
  bool TemporaryLobUpdate = false;
  bool StatementCache = false;
  bool FlatBuffers = false;
  TCompressBlobMode CompressBlob = TCompressBlobMode::cbNone;
};

class TOraQuery {
 public:
  explicit TOraQuery(TOraSession* session = nullptr) : session_(session) {}
  ~TOraQuery();
  TOraQuery(const TOraQuery&) = delete;
  TOraQuery& operator=(const TOraQuery&) = delete;

  TOraSession* Session() const noexcept { return session_; }
  void setSession(TOraSession* session);

  const std::string& SQL() const noexcept { return sql_; }
  // Closes the query; with ParamCheck the parameters follow the text's names.
  void setSQL(const std::string& sql);

  int FetchRows = 25;     // rows per request to the server (at least 1)
  bool FetchAll = false;  // read every row on Open
  bool Unidirectional = false;
  int PrefetchRows = 0;
  bool ParamCheck = true;
  TOraQueryOptions Options;

  TOraParams& Params() noexcept { return params_; }
  TOraParam* FindParam(const std::string& name) const { return params_.FindParam(name); }
  TOraParam& ParamByName(const std::string& name) const { return params_.ParamByName(name); }

  // Runs the statement and stands on its first row. Raises EOraError; a
  // statement that returns no rows raises EOraNoRows and is not run.
  void Open();
  void Close();
  bool Active() const noexcept { return cursor_ != nullptr; }
  // Runs a statement that returns no rows (a query's rows are dropped).
  void ExecSQL();

  // True after Next has moved past the last row, or at once when there is
  // none. The current row stays the last one read.
  bool Eof() const noexcept { return eof_; }
  bool IsEmpty() const noexcept { return Active() && rowsRead_ == 0; }
  void Next();
  // The number of the current row (1 for the first; 0 without one).
  std::int64_t RecNo() const noexcept { return recNo_; }

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TOraField& Fields(int index) { return *fields_.at(static_cast<size_t>(index)); }
  const TOraField& Fields(int index) const { return *fields_.at(static_cast<size_t>(index)); }
  TOraField* FindField(const std::string& name) const;
  // Raises EOraError "Field 'name' not found".
  TOraField& FieldByName(const std::string& name) const;

  // The value of a field in the current row (TOraField::Value).
  const TOraValue& fieldValue(int index) const;

 private:
  std::shared_ptr<IOraCursor> run(bool rowsOnly);
  bool fetchBlock();

  TOraSession* session_;
  std::string sql_;
  TOraParams params_;
  std::shared_ptr<IOraCursor> cursor_;
  std::vector<std::unique_ptr<TOraField>> fields_;
  std::vector<TOraRow> block_;
  size_t pos_ = 0;
  bool cursorDone_ = false;
  bool eof_ = true;
  std::int64_t rowsRead_ = 0;
  std::int64_t recNo_ = 0;
};
