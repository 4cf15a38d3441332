/*
 * Connects to Oracle, runs statements and reads rows through Oracle Call Interface functions
 * looked up in a library opened at run time. connect() builds an OciContext of handles, logs on
 * and wraps it in an OciConnection. Its execute() prepares, binds and runs a statement and passes
 * a query on to an OciCursor, which describes the columns and fetches rows in blocks. Connection
 * and cursors share the context, so the session stays open until the last of them is gone.
 * OciContext::check turns a failing status into an EOraError.
 */
#include "platform/oracle/TOciDriver.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/oracle/OraText.h"
#include "platform/oracle/OracleClientLibrary.h"

// Our own declarations of the few calls of the Oracle Call Interface this
// driver uses, with the documented numeric values of their constants.
namespace {

using sword = int;
using ub1 = std::uint8_t;
using sb1 = std::int8_t;
using ub2 = std::uint16_t;
using sb2 = std::int16_t;
using ub4 = std::uint32_t;
using sb4 = std::int32_t;
using oraub8 = std::uint64_t;
using OraText = unsigned char;

// Return statuses. check() lets the first two pass; OCI_NO_DATA counts as a failure there, so
// fetch() tests for it before calling check().
constexpr sword OCI_SUCCESS = 0;
constexpr sword OCI_SUCCESS_WITH_INFO = 1;
constexpr sword OCI_NO_DATA = 100;
constexpr sword OCI_INVALID_HANDLE = -2;

constexpr ub4 OCI_DEFAULT = 0;
constexpr ub4 OCI_THREADED = 0x1;
constexpr ub4 OCI_HTYPE_ENV = 1;
constexpr ub4 OCI_HTYPE_ERROR = 2;
constexpr ub4 OCI_HTYPE_SVCCTX = 3;
constexpr ub4 OCI_HTYPE_STMT = 4;
constexpr ub4 OCI_HTYPE_SERVER = 8;
constexpr ub4 OCI_HTYPE_SESSION = 9;
constexpr ub4 OCI_DTYPE_LOB = 50;
constexpr ub4 OCI_DTYPE_PARAM = 53;

constexpr ub4 OCI_ATTR_DATA_SIZE = 1;
constexpr ub4 OCI_ATTR_DATA_TYPE = 2;
constexpr ub4 OCI_ATTR_NAME = 4;
constexpr ub4 OCI_ATTR_PRECISION = 5;
constexpr ub4 OCI_ATTR_SCALE = 6;
// The same number as OCI_ATTR_SCALE: an attribute number has its meaning only together with the
// type of handle or descriptor it is used on.
constexpr ub4 OCI_ATTR_SERVER = 6;
constexpr ub4 OCI_ATTR_SESSION = 7;
constexpr ub4 OCI_ATTR_PREFETCH_ROWS = 11;
constexpr ub4 OCI_ATTR_PARAM_COUNT = 18;
constexpr ub4 OCI_ATTR_USERNAME = 22;
constexpr ub4 OCI_ATTR_PASSWORD = 23;
constexpr ub4 OCI_ATTR_STMT_TYPE = 24;
constexpr ub4 OCI_ATTR_CHARSET_FORM = 32;
constexpr ub4 OCI_ATTR_ROWS_FETCHED = 197;

constexpr ub4 OCI_CRED_RDBMS = 1;
constexpr ub4 OCI_SYSDBA = 0x2;
constexpr ub4 OCI_SYSOPER = 0x4;
constexpr ub4 OCI_NTV_SYNTAX = 1;
constexpr ub4 OCI_COMMIT_ON_SUCCESS = 0x20;
constexpr ub4 OCI_STRLS_CACHE_DELETE = 0x10;
constexpr ub2 OCI_FETCH_NEXT = 0x02;
constexpr ub2 OCI_STMT_SELECT = 1;
constexpr ub1 OCI_ONE_PIECE = 0;
constexpr ub1 SQLCS_IMPLICIT = 1;
constexpr ub1 SQLCS_NCHAR = 2;
constexpr ub2 AL32UTF8 = 873;

constexpr ub2 SQLT_CHR = 1;
constexpr ub2 SQLT_NUM = 2;
constexpr ub2 SQLT_INT = 3;
constexpr ub2 SQLT_FLT = 4;
constexpr ub2 SQLT_STR = 5;
// A NUMBER in the server's own form behind a length byte, which is why a cell of this type takes 1
// + 21 = 22 bytes.
constexpr ub2 SQLT_VNU = 6;
constexpr ub2 SQLT_LNG = 8;
constexpr ub2 SQLT_RID = 11;
constexpr ub2 SQLT_DAT = 12;
constexpr ub2 SQLT_BIN = 23;
constexpr ub2 SQLT_LBI = 24;
constexpr ub2 SQLT_AFC = 96;
constexpr ub2 SQLT_IBFLOAT = 100;
constexpr ub2 SQLT_IBDOUBLE = 101;
constexpr ub2 SQLT_RDD = 104;
constexpr ub2 SQLT_CLOB = 112;
constexpr ub2 SQLT_BLOB = 113;
constexpr ub2 SQLT_TIMESTAMP = 187;
constexpr ub2 SQLT_TIMESTAMP_TZ = 188;
constexpr ub2 SQLT_INTERVAL_YM = 189;
constexpr ub2 SQLT_INTERVAL_DS = 190;
constexpr ub2 SQLT_TIMESTAMP_LTZ = 232;

// Longest LONG / LONG RAW value read, and longest output parameter text.
constexpr int kLongWidth = 32768;

// The calls of one loaded library. loadApi either fills all the pointers or fails, so a table it
// returns holds no null call. Handles are plain void pointers here, so the compiler does not
// notice two of them passed in the wrong order.
struct OciApi {
  void* library = nullptr;
  std::string path;
  sword (*EnvNlsCreate)(void**, ub4, void*, void* (*)(void*, size_t), void* (*)(void*, void*, size_t),
                        void (*)(void*, void*), size_t, void**, ub2, ub2) = nullptr;
  sword (*HandleAlloc)(const void*, void**, ub4, size_t, void**) = nullptr;
  sword (*HandleFree)(void*, ub4) = nullptr;
  sword (*DescriptorAlloc)(const void*, void**, ub4, size_t, void**) = nullptr;
  sword (*DescriptorFree)(void*, ub4) = nullptr;
  sword (*ErrorGet)(void*, ub4, OraText*, sb4*, OraText*, ub4, ub4) = nullptr;
  sword (*ServerAttach)(void*, void*, const OraText*, sb4, ub4) = nullptr;
  sword (*ServerDetach)(void*, void*, ub4) = nullptr;
  sword (*AttrSet)(void*, ub4, void*, ub4, ub4, void*) = nullptr;
  sword (*AttrGet)(const void*, ub4, void*, ub4*, ub4, void*) = nullptr;
  sword (*SessionBegin)(void*, void*, void*, ub4, ub4) = nullptr;
  sword (*SessionEnd)(void*, void*, void*, ub4) = nullptr;
  sword (*StmtPrepare2)(void*, void**, void*, const OraText*, ub4, const OraText*, ub4, ub4, ub4) = nullptr;
  sword (*StmtRelease)(void*, void*, const OraText*, ub4, ub4) = nullptr;
  sword (*StmtExecute)(void*, void*, void*, ub4, ub4, const void*, void*, ub4) = nullptr;
  sword (*StmtFetch2)(void*, void*, ub4, ub2, sb4, ub4) = nullptr;
  sword (*BindByName)(void*, void**, void*, const OraText*, sb4, void*, sb4, ub2, void*, ub2*, ub2*, ub4, ub4*,
                      ub4) = nullptr;
  sword (*DefineByPos)(void*, void**, void*, ub4, void*, sb4, ub2, void*, ub2*, ub2*, ub4) = nullptr;
  sword (*ParamGet)(const void*, ub4, void*, void**, ub4) = nullptr;
  sword (*TransCommit)(void*, void*, ub4) = nullptr;
  sword (*TransRollback)(void*, void*, ub4) = nullptr;
  sword (*LobGetLength2)(void*, void*, void*, oraub8*) = nullptr;
  sword (*LobRead2)(void*, void*, void*, oraub8*, oraub8*, oraub8, void*, oraub8, ub1, void*, void*, ub2,
                    ub1) = nullptr;
  sword (*LobWrite2)(void*, void*, void*, oraub8*, oraub8*, oraub8, void*, oraub8, ub1, void*, void*, ub2,
                     ub1) = nullptr;
};

// The function type is taken from the member being filled. dlsym returns an untyped address, so a
// signature declared wrongly in OciApi would compile and fail only when called.
template <class F>
void bind(OciApi& api, F& fn, const char* symbol) {
  void* p = dlsym(api.library, symbol);
  if (!p)
    throw EOraError("The Oracle client library " + api.path + " lacks the call " + symbol +
                    "; an Oracle client of release 11.2 or later is needed");
  fn = reinterpret_cast<F>(p);
}

std::mutex& apiLock() {
  static std::mutex m;
  return m;
}

// Keyed by the whole list of names, not by the name that loaded. An entry is added once all its
// calls are bound.
std::map<std::string, std::shared_ptr<OciApi>>& loadedApis() {
  static std::map<std::string, std::shared_ptr<OciApi>> apis;
  return apis;
}

// Returns the table already loaded for the same names in the same order, or else opens the first
// name that loads. The lock is held throughout, so two threads asking at once load the library
// once. A failure is not remembered: the next call tries again, which lets a client installed
// meanwhile be found.
std::shared_ptr<OciApi> loadApi(const std::vector<std::string>& names) {
  std::string key;
  // The line break keeps lists apart that would otherwise join to the same text: {"a", "b"} gives
  // "a\nb\n" and {"ab"} gives "ab\n".
  for (const auto& n : names) key += n + "\n";
  std::lock_guard<std::mutex> guard(apiLock());
  auto found = loadedApis().find(key);
  if (found != loadedApis().end()) return found->second;

  const std::vector<std::string>& tries = names;
  void* library = nullptr;
  std::string path;
  std::string lastError;
  for (const auto& t : tries) {
    // RTLD_NOW resolves the library's symbols here, so one whose own dependencies are incomplete
    // fails at this point and the next name is tried. RTLD_LOCAL keeps its symbols from serving
    // libraries loaded later.
    library = dlopen(t.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library) {
      path = t;
      break;
    }
    // Overwritten by each failing name, so the message ends with the reason for the last one
    // tried.
    if (const char* e = dlerror()) lastError = e;
  }
  if (!library) {
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    throw EOraError("Oracle client library not found: none of " + list +
                    " could be loaded. Install the Oracle Instant Client (Basic or Basic Light package) and "
                    "make its folder known through LD_LIBRARY_PATH or ORACLE_HOME." +
                    (lastError.empty() ? "" : " Last error: " + lastError));
  }
  auto api = std::make_shared<OciApi>();
  api->library = library;
  api->path = path;
  try {
    bind(*api, api->EnvNlsCreate, "OCIEnvNlsCreate");
    bind(*api, api->HandleAlloc, "OCIHandleAlloc");
    bind(*api, api->HandleFree, "OCIHandleFree");
    bind(*api, api->DescriptorAlloc, "OCIDescriptorAlloc");
    bind(*api, api->DescriptorFree, "OCIDescriptorFree");
    bind(*api, api->ErrorGet, "OCIErrorGet");
    bind(*api, api->ServerAttach, "OCIServerAttach");
    bind(*api, api->ServerDetach, "OCIServerDetach");
    bind(*api, api->AttrSet, "OCIAttrSet");
    bind(*api, api->AttrGet, "OCIAttrGet");
    bind(*api, api->SessionBegin, "OCISessionBegin");
    bind(*api, api->SessionEnd, "OCISessionEnd");
    bind(*api, api->StmtPrepare2, "OCIStmtPrepare2");
    bind(*api, api->StmtRelease, "OCIStmtRelease");
    bind(*api, api->StmtExecute, "OCIStmtExecute");
    bind(*api, api->StmtFetch2, "OCIStmtFetch2");
    bind(*api, api->BindByName, "OCIBindByName");
    bind(*api, api->DefineByPos, "OCIDefineByPos");
    bind(*api, api->ParamGet, "OCIParamGet");
    bind(*api, api->TransCommit, "OCITransCommit");
    bind(*api, api->TransRollback, "OCITransRollback");
    bind(*api, api->LobGetLength2, "OCILobGetLength2");
    bind(*api, api->LobRead2, "OCILobRead2");
    bind(*api, api->LobWrite2, "OCILobWrite2");
  } catch (...) {
    // A library that opens but lacks a call ends the search: it is closed and the error goes to
    // the caller without trying the remaining names.
    dlclose(library);
    throw;
  }
  // The library stays loaded for the life of the process.
  loadedApis()[key] = api;
  return api;
}

// The handles of one connection, and the error check every call goes through.
struct OciContext {
  std::shared_ptr<OciApi> api;
  // The handles stay null until allocated. connect() may throw between any two steps, and the
  // destructor then frees just what exists.
  void* env = nullptr;
  void* err = nullptr;
  void* server = nullptr;
  void* svc = nullptr;
  void* session = nullptr;
  // Set after the attach and the logon have succeeded. A server or session handle that is not null
  // does not tell this, since both are allocated earlier.
  bool attached = false;
  bool begun = false;

  // Returns on success, with or without information, and otherwise throws the first error record
  // of the error handle. The server's number becomes the error code, which oraConnectionLoss()
  // branches on: ORA-03113 arrives as 3113. The record must be read before another call reuses the
  // error handle.
  void check(sword rc, const char* what) const {
    if (rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO) return;
    if (rc == OCI_INVALID_HANDLE) throw EOraError(std::string(what) + ": invalid handle");
    OraText buf[2048] = {0};
    sb4 code = 0;
    // The error handle is itself allocated under this check, so it may still be null. The message
    // then falls back to the name of the call and its status, with code 0.
    if (err) api->ErrorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR);
    std::string text(reinterpret_cast<char*>(buf));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = std::string(what) + " failed (OCI status " + std::to_string(rc) + ")";
    throw EOraError(text, code);
  }

  // Undoes connect() in reverse: the session ends while the server is still attached, and the
  // environment goes last because the other handles were allocated from it. Statuses are ignored,
  // as a destructor must not throw and the connection may already be lost.
  ~OciContext() {
    if (begun) api->SessionEnd(svc, err, session, OCI_DEFAULT);
    if (attached) api->ServerDetach(server, err, OCI_DEFAULT);
    if (session) api->HandleFree(session, OCI_HTYPE_SESSION);
    if (svc) api->HandleFree(svc, OCI_HTYPE_SVCCTX);
    if (server) api->HandleFree(server, OCI_HTYPE_SERVER);
    if (err) api->HandleFree(err, OCI_HTYPE_ERROR);
    if (env) api->HandleFree(env, OCI_HTYPE_ENV);
  }
};

// A prepared statement, released when it goes.
struct OciStatement {
  // Not owned. The context must outlive the statement, because releasing it uses the context's
  // calls and error handle.
  const OciContext* ctx;
  void* stmt = nullptr;
  bool cache = false;
  ~OciStatement() {
    if (stmt) ctx->api->StmtRelease(stmt, ctx->err, nullptr, 0, cache ? OCI_DEFAULT : OCI_STRLS_CACHE_DELETE);
  }
};

// Decodes the seven bytes of an Oracle DATE: century and year are stored plus 100, hour, minute
// and second plus 1. The bytes 120, 124, 3, 15, 14, 31, 1 give year 20 * 100 + 24 = 2024, 15
// March, 13:30:00.
double dateFromOracle(const unsigned char* b) {
  const int year = (b[0] - 100) * 100 + (b[1] - 100);
  return oraEncodeDateTime(year, b[2], b[3], b[4] - 1, b[5] - 1, b[6] - 1);
}

void dateToOracle(double days, unsigned char* b) {
  int y, mo, d, h, mi;
  double s;
  oraDecodeDateTime(days, y, mo, d, h, mi, s);
  b[0] = static_cast<unsigned char>(y / 100 + 100);
  b[1] = static_cast<unsigned char>(y % 100 + 100);
  b[2] = static_cast<unsigned char>(mo);
  b[3] = static_cast<unsigned char>(d);
  b[4] = static_cast<unsigned char>(h + 1);
  b[5] = static_cast<unsigned char>(mi + 1);
  b[6] = static_cast<unsigned char>(static_cast<int>(s) + 1);
}

// Reads a whole LOB into memory in one piece and returns its bytes. The locator must come from a
// row that was not null; an empty LOB returns early, with no read call.
std::string readLob(const OciContext& ctx, void* locator, bool isClob, ub1 form) {
  oraub8 length = 0;
  ctx.check(ctx.api->LobGetLength2(ctx.svc, ctx.err, locator, &length), "OCILobGetLength2");
  if (length == 0) return {};
  // CLOB lengths count characters; UTF-8 needs up to 4 bytes for each.
  std::string out(static_cast<size_t>(isClob ? length * 4 : length), '\0');
  // The amount goes in as bytes for a BLOB and as characters for a CLOB, and bytes comes back as
  // the number of bytes read. A CLOB holding "naïve" has length 5, gets a 20-byte buffer, and is
  // cut to the 6 bytes its UTF-8 text takes.
  oraub8 bytes = isClob ? 0 : length;
  oraub8 chars = isClob ? length : 0;
  ctx.check(ctx.api->LobRead2(ctx.svc, ctx.err, locator, &bytes, &chars, 1, out.data(), out.size(), OCI_ONE_PIECE,
                              nullptr, nullptr, 0, form),
            "OCILobRead2");
  out.resize(static_cast<size_t>(bytes));
  return out;
}

// ---------------------------------------------------------------- cursor

struct Column {
  TOraFieldDesc desc;
  // The type the server reports. defineType below is the type the client library is asked to
  // deliver, and rowAt() decodes by that one.
  ub2 oracleType = 0;
  ub2 defineType = 0;
  int width = 0;  // bytes per row in the buffer
  ub1 form = SQLCS_IMPLICIT;
  bool wholeNumbers = false;  // a NUMBER read whole: whole values stay integers
  // Holds width bytes for each row of the block. The client library keeps the addresses of this
  // and the next three arrays after define(), so they must not be resized between a define and the
  // fetches that use it.
  std::vector<unsigned char> buffer;
  // One per row: -1 for null, 0 for a complete value, -2 or a positive number for a value that was
  // cut short.
  std::vector<sb2> indicators;
  std::vector<ub2> lengths;
  // Used by LOB columns in place of buffer. The descriptors belong to the cursor and are given
  // back by freeLocators().
  std::vector<void*> locators;
};

// Reads the rows of an executed query. The constructor describes the columns, so fields() is
// usable before any fetch; row buffers are made by the first fetch, when the block size is known.
class OciCursor : public IOraCursor {
 public:
  OciCursor(std::shared_ptr<OciContext> ctx, std::unique_ptr<OciStatement> stmt)
      : ctx_(std::move(ctx)), stmt_(std::move(stmt)) {
    describe();
  }
  // The body runs before the members are destroyed, so the context that freeing the locators needs
  // is still there.
  ~OciCursor() override { freeLocators(); }

  const std::vector<TOraFieldDesc>& fields() const override { return descs_; }

  // Appends up to maxRows rows to the caller's vector, keeping what it already holds, and returns
  // how many were added. Zero means that the rows are used up or that none were asked for.
  std::size_t fetch(std::size_t maxRows, std::vector<TOraRow>& rows) override {
    if (done_ || maxRows == 0) return 0;
    // Buffers grow but never shrink. A later, smaller request fills just the first rows of the
    // existing arrays, so nothing is defined anew.
    if (maxRows > capacity_) define(maxRows);
    const OciContext& c = *ctx_;
    const sword rc = c.api->StmtFetch2(stmt_->stmt, c.err, static_cast<ub4>(maxRows), OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    // The end can come together with rows. With 25 rows read 10 at a time, the third call reports
    // OCI_NO_DATA and still delivers 5; the fourth returns 0 at the top without calling the
    // library.
    if (rc == OCI_NO_DATA)
      done_ = true;
    else
      c.check(rc, "OCIStmtFetch2");
    ub4 fetched = 0;
    c.check(c.api->AttrGet(stmt_->stmt, OCI_HTYPE_STMT, &fetched, nullptr, OCI_ATTR_ROWS_FETCHED, c.err),
            "OCIAttrGet");
    // Rows are decoded now, LOB contents included, because the next fetch overwrites the buffers
    // and locators.
    for (ub4 r = 0; r < fetched; ++r) rows.push_back(rowAt(r));
    return fetched;
  }

 private:
  // Fills descs_ and columns_ in select-list order and chooses for each column the form it is
  // fetched in. It needs a statement that has been executed. When it throws, the constructor
  // fails, and the already built stmt_ member releases the statement.
  void describe() {
    const OciContext& c = *ctx_;
    ub4 count = 0;
    c.check(c.api->AttrGet(stmt_->stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, c.err), "OCIAttrGet");
    for (ub4 pos = 1; pos <= count; ++pos) {
      void* param = nullptr;
      c.check(c.api->ParamGet(stmt_->stmt, OCI_HTYPE_STMT, c.err, &param, pos), "OCIParamGet");
      Column col;
      // The library writes attributes through untyped pointers, so each variable must be as wide
      // as its attribute; a narrower one would let the write run into its neighbours.
      ub2 type = 0, size = 0;
      sb2 precision = 0;
      sb1 scale = 0;
      OraText* name = nullptr;
      ub4 nameLength = 0;
      c.api->AttrGet(param, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, c.err);
      c.api->AttrGet(param, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, c.err);
      c.api->AttrGet(param, OCI_DTYPE_PARAM, &precision, nullptr, OCI_ATTR_PRECISION, c.err);
      c.api->AttrGet(param, OCI_DTYPE_PARAM, &scale, nullptr, OCI_ATTR_SCALE, c.err);
      c.api->AttrGet(param, OCI_DTYPE_PARAM, &name, &nameLength, OCI_ATTR_NAME, c.err);
      c.api->AttrGet(param, OCI_DTYPE_PARAM, &col.form, nullptr, OCI_ATTR_CHARSET_FORM, c.err);
      c.api->DescriptorFree(param, OCI_DTYPE_PARAM);
      col.desc.name = name ? std::string(reinterpret_cast<char*>(name), nameLength) : std::string();
      col.oracleType = type;
      switch (type) {
        case SQLT_NUM:
          // Nine digits, at most 999,999,999, fit in 32 bits and eighteen fit in 64; nineteen may
          // not, so NUMBER(19) takes the other branch. NUMBER(9) and NUMBER(10) differ in field
          // type alone: both arrive as 8-byte integers.
          if (scale == 0 && precision > 0 && precision <= 18) {
            col.desc.dataType = precision <= 9 ? TFieldType::ftInteger : TFieldType::ftLargeint;
            col.defineType = SQLT_INT;
            col.width = 8;
          } else {
            // Read in the server's own form: a whole number beyond a
            // double's 53 bits (an INTEGER or NUMBER key) keeps every digit.
            // Whole numbers stay integers where the column holds no
            // fraction or is a NUMBER of any scale; FLOAT(b) and
            // NUMBER(p,s) give doubles.
            col.desc.dataType = TFieldType::ftFloat;
            col.defineType = SQLT_VNU;
            col.width = 22;
            // NUMBER(38) has scale 0, and a plain NUMBER has precision 0 with scale -127, so both
            // keep whole values as integers. NUMBER(10,2) and FLOAT(126), with precision 126 and
            // scale -127, do not: a 3 there becomes the double 3.0.
            col.wholeNumbers = scale == 0 || (precision == 0 && scale == -127);
          }
          break;
        case SQLT_IBFLOAT:
        case SQLT_IBDOUBLE:
          col.desc.dataType = TFieldType::ftFloat;
          col.defineType = SQLT_FLT;
          col.width = 8;
          break;
        case SQLT_CHR:
        case SQLT_AFC:
          col.desc.dataType = col.form == SQLCS_NCHAR ? TFieldType::ftWideString : TFieldType::ftString;
          col.desc.size = size;
          col.defineType = SQLT_CHR;
          // The size counts bytes in the server's character set, and one such byte can take
          // several in UTF-8. VARCHAR2(10) gets 44 bytes. The extra 4 keep the cell from being
          // empty when the size is 0.
          col.width = size * 4 + 4;
          break;
        case SQLT_RID:
        case SQLT_RDD:
        case SQLT_INTERVAL_YM:
        case SQLT_INTERVAL_DS:
          col.desc.dataType = TFieldType::ftString;
          col.defineType = SQLT_CHR;
          col.width = 128;
          break;
        case SQLT_DAT:
          col.desc.dataType = TFieldType::ftDateTime;
          col.defineType = SQLT_DAT;
          col.width = 7;
          break;
        case SQLT_TIMESTAMP:
        case SQLT_TIMESTAMP_TZ:
        case SQLT_TIMESTAMP_LTZ:
          col.desc.dataType = TFieldType::ftOraTimeStamp;
          // The client library turns the timestamp into text in the session's format, which
          // connect() sets. Changing that format changes the text the fields carry.
          col.defineType = SQLT_CHR;
          col.width = 128;
          break;
        case SQLT_BIN:
          col.desc.dataType = TFieldType::ftVarBytes;
          col.desc.size = size;
          col.defineType = SQLT_BIN;
          // At least one byte, so that a column of size 0 still has a buffer to define.
          col.width = size > 0 ? size : 1;
          break;
        case SQLT_LNG:
          col.desc.dataType = TFieldType::ftMemo;
          col.defineType = SQLT_CHR;
          // Reserved for each row of the block: 100 rows take about 3.2 MB per LONG column. A
          // longer value makes rowAt() raise an error instead of returning a shortened text.
          col.width = kLongWidth;
          break;
        case SQLT_LBI:
          col.desc.dataType = TFieldType::ftBlob;
          col.defineType = SQLT_BIN;
          col.width = kLongWidth;
          break;
        case SQLT_BLOB:
          col.desc.dataType = TFieldType::ftOraBlob;
          col.defineType = SQLT_BLOB;
          col.width = sizeof(void*);
          break;
        case SQLT_CLOB:
          col.desc.dataType = TFieldType::ftOraClob;
          col.defineType = SQLT_CLOB;
          col.width = sizeof(void*);
          break;
        default:
          throw EOraError("The column " + col.desc.name + " has an Oracle data type (" + std::to_string(type) +
                          ") this program cannot read");
      }
      descs_.push_back(col.desc);
      columns_.push_back(std::move(col));
    }
  }

  // Pointers are set back to null, so calling it again, from define() and later from the
  // destructor, frees nothing twice.
  void freeLocators() {
    for (Column& col : columns_)
      for (void*& l : col.locators)
        if (l) {
          ctx_->api->DescriptorFree(l, OCI_DTYPE_LOB);
          l = nullptr;
        }
  }

  // Makes arrays for the given number of rows and registers their addresses with the statement.
  // Old locators are freed first, because assigning the new arrays would lose the pointers to
  // them.
  void define(std::size_t rows) {
    const OciContext& c = *ctx_;
    freeLocators();
    capacity_ = rows;
    for (ub4 i = 0; i < columns_.size(); ++i) {
      Column& col = columns_[i];
      col.indicators.assign(rows, 0);
      col.lengths.assign(rows, 0);
      void* define = nullptr;
      if (col.defineType == SQLT_BLOB || col.defineType == SQLT_CLOB) {
        col.locators.assign(rows, nullptr);
        // The array starts out null, so if one allocation fails, freeLocators() still finds
        // exactly the descriptors made before it.
        for (auto& l : col.locators)
          c.check(c.api->DescriptorAlloc(c.env, &l, OCI_DTYPE_LOB, 0, nullptr), "OCIDescriptorAlloc");
        // Positions count from 1, hence i + 1. What is registered is an array of pointers to
        // locators, with the size of a pointer as the step from row to row.
        c.check(c.api->DefineByPos(stmt_->stmt, &define, c.err, i + 1, col.locators.data(), sizeof(void*),
                                   col.defineType, col.indicators.data(), col.lengths.data(), nullptr, OCI_DEFAULT),
                "OCIDefineByPos");
      } else {
        col.buffer.assign(rows * static_cast<size_t>(col.width), 0);
        // The width is also the step between rows, and rowAt() relies on it: in a column 44 bytes
        // wide, row 3 starts at byte 132.
        c.check(c.api->DefineByPos(stmt_->stmt, &define, c.err, i + 1, col.buffer.data(), col.width, col.defineType,
                                   col.indicators.data(), col.lengths.data(), nullptr, OCI_DEFAULT),
                "OCIDefineByPos");
      }
    }
  }

  // Builds row r of the current block, one value per column in select-list order. A LOB column
  // costs further calls to the server here.
  TOraRow rowAt(ub4 r) {
    TOraRow row;
    for (Column& col : columns_) {
      // Tested before the cell is read, since the cell of a null value holds nothing meaningful.
      if (col.indicators[r] == -1) {
        row.emplace_back();
        continue;
      }
      const unsigned char* cell = col.buffer.data() + static_cast<size_t>(r) * static_cast<size_t>(col.width);
      switch (col.defineType) {
        case SQLT_INT: {
          std::int64_t v;
          // Copied rather than read through a cast pointer, because a cell in a byte buffer need
          // not be aligned for an 8-byte value.
          std::memcpy(&v, cell, 8);
          row.emplace_back(v);
          break;
        }
        case SQLT_FLT: {
          double v;
          std::memcpy(&v, cell, 8);
          row.emplace_back(v);
          break;
        }
        case SQLT_VNU: {
          // The first byte gives the length of the number after it. The cap of 21 keeps the read
          // inside the 22-byte cell.
          TOraValue v = oraNumberValue(cell + 1, std::min<std::size_t>(cell[0], 21));
          if (!col.wholeNumbers) v = oraValueFloat(v);
          row.push_back(std::move(v));
          break;
        }
        case SQLT_DAT: row.emplace_back(TOraDateTime{dateFromOracle(cell)}); break;
        case SQLT_BIN:
          // The length array sets the end, because a RAW value may contain zero bytes and the cell
          // has no terminator.
          row.emplace_back(TOraBytes{std::string(reinterpret_cast<const char*>(cell), col.lengths[r])});
          break;
        case SQLT_BLOB:
          row.emplace_back(TOraBytes{readLob(*ctx_, col.locators[r], false, col.form)});
          break;
        case SQLT_CLOB: row.emplace_back(readLob(*ctx_, col.locators[r], true, col.form)); break;
        default: row.emplace_back(std::string(reinterpret_cast<const char*>(cell), col.lengths[r])); break;
      }
      // A positive indicator is the full length of the cut value, and -2 stands for a length too
      // large for the indicator. The value was already added, but the exception discards the row
      // with it.
      if (col.indicators[r] > 0 || col.indicators[r] == -2)
        throw EOraError("The value of column " + col.desc.name + " is longer than this program reads (" +
                        std::to_string(col.width) + " bytes)");
    }
    return row;
  }

  // Declared before stmt_, and so destroyed after it: releasing the statement goes through the raw
  // context pointer it holds.
  std::shared_ptr<OciContext> ctx_;
  std::unique_ptr<OciStatement> stmt_;
  std::vector<TOraFieldDesc> descs_;
  std::vector<Column> columns_;
  // Rows the arrays have room for. Zero until the first fetch, which forces the first define().
  std::size_t capacity_ = 0;
  bool done_ = false;
};

// ---------------------------------------------------------------- connection

struct BindBuffer {
  // Together with the fields below, the memory a bind points at. The library reads it, and for
  // output parameters writes it, during the execute, so a BindBuffer must stay where it is from
  // bindOne() until then.
  std::string data;
  std::int64_t integer = 0;
  double number = 0;
  unsigned char date[7] = {0};
  void* locator = nullptr;
  sb2 indicator = 0;
  ub2 length = 0;
  // Set when the statement returns a locator into which execute() writes data afterwards.
  bool writeLob = false;
  bool output = false;
};

// A search of the lower-cased text, without parsing. The answer decides whether bindOne() binds a
// LOB parameter as a locator to be filled later or sends its content directly.
bool containsReturning(const std::string& sql) {
  std::string lower(sql);
  // The cast matters: tolower() is undefined for negative values, which bytes of UTF-8 text beyond
  // ASCII can be where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("returning") != std::string::npos;
}

class OciConnection : public IOraConnection {
 public:
  explicit OciConnection(std::shared_ptr<OciContext> ctx, bool statementCache)
      : ctx_(std::move(ctx)), statementCache_(statementCache) {}

  // Prepares, binds and runs one statement. A query returns a cursor that owns the statement;
  // anything else returns null, and the statement is released on the way out. Values of output
  // parameters are written back into binds. An exception at any step releases the statement and
  // the locators.
  std::unique_ptr<IOraCursor> execute(const std::string& sql, std::vector<TOraBind>& binds,
                                      const TOraExecOptions& options) override {
    const OciContext& c = *ctx_;
    auto stmt = std::make_unique<OciStatement>();
    stmt->ctx = &c;
    stmt->cache = statementCache_;
    c.check(c.api->StmtPrepare2(c.svc, &stmt->stmt, c.err, reinterpret_cast<const OraText*>(sql.data()),
                                static_cast<ub4>(sql.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT),
            "OCIStmtPrepare2");
    ub2 type = 0;
    c.check(c.api->AttrGet(stmt->stmt, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, c.err), "OCIAttrGet");
    const bool query = type == OCI_STMT_SELECT;
    // The statement type is known once the statement is prepared, so the refusal comes before
    // anything has run.
    if (options.rowsOnly && !query) throw EOraNoRows(kOraNoRowsText);
    if (query && options.prefetchRows > 0) {
      ub4 prefetch = static_cast<ub4>(options.prefetchRows);
      c.check(c.api->AttrSet(stmt->stmt, OCI_HTYPE_STMT, &prefetch, 0, OCI_ATTR_PREFETCH_ROWS, c.err), "OCIAttrSet");
    }

    const bool returning = containsReturning(sql);
    // Sized once and not changed afterwards, because the binds keep addresses into its elements.
    std::vector<BindBuffer> buffers(binds.size());
    // Frees the locators on every way out, exceptions included. It is declared after buffers, so
    // it is destroyed first and still finds them.
    struct LocatorGuard {
      const OciContext& c;
      std::vector<BindBuffer>& b;
      ~LocatorGuard() {
        for (auto& x : b)
          if (x.locator) c.api->DescriptorFree(x.locator, OCI_DTYPE_LOB);
      }
    } guard{c, buffers};
    for (size_t i = 0; i < binds.size(); ++i) bindOne(*stmt, binds[i], buffers[i], returning);

    const ub4 mode = !query && options.autoCommit ? OCI_COMMIT_ON_SUCCESS : OCI_DEFAULT;
    // Zero iterations run a query without fetching, as its output buffers are not defined until
    // the cursor's first fetch. Other statements need one iteration to take effect.
    c.check(c.api->StmtExecute(c.svc, stmt->stmt, c.err, query ? 0 : 1, 0, nullptr, nullptr, mode),
            "OCIStmtExecute");

    bool wroteLobs = false;
    for (size_t i = 0; i < binds.size(); ++i) {
      BindBuffer& b = buffers[i];
      if (b.writeLob && !b.data.empty() && b.indicator != -1) {
        // With chars at 0 the amount counts bytes, for a CLOB too, which matches the UTF-8 text
        // held in data.
        oraub8 bytes = b.data.size(), chars = 0;
        c.check(c.api->LobWrite2(c.svc, c.err, b.locator, &bytes, &chars, 1, b.data.data(), b.data.size(),
                                 OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT),
                "OCILobWrite2");
        wroteLobs = true;
      } else if (b.output) {
        // An output value comes back as text whatever the parameter's declared type, because
        // bindOne() binds it as a zero-terminated string. It ends at the first zero byte.
        if (b.indicator == -1)
          binds[i].value = std::monostate{};
        else
          binds[i].value = std::string(b.data.c_str());
      }
    }
    // The LOB contents belong to the statement's transaction.
    if (wroteLobs && options.autoCommit) commit();
    if (!query) return nullptr;
    return std::make_unique<OciCursor>(ctx_, std::move(stmt));
  }

  void commit() override { ctx_->check(ctx_->api->TransCommit(ctx_->svc, ctx_->err, OCI_DEFAULT), "OCITransCommit"); }
  void rollback() override {
    ctx_->check(ctx_->api->TransRollback(ctx_->svc, ctx_->err, OCI_DEFAULT), "OCITransRollback");
  }

 private:
  // Chooses how one parameter travels. The tests run in order: a LOB in a statement with
  // "returning", an output parameter, a null, any other LOB, and last a plain value by its own
  // type. The order matters, since a null output parameter still needs a buffer to receive its
  // result.
  void bindOne(OciStatement& stmt, const TOraBind& bind, BindBuffer& b, bool returning) {
    const OciContext& c = *ctx_;
    const std::string placeholder = ":" + bind.name;
    void* valuep = nullptr;
    sb4 size = 0;
    ub2 dty = SQLT_CHR;
    ub2* alen = nullptr;
    const bool isNull = oraIsNull(bind.value);
    b.indicator = isNull ? -1 : 0;
    const bool lob = bind.dataType == TFieldType::ftOraBlob || bind.dataType == TFieldType::ftOraClob;
    b.output = bind.paramType == TParamType::ptOutput || bind.paramType == TParamType::ptInputOutput;
    if (lob && returning) {
      // "... returning COL into :COL": the statement hands back the new LOB
      // and the content is written into it afterwards.
      c.check(c.api->DescriptorAlloc(c.env, &b.locator, OCI_DTYPE_LOB, 0, nullptr), "OCIDescriptorAlloc");
      // A null value leaves data empty, and execute() then skips the write, so the LOB stays as
      // the statement made it.
      b.data = isNull ? std::string() : oraValueBytes(bind.value);
      b.writeLob = true;
      // The parameter now stands for the locator, so the -1 set above for a null value must not
      // remain.
      b.indicator = 0;
      // Keeps execute() from treating the parameter as output text and overwriting the caller's
      // value.
      b.output = false;
      valuep = &b.locator;
      size = sizeof(void*);
      dty = bind.dataType == TFieldType::ftOraBlob ? SQLT_BLOB : SQLT_CLOB;
    } else if (b.output) {
      b.data = isNull ? std::string() : oraValueText(bind.value);
      // The zero fill ends the input text and leaves the server room for a result of up to 32,767
      // bytes plus the terminator.
      b.data.resize(kLongWidth, '\0');
      valuep = b.data.data();
      size = kLongWidth;
      dty = SQLT_STR;
    } else if (isNull) {
      // No address is needed: the indicator of -1 alone makes the value null.
      valuep = nullptr;
      size = 0;
      dty = SQLT_CHR;
    } else if (lob) {
      b.data = oraValueBytes(bind.value);
      valuep = b.data.data();
      size = static_cast<sb4>(b.data.size());
      // Without a returned locator the content is sent with the statement itself, as LONG RAW for
      // a BLOB and LONG for a CLOB.
      dty = bind.dataType == TFieldType::ftOraBlob ? SQLT_LBI : SQLT_LNG;
    } else {
      // The case numbers are positions in TOraValue: 1 integer, 2 double, 3 bool, 5 date-time, 6
      // bytes, with text (4) as the default. Null (0) was handled above. Adding or moving an
      // alternative in that variant shifts these numbers without a compiler error.
      switch (bind.value.index()) {
        case 1:
          b.integer = std::get<std::int64_t>(bind.value);
          valuep = &b.integer;
          size = 8;
          dty = SQLT_INT;
          break;
        case 2:
          b.number = std::get<double>(bind.value);
          valuep = &b.number;
          size = 8;
          dty = SQLT_FLT;
          break;
        case 3:
          // A bool is sent as the number 1 or 0.
          b.integer = std::get<bool>(bind.value) ? 1 : 0;
          valuep = &b.integer;
          size = 8;
          dty = SQLT_INT;
          break;
        case 5:
          dateToOracle(std::get<TOraDateTime>(bind.value).days, b.date);
          valuep = b.date;
          size = 7;
          dty = SQLT_DAT;
          break;
        case 6:
          b.data = std::get<TOraBytes>(bind.value).bytes;
          valuep = b.data.data();
          size = static_cast<sb4>(b.data.size());
          // SQL takes RAW values of up to 2000 bytes by default, so 2000 bytes go as RAW and 2001
          // as LONG RAW.
          dty = b.data.size() > 2000 ? SQLT_LBI : SQLT_BIN;
          break;
        default:
          b.data = std::get<std::string>(bind.value);
          valuep = b.data.data();
          size = static_cast<sb4>(b.data.size());
          // The limit is in UTF-8 bytes, not characters: 2000 characters of three bytes each make
          // 6000 and go as LONG.
          dty = b.data.size() > 4000 ? SQLT_LNG : SQLT_CHR;
          break;
      }
    }
    void* handle = nullptr;
    // Binding by name needs the colon in front. The call records the addresses of the value and of
    // the indicator; both are read at execute time, which is why they point into b and not at
    // local variables.
    c.check(c.api->BindByName(stmt.stmt, &handle, c.err, reinterpret_cast<const OraText*>(placeholder.data()),
                              static_cast<sb4>(placeholder.size()), valuep, size, dty, &b.indicator, alen, nullptr,
                              0, nullptr, OCI_DEFAULT),
            "OCIBindByName");
  }

  std::shared_ptr<OciContext> ctx_;
  bool statementCache_;
};

}  // namespace

// A list given to this driver comes before the one shared by the whole program.
std::vector<std::string> TOciDriver::names() const {
  return libraryNames_.empty() ? oracleClientLibraryNames() : libraryNames_;
}

// Loads the library without connecting, and raises EOraError when that fails. The table stays
// cached, so a later connect() with the same names does not load it again.
void TOciDriver::loadLibrary() const { loadApi(names()); }

// Logs on in the order the interface needs: environment, error handle, other handles, server
// attach, credentials, session. When a step throws, the destructor of ctx undoes the steps done so
// far.
std::unique_ptr<IOraConnection> TOciDriver::connect(const TOraConnectParams& params) {
  auto ctx = std::make_shared<OciContext>();
  ctx->api = loadApi(names());
  const OciApi& api = *ctx->api;
  // Both character sets are UTF-8, so SQL text, names, parameters and character data cross this
  // interface as UTF-8. A failure here cannot go through check(), which reads an error handle that
  // does not exist yet.
  const sword envRc = api.EnvNlsCreate(&ctx->env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                       AL32UTF8, AL32UTF8);
  if (envRc != OCI_SUCCESS || !ctx->env)
    throw EOraError("The Oracle client library " + api.path + " could not create its environment");
  // Allocated first, because the checks of all later steps take their message from it.
  ctx->check(api.HandleAlloc(ctx->env, &ctx->err, OCI_HTYPE_ERROR, 0, nullptr), "OCIHandleAlloc");
  ctx->check(api.HandleAlloc(ctx->env, &ctx->server, OCI_HTYPE_SERVER, 0, nullptr), "OCIHandleAlloc");
  ctx->check(api.HandleAlloc(ctx->env, &ctx->svc, OCI_HTYPE_SVCCTX, 0, nullptr), "OCIHandleAlloc");
  ctx->check(api.HandleAlloc(ctx->env, &ctx->session, OCI_HTYPE_SESSION, 0, nullptr), "OCIHandleAlloc");

  const std::string& target = params.connectString;
  ctx->check(api.ServerAttach(ctx->server, ctx->err, reinterpret_cast<const OraText*>(target.data()),
                              static_cast<sb4>(target.size()), OCI_DEFAULT),
             "OCIServerAttach");
  ctx->attached = true;
  // The service context must know its server before the session begins on it.
  ctx->check(api.AttrSet(ctx->svc, OCI_HTYPE_SVCCTX, ctx->server, 0, OCI_ATTR_SERVER, ctx->err), "OCIAttrSet");
  // Copies, because AttrSet takes a pointer to non-const data and params is const.
  std::string user = params.username, password = params.password;
  ctx->check(api.AttrSet(ctx->session, OCI_HTYPE_SESSION, user.data(), static_cast<ub4>(user.size()),
                         OCI_ATTR_USERNAME, ctx->err),
             "OCIAttrSet");
  ctx->check(api.AttrSet(ctx->session, OCI_HTYPE_SESSION, password.data(), static_cast<ub4>(password.size()),
                         OCI_ATTR_PASSWORD, ctx->err),
             "OCIAttrSet");
  const ub4 mode = params.connectMode == TConnectMode::cmSysDBA    ? OCI_SYSDBA
                   : params.connectMode == TConnectMode::cmSysOper ? OCI_SYSOPER
                                                                   : OCI_DEFAULT;
  ctx->check(api.SessionBegin(ctx->svc, ctx->err, ctx->session, OCI_CRED_RDBMS, mode), "OCISessionBegin");
  // Set at once, so that a failure in the steps below still ends the session.
  ctx->begun = true;
  // Statements run through the service context, so it must carry the session before the first
  // execute.
  ctx->check(api.AttrSet(ctx->svc, OCI_HTYPE_SVCCTX, ctx->session, 0, OCI_ATTR_SESSION, ctx->err), "OCIAttrSet");

  auto connection = std::make_unique<OciConnection>(ctx, params.statementCache);
  // Timestamps are read and written as text in one fixed form (oraTimeStampText),
  // numbers with a full stop.
  std::vector<TOraBind> none;
  // Needed before the connection is handed out: timestamp columns and output parameters arrive as
  // text, and without fixed formats that text would follow the client's regional settings. If the
  // statement fails, the exception closes the session again.
  connection->execute(
      "alter session set nls_timestamp_format = 'YYYY-MM-DD HH24:MI:SS.FF' "
      "nls_timestamp_tz_format = 'YYYY-MM-DD HH24:MI:SS.FF TZH:TZM' nls_numeric_characters = '.,'",
      none, TOraExecOptions{});
  return connection;
}
