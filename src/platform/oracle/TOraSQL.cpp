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
  // What the call is given belongs to it: it may outlive this statement
  // when its wait is cancelled.
  struct TExec {
    std::string sql;
    std::vector<TOraBind> binds;
    TOraExecOptions options;
  };
  auto e = std::make_shared<TExec>();
  e->sql = sql_;
  e->binds = ora_detail::bindsOf(params_);
  e->options.autoCommit = session_->AutoCommit;
  session_->perform(e, [e](IOraConnection& connection) {
    connection.execute(e->sql, e->binds, e->options);  // a query's rows are dropped
  });
  ora_detail::takeOutputs(params_, e->binds);
}
