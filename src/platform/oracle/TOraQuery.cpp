/*
 * Runs a statement through its session and walks the rows one block at a time. Open runs the
 * statement, builds the fields and fetches the first block; Next steps inside the block and
 * fetches another at its end. Fields hold no values but read the current row through the query.
 * Close gives the cursor back to the session and resets the position, and it runs before the
 * session or the text changes.
 */
#include "platform/oracle/TOraQuery.h"

#include <algorithm>
#include <limits>

#include "platform/oracle/OraText.h"
#include "platform/oracle/TOraSession.h"

namespace {
// Returned by reference when there is no current row or the index is out of range, so it must live
// as long as the program.
const TOraValue kNull;
}

const TOraValue& TOraField::Value() const { return query_->fieldValue(index_); }

TOraQuery::~TOraQuery() { Close(); }

void TOraQuery::setSession(TOraSession* session) {
  Close();
  session_ = session;
}

void TOraQuery::setSQL(const std::string& sql) {
  Close();
  sql_ = sql;
  if (ParamCheck) params_.Rebuild(oraParamNames(sql));
}

std::shared_ptr<IOraCursor> TOraQuery::run(bool rowsOnly) {
  if (!session_) throw EOraError("The query has no session");
  // What the call is given and makes belongs to it: it may outlive this
  // query when its wait is cancelled.
  struct TRun {
    std::string sql;
    std::vector<TOraBind> binds;
    TOraExecOptions options;
    std::unique_ptr<IOraCursor> cursor;
  };
  auto r = std::make_shared<TRun>();
  r->sql = sql_;
  r->binds = ora_detail::bindsOf(params_);
  r->options.prefetchRows = PrefetchRows;
  r->options.autoCommit = session_->AutoCommit;
  r->options.rowsOnly = rowsOnly;
  // The lambda uses only r, never this, and the members are updated only after perform has
  // returned normally.
  session_->perform(r, [r](IOraConnection& connection) { r->cursor = connection.execute(r->sql, r->binds, r->options); });
  ora_detail::takeOutputs(params_, r->binds);
  return std::shared_ptr<IOraCursor>(std::move(r->cursor));
}

void TOraQuery::Open() {
  if (Active()) return;
  // Only a statement that returns rows is run: one that changes data is
  // refused before it runs, not carried out (and committed) and then told
  // as a failure.
  std::shared_ptr<IOraCursor> cursor = run(true);
  if (!cursor) throw EOraNoRows(kOraNoRowsText);
  cursor_ = std::move(cursor);
  session_->attach(this);
  fields_.clear();
  const auto& descs = cursor_->fields();
  for (size_t i = 0; i < descs.size(); ++i)
    fields_.push_back(
        std::make_unique<TOraField>(this, static_cast<int>(i), descs[i].name, descs[i].dataType, descs[i].size));
  block_.clear();
  pos_ = 0;
  cursorDone_ = false;
  rowsRead_ = 0;
  recNo_ = 0;
  try {
    // An empty result leaves the query active with eof_ true and recNo_ 0; a failed first fetch
    // closes it again.
    eof_ = !fetchBlock();
  } catch (...) {
    Close();
    throw;
  }
  if (!eof_) recNo_ = 1;
}

void TOraQuery::Close() {
  if (cursor_ && session_) {
    session_->detach(this);
    session_->letGo(std::move(cursor_));
  }
  cursor_.reset();
  fields_.clear();
  block_.clear();
  pos_ = 0;
  eof_ = true;
  cursorDone_ = false;
  rowsRead_ = 0;
  recNo_ = 0;
}

void TOraQuery::ExecSQL() {
  Close();
  run(false);
}

// Returns false without touching block_ or pos_ when no row came, which Next relies on. With
// FetchRows 25, 60 rows arrive as 25, 25 and 10, and the short block sets cursorDone_; with 50
// rows a third fetch is needed, and it finds nothing.
bool TOraQuery::fetchBlock() {
  if (cursorDone_) return false;
  struct TFetch {
    std::shared_ptr<IOraCursor> cursor;
    std::vector<TOraRow> rows;
    bool done = false;
  };
  auto f = std::make_shared<TFetch>();
  f->cursor = cursor_;
  const size_t step = static_cast<size_t>(std::max(FetchRows, 1));
  const bool all = FetchAll;
  session_->perform(f, [f, step, all](IOraConnection&) {
    if (all) {
      while (f->cursor->fetch(step, f->rows) == step) {
      }
      f->done = true;
    } else if (f->cursor->fetch(step, f->rows) < step) {
      f->done = true;
    }
  });
  if (f->done) cursorDone_ = true;
  if (f->rows.empty()) return false;
  rowsRead_ += static_cast<std::int64_t>(f->rows.size());
  block_ = std::move(f->rows);
  pos_ = 0;
  return true;
}

void TOraQuery::Next() {
  if (!Active() || eof_) return;
  if (pos_ + 1 < block_.size()) {
    ++pos_;
    ++recNo_;
    return;
  }
  // Keep the last row current when nothing follows (or the fetch fails).
  TOraRow last = std::move(block_[pos_]);
  bool more = false;
  try {
    more = fetchBlock();
  } catch (...) {
    // The failed fetch left block_ and pos_ alone, so putting the row back restores the state;
    // eof_ stays false.
    block_[pos_] = std::move(last);
    throw;
  }
  if (more) {
    ++recNo_;
    return;
  }
  // The block shrinks to the last row and recNo_ is not raised: after three rows, the third Next
  // sets eof_ while RecNo stays 3.
  block_.assign(1, std::move(last));
  pos_ = 0;
  eof_ = true;
}

TOraField* TOraQuery::FindField(const std::string& name) const {
  for (const auto& f : fields_)
    if (oraSameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

TOraField& TOraQuery::FieldByName(const std::string& name) const {
  if (TOraField* f = FindField(name)) return *f;
  throw EOraError("Field '" + name + "' not found");
}

// The reference points into block_, so it holds only until Next or Close changes the block.
const TOraValue& TOraQuery::fieldValue(int index) const {
  if (!Active() || block_.empty() || pos_ >= block_.size()) return kNull;
  const TOraRow& row = block_[pos_];
  if (index < 0 || static_cast<size_t>(index) >= row.size()) return kNull;
  return row[static_cast<size_t>(index)];
}
