#include "platform/oracle/TOraSQL.h"

#include "platform/oracle/OraDriver.h"
#include "platform/oracle/OraText.h"
#include "platform/oracle/TOraSession.h"

void TOraSQL::setSQL(const std::string& sql) {
  sql_ = sql;
  if (ParamCheck) params_.Rebuild(oraParamNames(sql));
}

void TOraSQL::Execute() {
  if (!session_) throw EOraError("The statement has no session");
  std::vector<TOraBind> binds = ora_detail::bindsOf(params_);
  TOraExecOptions options;
  options.autoCommit = session_->AutoCommit;
  session_->connection().execute(sql_, binds, options);  // a query's rows are dropped
  ora_detail::takeOutputs(params_, binds);
}
