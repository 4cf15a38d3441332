/*
 * Runs CQL text against keyspaces, tables and rows held in memory and answers with Thrift result
 * objects. The text passes through a tokenizer and a parser into a Statement, which run checks
 * against the stored schema before it reads or changes rows. Cells are kept as encoded bytes, so
 * conditions compare bytes and results copy them out. System tables are built from the current
 * keyspaces when a statement names one. The public entry points take the mutex and the helpers
 * below them expect it held, while the current keyspace lives in the caller's session.
 */
#include "CqlEngine.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

namespace peer {

namespace {

const char* kUtf8Type = "org.apache.cassandra.db.marshal.UTF8Type";
const char* kBytesType = "org.apache.cassandra.db.marshal.BytesType";

// The cast to unsigned char matters because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ----------------------------------------------------------------- tokens

struct Token {
  // For String and QuotedIdent the text is the content without its quotes and with doubled quotes
  // reduced to one; a Hex token keeps its 0x prefix. End is the default type and closes the list
  // tokenize returns.
  enum Type { Ident, QuotedIdent, String, Number, Hex, Uuid, Symbol, End } type = End;
  std::string text;
};

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Tells whether a complete UUID starts at i: five runs of 8, 4, 4, 4 and 12 hex digits with a dash
// between them, 36 characters together. The character after it must not be a letter, digit or
// underscore, so a longer word that merely begins like a UUID is not cut in two.
bool uuidAt(const std::string& s, size_t i) {
  static const int groups[] = {8, 4, 4, 4, 12};
  size_t p = i;
  for (int g = 0; g < 5; ++g) {
    for (int k = 0; k < groups[g]; ++k, ++p)
      if (p >= s.size() || !isHex(s[p])) return false;
    if (g < 4) {
      if (p >= s.size() || s[p] != '-') return false;
      ++p;
    }
  }
  return p >= s.size() || !(std::isalnum(static_cast<unsigned char>(s[p])) || s[p] == '_');
}

// Splits a statement into tokens, dropping blanks and "--" comments. The order of the branches
// matters: a UUID may begin like a number or like a word, so it is tried before both, and 0x must
// be seen before the plain number branch takes the 0.
std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '\'' || c == '"') {
      std::string text;
      ++i;
      for (;;) {
        if (i >= s.size()) throw Invalid("line 1: unterminated quoted text");
        // A quote character written twice stands for itself and does not close the text: 'it''s'
        // becomes it's. The same holds for double quotes inside a quoted identifier.
        if (s[i] == c) {
          if (i + 1 < s.size() && s[i + 1] == c) {
            text += c;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += s[i++];
      }
      out.push_back({c == '\'' ? Token::String : Token::QuotedIdent, text});
    } else if (uuidAt(s, i)) {
      out.push_back({Token::Uuid, s.substr(i, 36)});
      i += 36;
    } else if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      size_t j = i + 2;
      while (j < s.size() && isHex(s[j])) ++j;
      out.push_back({Token::Hex, s.substr(i, j - i)});
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // A minus directly before a digit is part of the number, so -5 is one token, while a minus
      // followed by a blank falls through to the symbols. The scan then takes digits and dots and
      // an optional signed exponent, as in 1.5e-3.
      size_t j = i + 1;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        ++j;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      out.push_back({Token::Number, s.substr(i, j - i)});
      i = j;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      out.push_back({Token::Ident, s.substr(i, j - i)});
      i = j;
    } else {
      std::string sym(1, c);
      // Only <=, >= and != are joined into one symbol. Two closing angle brackets stay two tokens,
      // which lets typeText close nested types such as map<text,list<int>> one level at a time.
      if ((c == '<' || c == '>' || c == '!') && i + 1 < s.size() && s[i + 1] == '=') sym += '=';
      out.push_back({Token::Symbol, sym});
      i += sym.size();
    }
  }
  // The closing End token means the list is never empty, which the parser's position arithmetic
  // (size minus one) depends on.
  out.push_back({Token::End, ""});
  return out;
}

// ----------------------------------------------------------------- parser

struct TableRef {
  // An empty keyspace means the statement did not name one, and the session's keyspace is used
  // when the table is looked up.
  std::string keyspace, table;
};

struct Condition {
  std::string column;
  Literal value;
};

// One "column = value" of an UPDATE. When increment is not 0, value is the amount to add or
// subtract and not the new content.
struct Assignment {
  std::string column;
  Literal value;
  int increment = 0;  // a counter's "c = c + n" (1) or "c = c - n" (-1)
};

}  // namespace

// The parsed form of every statement kind in one flat struct; kind tells which of the other fields
// parse has filled. It holds names and literals only, so nothing here has been checked against the
// schema yet.
struct Engine::Statement {
  enum Kind {
    Select,
    Insert,
    Update,
    Delete,
    CreateKeyspace,
    CreateTable,
    DropKeyspace,
    DropTable,
    Truncate,
    AlterTable,
    Use
  } kind;
  TableRef ref;
  // Turns the error for an object that already exists, or is missing, into a quiet success. The
  // parser accepts the words only for creating and dropping keyspaces and tables.
  bool ifFlag = false;  // IF NOT EXISTS / IF EXISTS
  bool star = false, count = false;
  std::vector<std::string> columns;  // selection, insert or delete columns
  std::vector<std::string> aliases;  // a selection's result names ("a AS b" gives b; empty: the column's)
  std::vector<Literal> values;       // insert values
  std::vector<Assignment> sets;
  std::vector<Condition> where;
  // Empty when the statement has no LIMIT; parse refuses values below 1, so a limit that is
  // present is positive.
  std::optional<long> limit;
  std::vector<Column> defs;  // create table; the column of an alter
  std::string alterAction;   // "add", "drop" or "type"
  std::vector<std::string> optionWords;  // create table: the words after WITH, in lower case
  int markers = 0;
  std::vector<std::string> markerColumns;  // column each marker binds to
};

namespace {

// A recursive descent parser over the token list. The accept methods consume a token only when it
// matches, the expect methods throw when it does not, and the is methods only look.
class Parser {
 public:
  explicit Parser(const std::string& text) : tokens_(tokenize(text)) {}

  // Looking past the end gives the End token again, so callers can look ahead without checking how
  // many tokens are left.
  const Token& peek(size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  // Returns a copy and moves on, except at the End token, where the position stays put and
  // repeated calls keep returning End.
  Token next() {
    Token t = peek();
    if (pos_ < tokens_.size() - 1) ++pos_;
    return t;
  }
  // Keywords match without regard to case, and only unquoted identifiers count: "select" in double
  // quotes is a name, not the keyword. The word passed in must be in lower case.
  bool isWord(const char* word, size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return t.type == Token::Ident && lower(t.text) == word;
  }
  bool acceptWord(const char* word) {
    if (!isWord(word)) return false;
    next();
    return true;
  }
  void expectWord(const char* word) {
    if (!acceptWord(word)) fail(std::string("expecting ") + word);
  }
  bool isSymbol(const char* sym) const { return peek().type == Token::Symbol && peek().text == sym; }
  bool acceptSymbol(const char* sym) {
    if (!isSymbol(sym)) return false;
    next();
    return true;
  }
  void expectSymbol(const char* sym) {
    if (!acceptSymbol(sym)) fail(std::string("expecting '") + sym + "'");
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw Invalid("line 1: no viable alternative at input '" + peek().text + "' (" + what + ")");
  }
  // Consumes one optional semicolon before it looks, so a statement may end with or without it.
  bool atEnd() {
    acceptSymbol(";");
    return peek().type == Token::End;
  }

  // Unquoted names are folded to lower case and quoted ones keep their case: MyTable becomes
  // mytable while "MyTable" stays as it is. Later lookups compare names exactly, so this folding
  // is what makes unquoted names case-insensitive.
  std::string identifier() {
    const Token t = next();
    if (t.type == Token::Ident) return lower(t.text);
    if (t.type == Token::QuotedIdent) return t.text;
    --pos_;
    fail("expecting an identifier");
  }

  TableRef tableRef() {
    TableRef ref;
    ref.table = identifier();
    if (acceptSymbol(".")) {
      // The first name was read as the table; a dot after it shows that it was the keyspace, so it
      // moves over and the table name follows.
      ref.keyspace = ref.table;
      ref.table = identifier();
    }
    return ref;
  }

  // Reads one value, calling itself for the elements of collections. Each ? takes the next number
  // from markers, starting at 0, so the numbers follow the order in the text across the whole
  // statement and can serve as positions in the list of bound values.
  Literal term(int& markers) {
    Literal lit;
    const Token t = next();
    switch (t.type) {
      case Token::String:
        lit.kind = Literal::String;
        lit.text = t.text;
        return lit;
      case Token::Number:
        lit.kind = Literal::Number;
        lit.text = t.text;
        return lit;
      case Token::Hex:
        lit.kind = Literal::Hex;
        lit.text = t.text;
        return lit;
      case Token::Uuid:
        lit.kind = Literal::Uuid;
        lit.text = t.text;
        return lit;
      case Token::Ident: {
        const auto w = lower(t.text);
        if (w == "true" || w == "false") {
          lit.kind = Literal::Bool;
          lit.text = w;
          return lit;
        }
        // NULL returns the literal as it was constructed, with no kind or text set here.
        if (w == "null") return lit;
        // The server's names of the floating-point values that have no digits.
        if (w == "nan" || w == "infinity") {
          lit.kind = Literal::Number;
          lit.text = w == "nan" ? "NaN" : "Infinity";
          return lit;
        }
        break;
      }
      case Token::Symbol:
        // No digit follows the minus, so the tokenizer delivers -Infinity as a symbol and a word,
        // and they are joined again here.
        if (t.text == "-" && isWord("infinity")) {
          next();
          lit.kind = Literal::Number;
          lit.text = "-Infinity";
          return lit;
        }
        if (t.text == "?") {
          lit.kind = Literal::Marker;
          lit.marker = markers++;
          return lit;
        }
        if (t.text == "[") {
          lit.kind = Literal::List;
          if (!acceptSymbol("]")) {
            do lit.items.push_back(term(markers));
            while (acceptSymbol(","));
            expectSymbol("]");
          }
          return lit;
        }
        // Sets and maps both open with a brace, so the first element is read before the kind is
        // known, and a colon after it makes the literal a map. Map entries lie flat in items as
        // key, value, key, value: {1:2, 3:4} gives 1, 2, 3, 4. An empty {} is returned as a set.
        if (t.text == "{") {
          lit.kind = Literal::Set;
          if (acceptSymbol("}")) return lit;
          lit.items.push_back(term(markers));
          if (acceptSymbol(":")) {
            lit.kind = Literal::Map;
            lit.items.push_back(term(markers));
            while (acceptSymbol(",")) {
              lit.items.push_back(term(markers));
              expectSymbol(":");
              lit.items.push_back(term(markers));
            }
          } else {
            while (acceptSymbol(",")) lit.items.push_back(term(markers));
          }
          expectSymbol("}");
          return lit;
        }
        break;
      default:
        break;
    }
    --pos_;
    fail("expecting a value");
  }

  // Rebuilds a type name without blanks, going down into its parameters, so "map<text, list<int>>"
  // comes out as "map<text,list<int>>" for CqlType::parse.
  std::string typeText() {
    std::string text = identifier();
    if (acceptSymbol("<")) {
      text += "<" + typeText();
      while (acceptSymbol(",")) text += "," + typeText();
      expectSymbol(">");
      text += ">";
    }
    return text;
  }

  // Reads the equalities of a WHERE clause joined by AND and appends them to the statement.
  void conditions(Engine::Statement& st) {
    do {
      Condition c;
      c.column = identifier();
      if (!acceptSymbol("=")) fail("only '=' conditions are supported");
      // The test for ? has to come before term, which consumes the token. The column is noted so
      // that prepare can report the type the bound value must have.
      const bool marker = isSymbol("?");
      c.value = term(st.markers);
      if (marker) st.markerColumns.push_back(c.column);
      st.where.push_back(std::move(c));
    } while (acceptWord("and"));
  }

 private:
  std::vector<Token> tokens_;
  size_t pos_ = 0;
};

// Turns one statement into a Statement, choosing the branch by its first word and throwing Invalid
// on text it cannot read. Rules that need the schema, such as whether a table or column exists,
// are left to run and prepare.
Engine::Statement parse(const std::string& text) {
  Parser p(text);
  Engine::Statement st{};
  if (p.acceptWord("select")) {
    st.kind = Engine::Statement::Select;
    if (p.acceptSymbol("*")) {
      // The word count is the function only when an opening parenthesis follows; otherwise it
      // falls through to the column list, so a column named count can still be selected.
      st.star = true;
    } else if (p.isWord("count") && p.peek(1).type == Token::Symbol && p.peek(1).text == "(") {
      p.next();
      p.next();
      if (!p.acceptSymbol("*") && p.next().text != "1") p.fail("expecting * or 1");
      p.expectSymbol(")");
      st.count = true;
    } else {
      do {
        st.columns.push_back(p.identifier());
        // One alias is pushed for each column, empty when there is no AS, so both lists keep the
        // same length and index.
        st.aliases.push_back(p.acceptWord("as") ? p.identifier() : std::string());
      } while (p.acceptSymbol(","));
    }
    p.expectWord("from");
    st.ref = p.tableRef();
    if (p.acceptWord("where")) p.conditions(st);
    if (p.acceptWord("limit")) {
      const Token t = p.next();
      if (t.type != Token::Number) p.fail("expecting a number");
      st.limit = std::stol(t.text);
      if (*st.limit <= 0) throw Invalid("LIMIT must be strictly positive");
    }
    if (p.acceptWord("allow")) p.expectWord("filtering");
  } else if (p.acceptWord("insert")) {
    st.kind = Engine::Statement::Insert;
    p.expectWord("into");
    st.ref = p.tableRef();
    p.expectSymbol("(");
    do st.columns.push_back(p.identifier());
    while (p.acceptSymbol(","));
    p.expectSymbol(")");
    p.expectWord("values");
    p.expectSymbol("(");
    do {
      // A marker is matched to its column by position. In "(k, v) values ('a', ?)" the marker is
      // the second value, so i is 1 and the column is v. A value without a column gets an empty
      // name, and the size check after the list then refuses the statement.
      const bool marker = p.isSymbol("?");
      st.values.push_back(p.term(st.markers));
      if (marker) {
        const size_t i = st.values.size() - 1;
        st.markerColumns.push_back(i < st.columns.size() ? st.columns[i] : "");
      }
    } while (p.acceptSymbol(","));
    p.expectSymbol(")");
    if (st.columns.size() != st.values.size()) throw Invalid("Unmatched column names/values");
  } else if (p.acceptWord("update")) {
    st.kind = Engine::Statement::Update;
    st.ref = p.tableRef();
    p.expectWord("set");
    do {
      Assignment a;
      a.column = p.identifier();
      p.expectSymbol("=");
      const bool marker = p.isSymbol("?");
      // When the right side starts with the column's own name this is a counter change. "c = c +
      // 5" gives increment 1 and value 5, "c = c - 5" gives increment -1 and value 5. If neither
      // sign follows, expectSymbol throws.
      if (!marker && p.isWord(lower(a.column).c_str())) {
        // A counter's increment: "c = c + n" or "c = c - n".
        p.identifier();
        a.increment = p.acceptSymbol("+") ? 1 : (p.expectSymbol("-"), -1);
      }
      a.value = p.term(st.markers);
      if (marker) st.markerColumns.push_back(a.column);
      st.sets.push_back(std::move(a));
    } while (p.acceptSymbol(","));
    p.expectWord("where");
    p.conditions(st);
  } else if (p.acceptWord("delete")) {
    st.kind = Engine::Statement::Delete;
    // Columns before FROM limit the deletion to those cells; with no names the list stays empty,
    // which run takes as deleting whole rows.
    if (!p.isWord("from")) {
      do st.columns.push_back(p.identifier());
      while (p.acceptSymbol(","));
    }
    p.expectWord("from");
    st.ref = p.tableRef();
    p.expectWord("where");
    p.conditions(st);
  } else if (p.acceptWord("create")) {
    if (p.acceptWord("keyspace") || p.acceptWord("schema")) {
      st.kind = Engine::Statement::CreateKeyspace;
      if (p.acceptWord("if")) {
        p.expectWord("not");
        p.expectWord("exists");
        st.ifFlag = true;
      }
      st.ref.keyspace = p.identifier();
      while (p.peek().type != Token::End) p.next();  // replication options are accepted as given
    } else if (p.acceptWord("table") || p.acceptWord("columnfamily")) {
      st.kind = Engine::Statement::CreateTable;
      if (p.acceptWord("if")) {
        p.expectWord("not");
        p.expectWord("exists");
        st.ifFlag = true;
      }
      st.ref = p.tableRef();
      p.expectSymbol("(");
      // The key parts are gathered by name first, since the PRIMARY KEY clause is separate from
      // the column definitions. "primary key ((a, b), c)" gives partition a, b and clustering c,
      // while "primary key (a, b)" gives partition a and clustering b.
      std::vector<std::string> partition, clustering;
      do {
        if (p.acceptWord("primary")) {
          p.expectWord("key");
          p.expectSymbol("(");
          if (p.acceptSymbol("(")) {
            do partition.push_back(p.identifier());
            while (p.acceptSymbol(","));
            p.expectSymbol(")");
          } else {
            partition.push_back(p.identifier());
          }
          while (p.acceptSymbol(",")) clustering.push_back(p.identifier());
          p.expectSymbol(")");
          // In a do-while loop, continue goes to the loop condition, so a comma after the PRIMARY
          // KEY clause is still consumed and further definitions may follow.
          continue;
        }
        Column c;
        c.name = p.identifier();
        c.type = CqlType::parse(p.typeText());
        // A column starts as regular; the mark calls after the loop change the kind of those named
        // in the key.
        c.kind = "regular";
        if (p.acceptWord("primary")) {
          p.expectWord("key");
          partition.push_back(c.name);
        }
        st.defs.push_back(std::move(c));
      } while (p.acceptSymbol(","));
      p.expectSymbol(")");
      // Table options are accepted as given; their words are kept for the
      // generation's checks.
      while (p.peek().type != Token::End) {
        const Token t = p.next();
        std::string word = t.text;
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Strings get their quotes back so that run can tell them from other words: "caching =
        // 'ALL'" is kept as caching, = and 'all', whereas a map value would begin with {.
        st.optionWords.push_back(t.type == Token::String ? "'" + word + "'" : word);
      }
      if (partition.empty()) throw Invalid("No PRIMARY KEY specifed (exactly one required)");
      // Gives each key column its kind and its place within its own group, both groups counting
      // from 0. With partition a, b and clustering c the positions are 0, 1 and 0. A name without
      // a definition is refused.
      auto mark = [&](const std::vector<std::string>& names, const char* kind) {
        for (size_t i = 0; i < names.size(); ++i) {
          auto it = std::find_if(st.defs.begin(), st.defs.end(),
                                 [&](const Column& c) { return c.name == names[i]; });
          if (it == st.defs.end())
            throw Invalid("Unknown definition " + names[i] + " referenced in PRIMARY KEY");
          it->kind = kind;
          it->position = static_cast<int>(i);
        }
      };
      mark(partition, "partition_key");
      mark(clustering, "clustering");
    } else {
      p.fail("expecting KEYSPACE or TABLE");
    }
  } else if (p.acceptWord("alter")) {
    if (!p.acceptWord("table") && !p.acceptWord("columnfamily")) p.fail("expecting TABLE or COLUMNFAMILY");
    st.kind = Engine::Statement::AlterTable;
    st.ref = p.tableRef();
    // An ALTER passes its change in defs as a single column. DROP fills in the name alone, ADD and
    // ALTER also the type.
    Column c;
    if (p.acceptWord("add")) {
      st.alterAction = "add";
      c.name = p.identifier();
      c.type = CqlType::parse(p.typeText());
      c.kind = "regular";
    } else if (p.acceptWord("drop")) {
      st.alterAction = "drop";
      c.name = p.identifier();
    } else if (p.acceptWord("alter")) {
      st.alterAction = "type";
      c.name = p.identifier();
      p.expectWord("type");
      c.type = CqlType::parse(p.typeText());
    } else {
      p.fail("expecting ADD, DROP or ALTER");
    }
    st.defs.push_back(std::move(c));
  } else if (p.acceptWord("drop")) {
    if (p.acceptWord("keyspace")) {
      st.kind = Engine::Statement::DropKeyspace;
      if (p.acceptWord("if")) {
        p.expectWord("exists");
        st.ifFlag = true;
      }
      st.ref.keyspace = p.identifier();
    } else if (p.acceptWord("table") || p.acceptWord("columnfamily")) {
      st.kind = Engine::Statement::DropTable;
      if (p.acceptWord("if")) {
        p.expectWord("exists");
        st.ifFlag = true;
      }
      st.ref = p.tableRef();
    } else {
      p.fail("expecting KEYSPACE or TABLE");
    }
  } else if (p.acceptWord("truncate")) {
    st.kind = Engine::Statement::Truncate;
    p.acceptWord("table");
    st.ref = p.tableRef();
  } else if (p.acceptWord("use")) {
    st.kind = Engine::Statement::Use;
    st.ref.keyspace = p.identifier();
  } else {
    p.fail("unsupported statement");
  }
  // Left-over text is an error, so a statement is not run on the strength of its readable
  // beginning. This also refuses a second statement after a semicolon.
  if (!p.atEnd()) p.fail("unexpected text");
  return st;
}

// Joins the encoded key values into the key a row is stored under. Each part is preceded by its
// length so that different keys cannot run together: without it ("a", "bc") and ("ab", "c") would
// both become "abc". Parts must come in the order keyColumns gives, or the same row would be
// stored under a different key.
std::string keyOf(const std::vector<std::string>& parts) {
  std::string key;
  for (const auto& part : parts) key += encodeInt32(static_cast<std::int32_t>(part.size())) + part;
  return key;
}

cql::CqlResult voidResult() {
  cql::CqlResult r;
  r.type = cql::CqlResultType::VOID;
  return r;
}

}  // namespace

// ----------------------------------------------------------------- tables

const Column* Table::find(const std::string& column) const {
  // Compares names exactly. The pointer returned points into columns, so it holds only until that
  // list changes.
  for (const auto& c : columns)
    if (c.name == column) return &c;
  return nullptr;
}

// Returns the partition columns and then the clustering columns, each group by position, whatever
// order the table declared them in. Rows are stored and found by keys built in this order, so for
// "primary key ((b, a), c)" it is b, a, c.
std::vector<const Column*> Table::keyColumns() const {
  std::vector<const Column*> out;
  for (const char* kind : {"partition_key", "clustering"}) {
    std::vector<const Column*> part;
    for (const auto& c : columns)
      if (c.kind == kind) part.push_back(&c);
    std::sort(part.begin(), part.end(),
              [](const Column* a, const Column* b) { return a->position < b->position; });
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// The column order of SELECT *: the key columns first, then the regular ones sorted by name rather
// than by declaration.
std::vector<const Column*> Table::selectOrder() const {
  auto out = keyColumns();
  std::vector<const Column*> regular;
  for (const auto& c : columns)
    if (c.kind == "regular") regular.push_back(&c);
  std::sort(regular.begin(), regular.end(),
            [](const Column* a, const Column* b) { return a->name < b->name; });
  out.insert(out.end(), regular.begin(), regular.end());
  return out;
}

// ----------------------------------------------------------------- engine

Engine::Engine(std::string releaseVersion) : release_(std::move(releaseVersion)) {
  // Keeps the number before the first dot, 3 for "3.11.4"; a version without a dot is read whole.
  // It reads release_ because the parameter has already been moved from. Text that does not start
  // with a number makes std::stoi throw.
  major_ = std::stoi(release_.substr(0, release_.find('.')));
}

// Knows two more keyspaces when the major version is above 2. The comparison is exact, so names
// are expected in lower case.
bool Engine::isSystemKeyspace(const std::string& keyspace) const {
  return keyspace == "system" || keyspace == "system_auth" || keyspace == "system_traces" ||
         (major_ > 2 && (keyspace == "system_schema" || keyspace == "system_distributed"));
}

// Changes only the caller's session, and only after the check, so a refused name leaves the old
// keyspace in place.
void Engine::setKeyspace(Session& session, const std::string& keyspace) {
  std::lock_guard lock(mutex_);
  if (!keyspaces_.count(keyspace) && !isSystemKeyspace(keyspace))
    throw Invalid("Keyspace '" + keyspace + "' does not exist");
  session.keyspace = keyspace;
}

// Creates a keyspace from a Thrift definition together with the column families it lists. It takes
// the place of CREATE KEYSPACE for callers of the Thrift interface, and unlike that statement it
// keeps the strategy class and options.
void Engine::addKeyspace(const cql::KsDef& def) {
  std::lock_guard lock(mutex_);
  if (def.name.empty()) throw Invalid("Keyspace name must not be empty");
  // Names are compared in lower case here although they are stored as given, so "Shop" is refused
  // when "shop" exists.
  for (const auto& [name, ks] : keyspaces_)
    if (lower(name) == lower(def.name) || isSystemKeyspace(lower(def.name)))
      throw Invalid("Keyspace names must be case-insensitively unique (\"" + def.name +
                    "\" conflicts with \"" + name + "\")");
  Keyspace ks;
  ks.name = def.name;
  ks.strategyClass = def.strategy_class;
  ks.options = def.strategy_options;
  // A replication factor sent in its own field is stored as an option and replaces one of the same
  // name in the strategy options.
  if (def.__isset.replication_factor)
    ks.options["replication_factor"] = std::to_string(def.replication_factor);
  for (const auto& cf : def.cf_defs) {
    Table t;
    t.keyspace = def.name;
    t.name = cf.name;
    // A column family gets one partition column named key, which satisfies the single key column
    // batchMutate asks for. Its declared columns become regular blobs whatever type the definition
    // gives them.
    t.columns.push_back({"key", CqlType::parse("blob"), "partition_key", 0});
    for (const auto& col : cf.column_metadata)
      t.columns.push_back({col.name, CqlType::parse("blob"), "regular", -1});
    ks.tables[t.name] = std::move(t);
  }
  keyspaces_[def.name] = std::move(ks);
}

void Engine::dropKeyspace(const std::string& keyspace) {
  std::lock_guard lock(mutex_);
  if (!keyspaces_.erase(keyspace)) throw Invalid("Cannot drop non existing keyspace '" + keyspace + "'.");
}

// Finds a table by the named keyspace, or by the session's when the name is empty, and throws
// instead of returning null. The pointer leads into the stored tables, so it may be used only
// while the caller holds the mutex. System tables are not found here.
Table* Engine::userTable(const Session& session, const std::string& keyspace, const std::string& table) {
  const std::string ks = keyspace.empty() ? session.keyspace : keyspace;
  if (ks.empty())
    throw Invalid("No keyspace has been specified. USE a keyspace, or explicitly specify keyspace.tablename");
  auto k = keyspaces_.find(ks);
  if (k == keyspaces_.end()) throw Invalid("Keyspace " + ks + " does not exist");
  auto t = k->second.tables.find(table);
  if (t == k->second.tables.end())
    throw Invalid(major_ > 2 ? "unconfigured table " + table : "unconfigured columnfamily " + table);
  return &t->second;
}

// Builds the requested system table as a new Table holding rows for the current schema, so nothing
// has to be kept up to date when a keyspace or table changes. Above major version 2 the schema is
// in system_schema.keyspaces, tables and columns; before that in system.schema_keyspaces,
// schema_columnfamilies and schema_columns.
Table Engine::systemTable(const std::string& keyspace, const std::string& table) const {
  Table t;
  t.keyspace = keyspace;
  t.name = table;
  const bool modern = major_ > 2;
  auto col = [&](const std::string& name, const std::string& type, const std::string& kind = "regular",
                 int pos = -1) {
    t.columns.push_back({name, CqlType::parse(type), kind, pos});
  };
  // Stores a row under the key made from its key columns, so the columns have to be declared with
  // col before the first row is added. The key is built before values is moved into the table.
  auto add = [&](std::map<std::string, std::string> values) {
    std::vector<std::string> key;
    for (const Column* c : t.keyColumns()) key.push_back(values[c->name]);
    t.rows[keyOf(key)] = std::move(values);
  };
  const int width = collectionWidth();
  // Encodes a map of strings the way a map<text,text> cell is stored, by building the flat key,
  // value list a parsed map literal would have. The list of bound values is empty because there
  // are no markers.
  auto textMap = [&](const std::map<std::string, std::string>& m) {
    Literal lit;
    lit.kind = Literal::Map;
    for (const auto& [k, v] : m) {
      lit.items.push_back({Literal::String, k, {}, -1});
      lit.items.push_back({Literal::String, v, {}, -1});
    }
    return *encodeLiteral(CqlType::parse("map<text,text>"), lit, width, {});
  };
  // Lists the system keyspaces of this generation followed by the user's. A null pointer marks a
  // system keyspace, and the rows built from it then show LocalStrategy and no options.
  auto keyspaceList = [&]() {
    std::vector<std::pair<std::string, const Keyspace*>> out;
    for (const char* name : {"system", "system_auth", "system_traces", "system_schema", "system_distributed"})
      if (isSystemKeyspace(name)) out.emplace_back(name, nullptr);
    for (const auto& [name, ks] : keyspaces_) out.emplace_back(name, &ks);
    return out;
  };

  if (keyspace == "system" && table == "local") {
    col("key", "text", "partition_key", 0);
    for (const char* c : {"cluster_name", "cql_version", "data_center", "partitioner", "rack",
                          "release_version", "thrift_version"})
      col(c, "text");
    add({{"key", "local"},
         {"cluster_name", "Test Cluster"},
         {"cql_version", modern ? "3.4.4" : "3.1.1"},
         {"data_center", "datacenter1"},
         {"partitioner", "org.apache.cassandra.dht.Murmur3Partitioner"},
         {"rack", "rack1"},
         {"release_version", release_},
         {"thrift_version", cql::g_cassandra_constants.VERSION}});
    return t;
  }
  if (modern && keyspace == "system_schema" && table == "keyspaces") {
    col("keyspace_name", "text", "partition_key", 0);
    col("durable_writes", "boolean");
    col("replication", "map<text,text>");
    for (const auto& [name, ks] : keyspaceList()) {
      std::map<std::string, std::string> repl{
          {"class", ks ? ks->strategyClass : "org.apache.cassandra.locator.LocalStrategy"}};
      if (ks)
        for (const auto& [k, v] : ks->options) repl[k] = v;
      // The boolean is stored already encoded, as a single byte of value 1 for true.
      add({{"keyspace_name", name},
           {"durable_writes", std::string(1, '\1')},
           {"replication", textMap(repl)}});
    }
    return t;
  }
  if (!modern && keyspace == "system" && table == "schema_keyspaces") {
    col("keyspace_name", "text", "partition_key", 0);
    col("durable_writes", "boolean");
    col("strategy_class", "text");
    col("strategy_options", "text");
    for (const auto& [name, ks] : keyspaceList()) {
      // The older layout keeps the options as JSON text, for example {"replication_factor":"1"}.
      // The size is above 1 once an entry follows the brace, which decides whether a comma is
      // needed; without options the result is {}.
      std::string options = "{";
      if (ks)
        for (const auto& [k, v] : ks->options)
          options += (options.size() > 1 ? "," : "") + ("\"" + k + "\":\"" + v + "\"");
      add({{"keyspace_name", name},
           {"durable_writes", std::string(1, '\1')},
           {"strategy_class", ks ? ks->strategyClass : "org.apache.cassandra.locator.LocalStrategy"},
           {"strategy_options", options + "}"}});
    }
    return t;
  }
  const std::string tableColumn = modern ? "table_name" : "columnfamily_name";
  if ((modern && keyspace == "system_schema" && table == "tables") ||
      (!modern && keyspace == "system" && table == "schema_columnfamilies")) {
    col("keyspace_name", "text", "partition_key", 0);
    col(tableColumn, "text", "clustering", 0);
    col("comment", "text");
    if (!modern) {
      col("key_validator", "text");
      col("comparator", "text");
      col("default_validator", "text");
    }
    // Only keyspaces the tests created are listed; the system tables do not describe themselves.
    for (const auto& [ksName, ks] : keyspaces_)
      for (const auto& [name, tab] : ks.tables) {
        std::map<std::string, std::string> row{
            {"keyspace_name", ksName}, {tableColumn, name}, {"comment", ""}};
        if (!modern) {
          // front() relies on every table having a key column: CREATE TABLE refuses a table
          // without one, addKeyspace adds one, and ALTER TABLE refuses to drop it.
          row["key_validator"] = tab.keyColumns().front()->type.validator();
          row["comparator"] =
              "org.apache.cassandra.db.marshal.CompositeType(org.apache.cassandra.db.marshal.UTF8Type)";
          row["default_validator"] = kBytesType;
        }
        add(std::move(row));
      }
    return t;
  }
  if ((modern && keyspace == "system_schema" && table == "columns") ||
      (!modern && keyspace == "system" && table == "schema_columns")) {
    col("keyspace_name", "text", "partition_key", 0);
    col(tableColumn, "text", "clustering", 0);
    col("column_name", "text", "clustering", 1);
    if (modern) {
      col("clustering_order", "text");
      col("column_name_bytes", "blob");
      col("kind", "text");
      col("position", "int");
      col("type", "text");
    } else {
      col("component_index", "int");
      col("index_name", "text");
      col("index_options", "text");
      col("index_type", "text");
      col("type", "text");
      col("validator", "text");
    }
    for (const auto& [ksName, ks] : keyspaces_)
      for (const auto& [name, tab] : ks.tables)
        for (const auto& c : tab.columns) {
          std::map<std::string, std::string> row{
              {"keyspace_name", ksName}, {tableColumn, name}, {"column_name", c.name}};
          if (modern) {
            row["clustering_order"] = c.kind == "clustering" ? "asc" : "none";
            row["column_name_bytes"] = c.name;
            row["kind"] = c.kind;
            row["position"] = encodeInt32(c.position);
            row["type"] = c.type.name();
          } else {
            row["type"] = c.kind == "clustering" ? "clustering_key" : c.kind;
            // Partition columns and columns with a negative position get no component_index. The
            // missing entry reaches the client as a column without a value, which is how a null is
            // reported.
            if (c.position >= 0 && c.kind != "partition_key")
              row["component_index"] = encodeInt32(c.position);
            row["validator"] = c.type.validator();
          }
          add(std::move(row));
        }
    return t;
  }
  throw Invalid(modern ? "unconfigured table " + table : "unconfigured columnfamily " + table);
}

// Runs a statement that carries no bound values, so text containing a ? is refused by the marker
// count check in run.
cql::CqlResult Engine::execute(Session& session, const std::string& statement) {
  std::lock_guard lock(mutex_);
  return run(session, statement, {});
}

// Registers a statement and reports how many markers it has and the column name and type of each.
// The text is stored, not the parsed form, and run parses it again at every execution.
cql::CqlPreparedResult Engine::prepare(Session& session, const std::string& statement) {
  std::lock_guard lock(mutex_);
  Statement st = parse(statement);
  cql::CqlPreparedResult result;
  result.itemId = 0;
  // The same text gets the id it was given before, whichever session prepared it. An itemId of 0
  // stands for not found, so nextPrepared_ must never hand out 0.
  for (const auto& [id, text] : prepared_)
    if (text == statement) result.itemId = id;
  if (result.itemId == 0) {
    result.itemId = nextPrepared_++;
    prepared_[result.itemId] = statement;
  }
  result.count = st.markers;
  std::vector<std::string> types, names;
  // The table is looked up only when there are markers to describe; a statement without them is
  // prepared even if its table does not exist yet, and the error then comes when it is executed.
  if (st.markers > 0) {
    Table system;
    const Table* table = nullptr;
    const std::string ks = st.ref.keyspace.empty() ? session.keyspace : st.ref.keyspace;
    if (isSystemKeyspace(ks)) {
      system = systemTable(ks, st.ref.table);
      table = &system;
    } else {
      table = userTable(session, st.ref.keyspace, st.ref.table);
    }
    for (const auto& name : st.markerColumns) {
      const Column* c = table->find(name);
      if (!c) throw Invalid("Undefined name " + name + " in statement");
      names.push_back(c->name);
      types.push_back(c->type.validator());
    }
  }
  result.__set_variable_types(types);
  result.__set_variable_names(names);
  return result;
}

cql::CqlResult Engine::executePrepared(Session& session, int id, const std::vector<std::string>& values) {
  std::lock_guard lock(mutex_);
  auto it = prepared_.find(id);
  if (it == prepared_.end())
    throw Invalid(std::string("Prepared query with ID ").append(std::to_string(id)) + " not found");
  // The statement runs in the calling session, so a table written without a keyspace is looked up
  // in that session's current one, not in the one used when preparing.
  return run(session, it->second, values);
}

// Parses and executes one statement; the caller must hold the mutex. The first switch deals with
// the session and the schema and returns, its default letting the row statements through to the
// shared table lookup and conditions below. Bound values must match the markers in number.
cql::CqlResult Engine::run(Session& session, const std::string& text, const std::vector<std::string>& bound) {
  Statement st = parse(text);
  if (static_cast<int>(bound.size()) != st.markers && !(bound.empty() && st.markers == 0))
    throw Invalid(std::string("There were ").append(std::to_string(st.markers)) +
                  std::string(" markers(?) in CQL but ").append(std::to_string(bound.size())) +
                  " bound variables");
  if (st.markers > 0 && bound.empty()) throw Invalid("Statement has bind markers; prepare it");
  const int width = collectionWidth();

  switch (st.kind) {
    case Statement::Use:
      if (!keyspaces_.count(st.ref.keyspace) && !isSystemKeyspace(st.ref.keyspace))
        throw Invalid("Keyspace '" + st.ref.keyspace + "' does not exist");
      session.keyspace = st.ref.keyspace;
      return voidResult();
    case Statement::CreateKeyspace:
      if (keyspaces_.count(st.ref.keyspace) || isSystemKeyspace(st.ref.keyspace)) {
        if (st.ifFlag) return voidResult();
        throw Invalid("Cannot add existing keyspace \"" + st.ref.keyspace + "\"");
      }
      // Only the name is set and the other members keep their defaults, because the parser skips
      // the replication options.
      keyspaces_[st.ref.keyspace].name = st.ref.keyspace;
      return voidResult();
    case Statement::DropKeyspace:
      if (!keyspaces_.erase(st.ref.keyspace) && !st.ifFlag)
        throw Invalid("Cannot drop non existing keyspace '" + st.ref.keyspace + "'.");
      return voidResult();
    case Statement::CreateTable: {
      const std::string ks = st.ref.keyspace.empty() ? session.keyspace : st.ref.keyspace;
      auto k = keyspaces_.find(ks);
      if (k == keyspaces_.end()) throw Invalid("Keyspace " + ks + " does not exist");
      if (k->second.tables.count(st.ref.table)) {
        if (st.ifFlag) return voidResult();
        throw Invalid("Cannot add already existing table \"" + st.ref.table + "\" to keyspace \"" + ks +
                      "\"");
      }
      if (major_ > 2) {
        // Options this generation no longer knows.
        const auto& w = st.optionWords;
        // Above major version 2, "caching = 'all'" is refused while "caching = {...}" passes,
        // since the word after = then does not start with a quote. The test of i + 2 keeps the
        // look ahead inside the list when the options end early.
        for (size_t i = 0; i < w.size(); ++i) {
          if (w[i] == "replicate_on_write") throw Invalid("Unknown property 'replicate_on_write'");
          if (w[i] == "caching" && i + 2 < w.size() && w[i + 1] == "=" && w[i + 2].front() == '\'')
            throw Invalid("Invalid value for caching: " + w[i + 2]);
        }
      }
      Table t;
      t.keyspace = ks;
      t.name = st.ref.table;
      t.columns = st.defs;
      // std::move is only a cast, so t.name can still be read as the map key; the content moves
      // during the assignment itself.
      k->second.tables[t.name] = std::move(t);
      return voidResult();
    }
    case Statement::DropTable: {
      const std::string ks = st.ref.keyspace.empty() ? session.keyspace : st.ref.keyspace;
      auto k = keyspaces_.find(ks);
      // The erase is part of the condition: it runs only when the keyspace exists and reports
      // whether a table was removed. IF EXISTS therefore covers a missing keyspace as well as a
      // missing table.
      if ((k == keyspaces_.end() || !k->second.tables.erase(st.ref.table)) && !st.ifFlag)
        throw Invalid("Cannot drop non existing table '" + st.ref.table + "' in keyspace '" + ks + "'.");
      return voidResult();
    }
    case Statement::Truncate:
      userTable(session, st.ref.keyspace, st.ref.table)->rows.clear();
      return voidResult();
    case Statement::AlterTable: {
      Table* t = userTable(session, st.ref.keyspace, st.ref.table);
      const Column& change = st.defs.front();
      auto it = std::find_if(t->columns.begin(), t->columns.end(), [&](const Column& c) { return c.name == change.name; });
      if (st.alterAction == "add") {
        if (it != t->columns.end())
          throw Invalid("Invalid column name " + change.name + " because it conflicts with an existing column");
        // Existing rows are not touched. They hold no cell for the new column, and a SELECT shows
        // it without a value until something writes one.
        t->columns.push_back(change);
        return voidResult();
      }
      if (it == t->columns.end())
        throw Invalid("Column " + change.name + " was not found in table " + t->name);
      if (st.alterAction == "drop") {
        if (it->kind != "regular") throw Invalid("Cannot drop PRIMARY KEY part " + change.name);
        // The cells go together with the column. Left in the rows, they would reappear if a column
        // of the same name were added later.
        for (auto& row : t->rows) row.second.erase(change.name);
        t->columns.erase(it);
        return voidResult();
      }
      // A type change: the current generation refuses every one; 2.0 takes a
      // change to blob (any value reads as bytes) and between text and varchar.
      // A clustering column keeps the order of its rows: it becomes a blob
      // only from a text (both ordered by their bytes).
      if (major_ > 2) throw Invalid("Altering of types is not allowed");
      const std::string from = it->type.name(), to = change.type.name();
      const bool texts = (from == "text" || from == "varchar") && (to == "text" || to == "varchar");
      const bool ordered = it->kind != "clustering" || from == "text" || from == "varchar" || from == "ascii";
      // Beyond the same type, a change passes in two cases. A regular int may become a blob and a
      // varchar may become a text, but an int cannot become a text, and a clustering int cannot
      // become a blob. The stored bytes stay as they are; only the type they are read by changes.
      if (from != to && !(to == "blob" && ordered) && !texts)
        throw Invalid("Cannot change " + change.name + " from type " + from + " to type " + to +
                      ": types are incompatible.");
      it->type = change.type;
      return voidResult();
    }
    default:
      break;
  }

  // Declared outside the branch because table may point to it until the statement is finished.
  Table system;
  Table* table = nullptr;
  const std::string ks = st.ref.keyspace.empty() ? session.keyspace : st.ref.keyspace;
  if (isSystemKeyspace(ks)) {
    // A system table is a temporary copy, so a write to it would vanish with this call; only
    // SELECT is let through.
    if (st.kind != Statement::Select) throw Invalid("System keyspace '" + ks + "' is not user-modifiable");
    system = systemTable(ks, st.ref.table);
    table = &system;
  } else {
    table = userTable(session, st.ref.keyspace, st.ref.table);
  }

  auto column = [&](const std::string& name, const char* where) -> const Column& {
    const Column* c = table->find(name);
    if (!c) throw Invalid("Undefined name " + name + " in " + where);
    return *c;
  };
  // Conditions as (column, encoded value).
  std::vector<std::pair<const Column*, std::optional<std::string>>> conditions;
  // Values are encoded with the type of their column, so that matches can compare them directly
  // with the stored bytes.
  for (const auto& cond : st.where) {
    const Column& c = column(cond.column, "where clause");
    conditions.emplace_back(&c, encodeLiteral(c.type, cond.value, width, bound));
  }
  // A row matches when it has each named cell with equal bytes. A condition on NULL matches no
  // row, not even one lacking the cell, and with no conditions each row matches.
  auto matches = [&](const std::map<std::string, std::string>& row) {
    for (const auto& [c, value] : conditions) {
      auto it = row.find(c->name);
      if (!value || it == row.end() || it->second != *value) return false;
    }
    return true;
  };
  // Builds the key of the one row an UPDATE addresses. It throws when a key column has no
  // condition or is compared with NULL, and when a regular column is used in the WHERE clause.
  // Comparing pointers works because both sides point into the columns of the same table.
  auto fullKey = [&]() {
    std::vector<std::string> parts;
    for (const Column* key : table->keyColumns()) {
      auto it =
          std::find_if(conditions.begin(), conditions.end(), [&](const auto& c) { return c.first == key; });
      if (it == conditions.end() || !it->second)
        throw Invalid("Missing mandatory PRIMARY KEY part " + key->name);
      parts.push_back(*it->second);
    }
    for (const auto& [c, value] : conditions)
      if (c->kind == "regular") throw Invalid("Non PRIMARY KEY " + c->name + " found in where clause");
    return keyOf(parts);
  };

  switch (st.kind) {
    case Statement::Select: {
      // Every row is tested, with no use of the key, so conditions on regular columns work with or
      // without ALLOW FILTERING. The hits point at the stored rows and are copied into the result
      // before the mutex is released.
      std::vector<const std::map<std::string, std::string>*> hits;
      for (const auto& [key, row] : table->rows)
        if (matches(row)) hits.push_back(&row);
      std::vector<const Column*> selected;
      if (st.star) {
        selected = table->selectOrder();
      } else if (!st.count) {
        for (const auto& name : st.columns) selected.push_back(&column(name, "selection clause"));
      }
      cql::CqlResult result;
      result.type = cql::CqlResultType::ROWS;
      cql::CqlMetadata meta;
      meta.default_name_type = kUtf8Type;
      meta.default_value_type = kBytesType;
      std::vector<cql::CqlRow> rows;
      if (st.count) {
        meta.name_types["count"] = kUtf8Type;
        meta.value_types["count"] = "org.apache.cassandra.db.marshal.LongType";
        // The limit caps the count itself: five matching rows with LIMIT 3 are reported as 3. The
        // count is returned as one row with one column named count.
        long n = static_cast<long>(hits.size());
        if (st.limit) n = std::min(n, *st.limit);
        cql::CqlRow row;
        cql::Column c;
        c.name = "count";
        c.__set_value(encodeInt64(n));
        row.columns.push_back(c);
        rows.push_back(row);
      } else {
        // A selected column's result name: its alias, else its own name.
        const auto resultName = [&](size_t i) {
          return i < st.aliases.size() && !st.aliases[i].empty() ? st.aliases[i] : selected[i]->name;
        };
        // The metadata is keyed by the result name, so a column selected under an alias is
        // described under that alias. It is filled even when no row matches.
        for (size_t i = 0; i < selected.size(); ++i) {
          meta.name_types[resultName(i)] = kUtf8Type;
          meta.value_types[resultName(i)] = selected[i]->type.validator();
        }
        for (const auto* hit : hits) {
          if (st.limit && static_cast<long>(rows.size()) >= *st.limit) break;
          cql::CqlRow row;
          for (size_t i = 0; i < selected.size(); ++i) {
            const Column* c = selected[i];
            cql::Column out;
            out.name = resultName(i);
            auto v = hit->find(c->name);
            // A cell the row lacks is sent as a column without a value, which keeps null apart
            // from an empty string.
            if (v != hit->end()) out.__set_value(v->second);
            row.columns.push_back(std::move(out));
          }
          rows.push_back(std::move(row));
        }
      }
      result.__set_rows(std::move(rows));
      result.__set_schema(std::move(meta));
      return result;
    }
    case Statement::Insert: {
      // All values are encoded and checked before the row is touched, so a bad one leaves the
      // table as it was. An entry without a value stands for NULL.
      std::map<std::string, std::optional<std::string>> values;
      for (size_t i = 0; i < st.columns.size(); ++i) {
        const Column& c = column(st.columns[i], "insert columns");
        if (values.count(c.name)) throw Invalid("Multiple definitions found for column " + c.name);
        values[c.name] = encodeLiteral(c.type, st.values[i], width, bound);
      }
      std::vector<std::string> parts;
      for (const Column* key : table->keyColumns()) {
        auto it = values.find(key->name);
        // The key needs every part, and an empty one is refused like a missing one.
        if (it == values.end() || !it->second || it->second->empty())
          throw Invalid("Missing mandatory PRIMARY KEY part " + key->name);
        parts.push_back(*it->second);
      }
      // operator[] finds the row or creates it, so inserting an existing key updates that row.
      // Columns not named keep their cells, and a NULL removes the cell.
      auto& row = table->rows[keyOf(parts)];
      for (const auto& [name, value] : values) {
        if (value)
          row[name] = *value;
        else
          row.erase(name);
      }
      return voidResult();
    }
    case Statement::Update: {
      // The key is built first, so an incomplete WHERE clause is refused before the assignments
      // are looked at.
      const std::string key = fullKey();
      std::map<std::string, std::optional<std::string>> values;
      for (const auto& a : st.sets) {
        const Column& c = column(a.column, "set clause");
        if (c.kind != "regular") throw Invalid("PRIMARY KEY part " + c.name + " found in SET part");
        values[c.name] = encodeLiteral(c.type, a.value, width, bound);
        if (a.increment != 0) {
          if (c.type.base != "counter") throw Invalid("Invalid operation for non counter column " + c.name);
          // The stored count (none counts as 0) plus or minus the literal.
          const auto bigEndian = [](const std::string& bytes) {
            uint64_t v = 0;
            for (unsigned char ch : bytes) v = v << 8 | ch;
            return v;
          };
          uint64_t sum = bigEndian(*values[c.name]);
          // Subtraction is done by adding the negative in unsigned arithmetic, which wraps without
          // undefined behaviour. With 5 stored and "c = c - 3", sum becomes 2^64 - 3, and adding 5
          // wraps it to 2.
          if (a.increment < 0) sum = 0 - sum;
          const auto stored = table->rows.find(key);
          if (stored != table->rows.end())
            if (const auto was = stored->second.find(c.name); was != stored->second.end())
              sum += bigEndian(was->second);
          std::string out(8, '\0');
          // Writes the sum back as eight bytes, highest first: i = 0 takes the bits from 56 up and
          // i = 7 the lowest eight.
          for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<char>(sum >> (56 - 8 * i));
          values[c.name] = out;
        } else if (c.type.base == "counter") {
          throw Invalid("Cannot set the value of counter column " + c.name +
                        " (counters can only be incremented/decremented, not set)");
        }
      }
      // An UPDATE creates the row when it is absent. The key values from the WHERE clause are
      // therefore written into it too, since SELECT and later conditions read key columns from the
      // row's cells.
      auto& row = table->rows[key];
      for (const auto& [c, value] : conditions) row[c->name] = *value;
      for (const auto& [name, value] : values) {
        if (value)
          row[name] = *value;
        else
          row.erase(name);
      }
      return voidResult();
    }
    case Statement::Delete: {
      // Conditions may cover just part of the key: with "primary key (a, b)", "where a = 1"
      // deletes every row having that a. Regular columns are refused.
      for (const auto& [c, value] : conditions)
        if (c->kind == "regular") throw Invalid("Non PRIMARY KEY " + c->name + " found in where clause");
      for (auto it = table->rows.begin(); it != table->rows.end();) {
        if (!matches(it->second)) {
          ++it;
        } else if (st.columns.empty()) {
          // erase returns the iterator after the removed row, so the loop must not advance it
          // again.
          it = table->rows.erase(it);
        } else {
          // Deleting single columns leaves the row and its key in place, even when no other cell
          // remains.
          for (const auto& name : st.columns) it->second.erase(column(name, "delete columns").name);
          ++it;
        }
      }
      return voidResult();
    }
    default:
      break;
  }
  throw Invalid("unsupported statement");
}

// Applies Thrift mutations, grouped by row key and then by column family, to the same tables CQL
// uses. Families carry no keyspace, so the session must have chosen one.
void Engine::batchMutate(
    Session& session,
    const std::map<std::string, std::map<std::string, std::vector<cql::Mutation>>>& mutations) {
  std::lock_guard lock(mutex_);
  if (session.keyspace.empty()) throw Invalid("You have not set a keyspace for this session");
  for (const auto& [rowKey, families] : mutations)
    for (const auto& [family, list] : families) {
      Table* table = userTable(session, "", family);
      const auto keys = table->keyColumns();
      // A Thrift row key is one string of bytes and becomes the value of a single key column, so
      // tables with a compound key cannot take it.
      if (keys.size() != 1) throw Invalid("Thrift mutations need a table with a single key column");
      // Built with the same function as the CQL keys, so both interfaces reach the same row.
      const std::string key = keyOf({rowKey});
      for (const auto& m : list) {
        if (m.__isset.column_or_supercolumn && m.column_or_supercolumn.__isset.column) {
          const auto& col = m.column_or_supercolumn.column;
          const Column* c = table->find(col.name);
          if (!c) throw Invalid("Unknown column " + col.name);
          auto& row = table->rows[key];
          // The key is stored as a cell as well, because SELECT reads key columns from the row
          // like the others.
          row[keys[0]->name] = rowKey;
          if (col.__isset.value) {
            // The bytes come from the client already encoded, so they are checked against the
            // column's type instead of being converted. A column sent without a value removes the
            // cell.
            validateValue(c->type, col.value, collectionWidth());
            row[c->name] = col.value;
          } else {
            row.erase(c->name);
          }
        } else if (m.__isset.deletion) {
          auto it = table->rows.find(key);
          // Deleting from a row that does not exist does nothing and is not an error.
          if (it == table->rows.end()) continue;
          // A deletion that lists column names removes those cells and keeps the row; one without
          // a list removes the row.
          if (m.deletion.__isset.predicate && m.deletion.predicate.__isset.column_names) {
            for (const auto& name : m.deletion.predicate.column_names) it->second.erase(name);
          } else {
            table->rows.erase(it);
          }
        } else {
          throw Invalid("Mutation must have one and only one of column_or_supercolumn or deletion");
        }
      }
    }
}

}  // namespace peer
