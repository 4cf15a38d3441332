#pragma once

// A statement that returns no rows (DML, PL/SQL blocks) with parameters.

#include <memory>
#include <string>

#include "platform/oracle/TOraParam.h"

class TOraSession;

class TOraSQL {
 public:
  explicit TOraSQL(TOraSession* session = nullptr) : session_(session) {}

  TOraSession* Session() const noexcept { return session_; }
  void setSession(TOraSession* session) { session_ = session; }

  const std::string& SQL() const noexcept { return sql_; }
  // With ParamCheck the parameters follow the text's names.
  void setSQL(const std::string& sql);

  bool ParamCheck = true;
  bool NonBlocking = false;  // execution is always blocking here

  TOraParams& Params() noexcept { return params_; }
  TOraParam* FindParam(const std::string& name) const { return params_.FindParam(name); }
  TOraParam& ParamByName(const std::string& name) const { return params_.ParamByName(name); }

  // Runs the statement; output parameters get their values. Raises EOraError.
  void Execute();

 private:
  TOraSession* session_;
  std::string sql_;
  TOraParams params_;
};
